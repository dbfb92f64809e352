/*
 * Starts child processes with fork and listens to them through a pipe: run collects a program's
 * whole standard output and then its exit code, while forked_child leaves the test to choose when
 * its child is signalled. In both, the parent closes its writing end right after the fork, since a
 * read meets end of file only once no process holds that end. The ffmpeg helpers build argument
 * lists and go through run.
 */
#include "run_program.h"

#ifndef _WIN32
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velmux_test {

program_result run(const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed; _exit leaves out the exit handlers and unflushed stdio
        // buffers that fork copied from the test.
        _exit(127);
    }
    close(pipe_ends[1]);
    program_result result;
    char chunk[4096];
    for (;;) {
        const auto got = read(pipe_ends[0], chunk, sizeof chunk);
        if (got > 0) {
            result.output.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    // Waited for after the output is drained, as a child facing a full pipe would block in write
    // and not end. A child killed by a signal leaves exit_code at -1.
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

forked_child::forked_child(const std::function<void(int tell)>& body)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_ends[0]);
        body(pipe_ends[1]);
        _exit(99);
    }
    close(pipe_ends[1]);
    told_ = pipe_ends[0];
}

forked_child::~forked_child()
{
    if (pid_ > 0) {
        end(SIGKILL);
    }
    if (told_ >= 0) {
        close(told_);
    }
}

std::string forked_child::heard(std::size_t size)
{
    std::string told;
    char chunk[64];
    while (told_ >= 0 && told.size() < size) {
        // Asks for no more than is missing, so later bytes stay in the pipe for the next call: for
        // size 100, at most 64 and then 36.
        const auto got = read(told_, chunk, std::min(sizeof chunk, size - told.size()));
        if (got > 0) {
            told.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return told;
}

int forked_child::end(int signal)
{
    if (pid_ <= 0) {
        return -1;
    }
    if (signal != 0) {
        kill(pid_, signal);
    }
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_;
    // Forgotten once waited for, so that the destructor does not signal a process that has since
    // been given the same number.
    pid_ = -1;
    return ended ? status : -1;
}

void ffmpeg_encode(const std::string& lavfi_source, const std::vector<std::string>& options, const std::string& output)
{
    std::vector<std::string> arguments{"ffmpeg",    "-hide_banner", "-loglevel", "error", "-nostdin",  "-y",
                                       "-bitexact", "-f",           "lavfi",     "-i",    lavfi_source};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(output);
    if (run(arguments).exit_code != 0) {
        throw std::runtime_error("ffmpeg could not encode " + output);
    }
}

void encode_mp2_tone(const std::string& output, int sample_rate, int channels, double seconds)
{
    ffmpeg_encode(
        "sine=frequency=440:sample_rate=" + std::to_string(sample_rate) + ":duration=" + std::to_string(seconds),
        {"-ac", std::to_string(channels), "-c:a", "mp2", "-b:a", std::to_string(64 * channels) + "k", "-f", "mp2"},
        output);
}

} // namespace velmux_test
#endif
