#pragma once

#include "exit_codes.h"

#include "streams/collection_scan.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct scan_options {
    std::vector<std::string> paths; // folders, or files
    bool recursive = false;
    bool json = false;
    bool check = false; // the full check of each DPG file instead of its header-level one
};

// `velmux-cli scan`: one row per DPG file of each folder (by name, any case), as aligned columns and
// a total line, or as one JSON array. A file's code is what `check` would return for it.
exit_code run_scan(const scan_options& options, std::ostream& out, std::ostream& err);

// What check returns for the file of a row.
exit_code scan_code(const streams::scanned_file& row);

nlohmann::ordered_json scan_row_json(const streams::scanned_file& row);

} // namespace velmux_cli
