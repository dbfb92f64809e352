/*
 * Turns the program's arguments into one action and builds the texts printed without a window.
 * parse_command_line gathers file names and the first error in one pass, then settles the outcome
 * in a fixed order: version, usage error, run. main calls it twice, before the application object
 * for help and version, and again once Qt has removed its own options, so a usage error counts
 * only the second time.
 */
#include "command_line.h"

#include "dpg/version.h"

#include <filesystem>
#include <system_error>

namespace velmux_main {

command_line parse_command_line(const std::vector<std::string>& arguments)
{
    command_line result;
    std::vector<std::string> files;
    bool options_ended = false;
    for (const auto& argument : arguments) {
        // Tested first, so that after "--" even a name such as "--help" is taken as a file.
        if (options_ended) {
            files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            // Leaves the loop at once, which drops an error or a version request noted earlier:
            // "--bad --help" still gives help.
            return {command_line::action::help, {}, {}};
        } else if (argument == "--version") {
            // Only noted, not returned, because a later --help has to win: "--version --help"
            // shows the help.
            result.what = command_line::action::version;
        } else if (argument.size() > 1 && argument.front() == '-') {
            // The first unknown option is the one reported; later ones do not replace it. A lone
            // "-" never gets here and counts as a file name.
            if (result.error.empty()) {
                result.error = "unknown option " + argument;
            }
        } else {
            files.push_back(argument);
        }
    }
    // Checked before the error, so that an unknown option beside --version does no harm.
    if (result.what == command_line::action::version) {
        return {command_line::action::version, {}, {}};
    }
    // An unknown option takes precedence over too many files, as there is room for one message.
    if (result.error.empty() && files.size() > 1) {
        result.error = "one file at a time: the window shows a single DPG file";
    }
    if (!result.error.empty()) {
        result.what = command_line::action::usage_error;
        return result;
    }
    if (!files.empty()) {
        result.file = files.front();
    }
    return result;
}

std::string usage_text()
{
    return "Usage: velmux [FILE | FOLDER]\n"
           "       velmux --help | --version\n"
           "\n"
           "A desktop program for DPG videos, the format of the Nintendo DS's Moonshell.\n"
           "FILE (a .dpg file) opens in the main window as File > Open (*.dpg) opens it;\n"
           "FOLDER opens the library window on its DPG files.\n"
           "\n"
           "Its windows, and where to find them:\n"
           "  main window  the header of a DPG file; extract, remux, check and rebuild it\n"
           "               File > Open (*.dpg)                       Ctrl+O\n"
           "  library      a folder's DPG files with length, seeking and health; open,\n"
           "               play, check, repair and remux them to Matroska\n"
           "               File > Open Folder...                     Ctrl+Shift+O\n"
           "  player       plays a file as the console does\n"
           "               Plug-ins > Play                           F5\n"
           "  converter    makes DPG files the console plays from any video\n"
           "               File > New DPG from Video...              Ctrl+N\n"
           "\n"
           "More keys: Ctrl+W closes the file, Ctrl+Q quits. In the player: Space plays and\n"
           "pauses, comma and full stop step one picture, Left and Right jump 5 seconds,\n"
           "Home and End go to the first and last picture, Up and Down change the volume,\n"
           "M mutes, 1, 2, 3 and 0 choose the zoom (0: fit), C shows the console's colours,\n"
           "F11 or a double click goes full screen and Escape leaves it.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             end of options: the next argument is the file or folder\n"
           "\n"
           "Qt's own options (such as -platform or -style) are accepted as well.\n"
           "The window needs a display; for scripts and batches, see velmux-cli(1).\n";
}

std::string version_text()
{
    return "velmux " + std::string(dpg::version) + "\n";
}

std::string no_display_line(std::string_view display, std::string_view wayland_display)
{
    std::string line = "velmux: no display to open the window on: ";
    if (display.empty() && wayland_display.empty()) {
        line += "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else {
        line += "Qt could not connect to";
        // With both set the line reads "DISPLAY=:0 or WAYLAND_DISPLAY=wayland-0"; the " or" is
        // left out when only the second is there.
        if (!display.empty()) {
            line += " DISPLAY=" + std::string(display);
        }
        if (!wayland_display.empty()) {
            line += std::string(display.empty() ? "" : " or") + " WAYLAND_DISPLAY=" + std::string(wayland_display);
        }
    }
    return line + " (velmux-cli needs none)\n";
}

std::string full_path(const std::string& file)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error) {
        // Without a usable current directory the name goes on as it was given, and opening it
        // tells the user what is wrong.
        return file;
    }
    // Normalised as text alone: "/a/b/../c.dpg" becomes "/a/c.dpg" without a look at the disk, so
    // the file need not exist and symbolic links are not followed.
    return absolute.lexically_normal().string();
}

} // namespace velmux_main
