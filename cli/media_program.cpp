#include "media_program.h"

#include "exit_codes.h"
#include "texts.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace velmux_cli {

bool runs_without_media(int argc, char** argv)
{
    // The only options before a command are --help and --version, which take no value: the first
    // argument that is not an option names the command. Help lists every command, so it goes on. A
    // name that is no command is told here, whether the media program is there or not.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (!argument.starts_with('-')) {
            // send hands itself over once it finds a video among its inputs.
            return argument != "remux" && argument != "create" && argument != "mux" && argument != "rebuild" &&
                   argument != "frame";
        }
    }
    return argc == 2 && std::string_view(argv[1]) == "--version";
}

int run_media_program(char** argv)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << text::program_name << ": the media commands' program could not be found: " << error.message()
                  << '\n';
        return io_failure;
    }
    // Beside this program in a build folder; where the installation puts it (libexec/velmux) when installed.
    const fs::path candidates[] = {self.parent_path() / media_program_name,
                                   self.parent_path() / VELMUX_MEDIA_PROGRAM_DIR / media_program_name};
    int reason = ENOENT;
    for (const auto& candidate : candidates) {
        execv(candidate.c_str(), argv);
        if (errno != ENOENT) {
            reason = errno;
        }
    }
    std::cerr << text::program_name << ": the media commands' program " << media_program_name
              << " could not be started: " << std::generic_category().message(reason) << '\n';
    return io_failure;
}

} // namespace velmux_cli
