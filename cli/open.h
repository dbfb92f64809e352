#pragma once

#include "exit_codes.h"

#include "dpg/dpg_file.h"

#include <optional>
#include <string>
#include <string_view>

// Opening one file of the command line: the file, or why not, as a code, a kind and a message.
namespace velmux_cli {

struct opened_file {
    std::optional<dpg::dpg_file> file;
    exit_code code = done;
    std::string_view error_kind; // with a failure: cannot_open, not_dpg or short_header
    std::string message;         // with a failure: the text for the user, one line "PATH: what happened"
};

opened_file open_file(const std::string& path);

} // namespace velmux_cli
