#pragma once

#include "exit_codes.h"

#include "streams/picture_decoding.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct rebuild_options {
    std::vector<std::string> files;
    // With one file: the output file, or a folder for <title>_rebuilt.dpg. With several: a folder.
    // Beside each DPG file when not given.
    std::optional<std::string> output;
    std::optional<int> version;              // else the file's own (version 3 becomes 2, unknown versions 4)
    std::optional<std::string> thumbnail_at; // seconds or a percentage; else a version 4 thumbnail is kept
    bool force = false;
    // Each file replaced by its rebuilt self (version 4 unless asked otherwise), by `jobs` at a time.
    bool in_place = false;
    bool break_links = false; // in place, also a file with other names (hard links), which keep the old bytes
    int jobs = 1;
    bool progress = false;
    streams::picture_decoding pictures; // for a version 4 thumbnail
};

// Why the command line cannot be run as given, or empty.
std::string rebuild_usage_problem(const rebuild_options& options);

// `velmux-cli rebuild`: each DPG file written anew with its stream bytes unchanged and its header
// made from them; the DPG file itself is never written, unless --in-place asks for the new file to
// take its place, which it does only complete and only when the file did not change meanwhile. A
// failure does not stop the others.
exit_code run_rebuild(const rebuild_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
