#pragma once

#include "exit_codes.h"

#include "dpg/dpg_file.h"

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct info_options {
    std::vector<std::string> files;
    bool json = false;
};

// `velmux-cli info`: the header of each file on `out`, as rows or as one JSON array; failures on
// `err`, and a summary line there when more than one file was given.
exit_code run_info(const info_options& options, std::ostream& out, std::ostream& err);

// The rows of one opened file as the main window and the details window show them.
struct info_row {
    std::string caption; // empty for an item of a list
    std::string value;   // empty for a section's heading
    int depth = 1;       // indentation level
};
std::vector<info_row> info_rows(const dpg::dpg_file& file);

} // namespace velmux_cli
