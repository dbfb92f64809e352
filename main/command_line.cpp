/*
 * Sorts the arguments into an action, at most one file and an error text, without printing or
 * exiting itself. Arguments are read left to right, but the outcome follows a precedence: help,
 * then version, then a usage error, then the file. The remaining functions build the texts and
 * make a path absolute, independently of the parser.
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
        if (options_ended) {
            files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "-h" || argument == "--help") {
            // Returns at once, so help wins even after an unknown option; after "--" the same word
            // is a file name.
            return {command_line::action::help, {}, {}};
        } else if (argument == "--version") {
            result.what = command_line::action::version;
        } else if (argument.size() > 1 && argument.front() == '-') {
            // Keeps the first unknown option; reading goes on because a later help or version
            // still overrides the error. A lone "-" is too short to be an option and counts as a
            // file.
            if (result.error.empty()) {
                result.error = "unknown option " + argument;
            }
        } else {
            files.push_back(argument);
        }
    }
    if (result.what == command_line::action::version) {
        return {command_line::action::version, {}, {}};
    }
    // Too many files are reported only when no unknown option was found.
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
    return "Usage: velmux [FILE]\n"
           "       velmux --help | --version\n"
           "\n"
           "Shows the header of a DPG video and extracts its audio and video streams.\n"
           "FILE is opened at start as File > Open (*.dpg) would open it.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             end of options: the next argument is the file\n"
           "\n"
           "Qt's own options (such as -platform or -style) are accepted as well.\n"
           "For scripts and batches, see velmux-cli(1).\n";
}

std::string version_text()
{
    return "velmux " + std::string(dpg::version) + "\n";
}

std::string full_path(const std::string& file)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error) {
        return file;
    }
    // Normalizing works on the text alone: from /home/u, "a/../x.dpg" becomes "/home/u/x.dpg" and
    // the file need not exist.
    return absolute.lexically_normal().string();
}

} // namespace velmux_main
