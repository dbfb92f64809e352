#pragma once

#include <string>
#include <vector>

// Other programs that tests run (ffmpeg, ffprobe, players). POSIX only: the Windows build's tests run
// none.
namespace velmux_test {

#ifndef _WIN32
struct program_result {
    int exit_code = -1;
    std::string output;
};

// Runs a program found on PATH with its arguments, no shell between; standard output collected,
// standard error dropped.
program_result run(const std::vector<std::string>& arguments);
#endif

} // namespace velmux_test
