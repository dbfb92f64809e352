#pragma once

#include "dpg_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// velmux-cli run as a child process, as a script runs it.
namespace velmux_test {

namespace fs = std::filesystem;

// `code` stays -1 when the program could not be started or was ended by a signal.
struct run_result {
    int code = -1;
    std::string out;
    std::string err;
    int signal = 0; // the signal that ended the run, 0 when it exited
};

// Gives an empty string when the file cannot be opened.
inline std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pointers execve and posix_spawn take, into `arguments`, which must outlive them.
inline std::vector<char*> argument_pointers(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a program (`all`: its path and its arguments) with stdout and stderr going to files, or stderr
// to `stderr_fd` when given; `environment` (NAME=VALUE) is added to this process's own.
inline run_result run_captured(std::vector<std::string> all, int stderr_fd = -1,
                               const std::vector<std::string>& environment = {})
{
    const temp_dir capture;
    const auto out_path = capture.path() / "stdout";
    const auto err_path = capture.path() / "stderr";
    auto argv = argument_pointers(all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderr_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    run_result result;
    if (started != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = file_text(out_path);
    result.err = stderr_fd >= 0 ? "" : file_text(err_path);
    return result;
}

// velmux-cli so.
inline run_result run_cli(const std::vector<std::string>& arguments, int stderr_fd = -1,
                          const std::vector<std::string>& environment = {})
{
    std::vector<std::string> all{VELMUX_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_captured(std::move(all), stderr_fd, environment);
}

// The same with stderr on a terminal (a pseudo-terminal); what the terminal showed goes to `shown`.
inline run_result run_cli_on_terminal(const std::vector<std::string>& arguments, std::string& shown)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        close(master);
        return {};
    }
    const auto result = run_cli(arguments, terminal);
    close(terminal);
    std::array<char, 4096> buffer{};
    // Without O_NONBLOCK, the read after the last byte could wait for more; now it fails and ends
    // the loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(master, buffer.data(), buffer.size())) > 0;) {
        shown.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(master);
    return result;
}

} // namespace velmux_test
