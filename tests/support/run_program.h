#pragma once

#include <cstddef>
#include <functional>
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

// A process forked to run `body`, as a program that a signal stops in the middle of its work. The body
// tells the parent how far it got by writing to the descriptor it is given, and ends with _exit (a
// return is exit code 99).
class forked_child {
public:
    explicit forked_child(const std::function<void(int tell)>& body);
    ~forked_child();
    forked_child(const forked_child&) = delete;
    forked_child& operator=(const forked_child&) = delete;

    // Waits for `size` bytes of what the child tells; fewer when it ended first.
    std::string heard(std::size_t size);
    // Sends `signal` (0: none) and waits for the end: the status waitpid gives, -1 when the fork failed.
    int end(int signal);

private:
    int pid_ = -1;
    int told_ = -1; // the pipe's reading end
};

// ffmpeg's encoding of a lavfi source, quiet and bit-exact so that a test's streams are the same on
// every run: `options` (length, codec, format) come between the input and `output`. Throws when
// ffmpeg fails.
void ffmpeg_encode(const std::string& lavfi_source, const std::vector<std::string>& options, const std::string& output);
// A 440 Hz tone in MP2 at 64 kbit/s per channel.
void encode_mp2_tone(const std::string& output, int sample_rate, int channels, double seconds);
#endif

} // namespace velmux_test
