#pragma once

#include "exit_codes.h"

#include <ostream>
#include <string>

namespace velmux_cli {

struct thumbnail_options {
    std::string file;
    std::string output; // a PNG file
    bool force = false;
};

// `velmux-cli thumbnail`: the thumbnail of a version 4 DPG file as a PNG picture of 256 x 192.
exit_code run_thumbnail(const thumbnail_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
