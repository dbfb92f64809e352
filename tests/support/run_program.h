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

// ffmpeg's encoding of a lavfi source, quiet and bit-exact so that a test's streams are the same on
// every run: `options` (length, codec, format) come between the input and `output`. Throws when
// ffmpeg fails.
void ffmpeg_encode(const std::string& lavfi_source, const std::vector<std::string>& options, const std::string& output);
// A 440 Hz tone in MP2 at 64 kbit/s per channel.
void encode_mp2_tone(const std::string& output, int sample_rate, int channels, double seconds);
#endif

} // namespace velmux_test
