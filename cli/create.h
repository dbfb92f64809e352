#pragma once

#include "exit_codes.h"

#include "media/convert.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmux_cli {

struct create_options {
    std::vector<std::string> files;
    // With one file: the DPG file, or a folder for <name>.dpg. With several: a folder. Beside each
    // input when not given.
    std::optional<std::string> output;
    media::convert_settings settings;
    // The size all the outputs together land in (within 3 % under it), with one video bitrate for all.
    std::optional<std::int64_t> fit_bytes;
    int jobs = 0; // inputs converted at once; 0: as many as the cores the process may run on
    bool progress = false;
};

// A count of bytes as a user types it: "700000000", "700M" (10^6), "650MiB" (2^20), with K, M, G, T and
// KiB, MiB, GiB, TiB, the B optional and the letters in any case; nullopt for anything else or 0.
std::optional<std::int64_t> parse_byte_count(std::string_view text);

// Why the command line's -o cannot serve these files, or empty.
std::string create_output_problem(const create_options& options);

// The DPG file an input goes to.
std::string create_output_for(const create_options& options, const std::string& input);

// `velmux-cli create`: converts the inputs, `jobs` at a time; a failure does not stop the others. Each
// written file's path goes to `out`; failures and notes go to `err`, one line each, and a summary line
// when more than one file was given. SIGINT, SIGTERM and SIGHUP cancel every job, which leaves nothing.
exit_code run_create(const create_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
