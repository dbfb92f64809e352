#pragma once

#include "exit_codes.h"

#include "media/convert.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct create_options {
    std::vector<std::string> files;
    // With one file: the DPG file, or a folder for <name>.dpg. With several: a folder. Beside each
    // input when not given.
    std::optional<std::string> output;
    media::convert_settings settings;
    int jobs = 0; // inputs converted at once; 0: as many as the cores the process may run on
    bool progress = false;
};

// Why the command line's -o cannot serve these files, or empty.
std::string create_output_problem(const create_options& options);

// The DPG file an input goes to.
std::string create_output_for(const create_options& options, const std::string& input);

// `velmux-cli create`: converts the inputs, `jobs` at a time; a failure does not stop the others. Each
// written file's path goes to `out`; failures and notes go to `err`, one line each, and a summary line
// when more than one file was given. SIGINT, SIGTERM and SIGHUP cancel every job, which leaves nothing.
exit_code run_create(const create_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
