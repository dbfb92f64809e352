/*
 * Rebuilds one file by calling the command-line rebuild directly, with string streams in place of
 * its output and error streams. The input is opened before the rebuild and the output after it, so
 * that the two headers can be compared. The outcome carries either an error text or the list of
 * changes.
 */
#include "rebuild_runner.h"

#include "cli/exit_codes.h"
#include "cli/rebuild.h"

#include "dpg/dpg_file.h"
#include "dpg/messages.h"
#include "dpg/text_forms.h"

#include <sstream>

namespace {

// velmux-cli's lines begin "velmux-cli: " for a terminal; a message box names no program.
std::string message_of(const std::string& lines)
{
    static constexpr std::string_view program = "velmux-cli: ";
    std::string text;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(program)) {
            line.erase(0, program.size());
        }
        // The line break goes between lines, not after the last: "velmux-cli: a\nvelmux-cli: b\n"
        // becomes "a\r\nb".
        text += (text.empty() ? "" : "\r\n") + line;
    }
    return text;
}

// The GOP list and thumbnail lines depend on the new version: a version 4 file made version 2 gets
// the version, FramesTotal and GOP list lines, but none about a thumbnail.
std::vector<std::string> changes(const dpg::dpg_file& before, const dpg::dpg_file& after)
{
    std::vector<std::string> done;
    const int old_version = dpg::version_value(before.header.Version);
    const int new_version = dpg::version_value(after.header.Version);
    if (old_version != new_version) {
        done.push_back("Version " + std::to_string(old_version) + " made " + std::to_string(new_version));
    }
    if (before.header.FramesTotal != after.header.FramesTotal) {
        done.push_back("FramesTotal corrected from " + std::to_string(before.header.FramesTotal) + " to " +
                       std::to_string(after.header.FramesTotal));
    } else {
        done.push_back("FramesTotal " + std::to_string(after.header.FramesTotal) + " was right");
    }
    if (new_version == 2 || new_version == 4) {
        done.emplace_back("GOP list made from the video stream");
    }
    if (new_version == 4) {
        done.emplace_back(old_version == 4 ? "Thumbnail kept" : "Thumbnail taken from the video");
    }
    return done;
}

create::rebuild_outcome rebuild(const create::rebuild_request& request, const dpg::copy_observer& observer)
{
    create::rebuild_outcome outcome;
    const auto before = dpg::open_dpg(request.input);
    // An input that does not open and one whose identity differs from the expected one end in the
    // same message. A request without an expected identity skips the comparison.
    if (!before.file || (request.expected && before.file->identity != *request.expected)) {
        outcome.error = dpg::text::changed_on_disk(request.input);
        return outcome;
    }
    velmux_cli::rebuild_options options;
    options.files = {request.input};
    options.output = request.output;
    options.version = request.version;
    options.force = request.overwrite;
    std::ostringstream out;
    std::ostringstream err;
    if (velmux_cli::run_rebuild(options, out, err) != velmux_cli::done) {
        outcome.error = message_of(err.str());
        return outcome;
    }
    // Progress is reported once, after the rebuild has succeeded, with the input's size as both
    // amounts.
    if (observer) {
        observer(before.file->file_size, before.file->file_size);
    }
    const auto after = dpg::open_dpg(request.output);
    if (!after.file) {
        outcome.error = dpg::text::changed_on_disk(request.output);
        return outcome;
    }
    outcome.done = changes(*before.file, *after.file);
    return outcome;
}

} // namespace

create::rebuild_function cli_rebuild()
{
    return rebuild;
}
