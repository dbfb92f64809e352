#pragma once

#include "exit_codes.h"

#include "io/file_io.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct extract_options {
    std::vector<std::string> files;
    bool audio = false;
    bool video = false;
    bool header = false; // the video header block
    bool fix_framerate = false;
    std::optional<std::string> output_folder; // beside each DPG file when not given
    bool force = false;                       // replace existing outputs
    bool progress = false;                    // show the progress of each copy on `err`
    // Without progress: told of each copy's progress (tests act on it midway, as another program might).
    io::copy_observer observer;
};

// `velmux-cli extract`: writes the chosen parts of each file, one file after another; a failure does
// not stop the others. Each written file's path goes to `out`, one a line; failures go to `err`, and
// a summary line when more than one file was given.
exit_code run_extract(extract_options options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
