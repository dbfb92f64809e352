#pragma once

#include "exit_codes.h"

#include <ostream>
#include <string>

namespace velmux_cli {

struct frame_options {
    std::string file;
    std::string at;     // seconds, m:ss.mmm or #N
    std::string output; // a PNG file
    bool console_seek = false;
    int scale = 1;
    bool force = false;
};

// `velmux-cli frame`: the picture the player shows at a time, exactly or where the console's seek
// lands, as a PNG picture. Tells "OUTPUT: frame N at m:ss.mmm".
exit_code run_frame(const frame_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
