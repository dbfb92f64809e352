#pragma once

#include "exit_codes.h"

#include "streams/picture_decoding.h"

#include <optional>
#include <ostream>
#include <string>

namespace velmux_cli {

struct mux_options {
    std::string video; // an MPEG-1 video elementary stream
    std::string audio; // an MPEG-1 Layer II audio stream
    std::string output;
    std::optional<std::string> thumbnail; // an image for version 4; else the video's picture at a tenth
    std::optional<std::string> fps;       // else the rate of the video's frame_rate_code
    int version = 4;
    bool force = false;
    bool progress = false;
    streams::picture_decoding pictures; // for a version 4 thumbnail
};

// Why the command line cannot be run as given, or empty.
std::string mux_usage_problem(const mux_options& options);

// `velmux-cli mux`: the two streams copied byte for byte into a DPG file, its header, GOP list and
// thumbnail made from them. The written path goes to `out`, a failure to `err` as one line.
exit_code run_mux(const mux_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
