#pragma once

#include <string>
#include <string_view>
#include <vector>

// The window program's command line: `velmux [FILE | FOLDER]`, `velmux --help`, `velmux --version`.
// Standard C++ only, so that --help and --version answer before anything needs a display.
namespace velmux_main {

struct command_line {
    enum class action { run, help, version, usage_error };
    action what = action::run;
    std::string file;  // the file, or the folder for the library window, to open at start; empty when none was given
    std::string error; // what was wrong, for usage_error
};

// `arguments` without the program name. --help and --version win over everything else before "--",
// so that they work whatever else the line holds (such as Qt's own options, which the application
// object removes only later).
command_line parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();
std::string version_text();

// The one line said instead of opening the window when Qt finds no display to connect to, from the
// values of DISPLAY and WAYLAND_DISPLAY (empty when unset).
std::string no_display_line(std::string_view display, std::string_view wayland_display);

// A file argument as the open dialog would give it: a full path.
std::string full_path(const std::string& file);

} // namespace velmux_main
