#pragma once

#include "exit_codes.h"

#include "io/file_io.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct remux_options {
    std::vector<std::string> files;
    // With one file: the output file, or a folder for <title>.mkv. With several: a folder. Beside
    // each DPG file when not given.
    std::optional<std::string> output;
    bool force = false;    // replace existing outputs
    bool progress = false; // show the progress of each remux on `err`
    // Without progress: told of each remux's progress (tests act on it midway, as another program might).
    io::copy_observer observer;
};

// Why the command line's -o cannot serve these files, or empty: several files need a folder, and a
// file's extension must name a container.
std::string remux_output_problem(const remux_options& options);

// `velmux-cli remux`: remuxes each file in turn; a failure does not stop the others. Each written
// file's path goes to `out`, one a line; failures go to `err`, and a summary line when more than one
// file was given.
exit_code run_remux(const remux_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
