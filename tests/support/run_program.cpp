#include "run_program.h"

#ifndef _WIN32
#include <cerrno>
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
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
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
