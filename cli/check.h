#pragma once

#include "exit_codes.h"

#include "streams/check.h"
#include "dpg/players.h"

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct check_options {
    std::vector<std::string> files;
    bool json = false;
    // Findings less grave than this are left out of the report; the exit code is that of all.
    streams::severity min_severity = streams::severity::info;
    dpg::player_id player = dpg::default_player().id; // the player the files are judged for
};

// `velmux-cli check`: the findings of each file on `out`, as text or as the one JSON array that the
// window's Save writes too. A file that is no DPG file is told on `err` and left out of the report;
// so is, in the text, a file with no finding as grave as `min_severity` (the JSON keeps each file).
// Exit code 4 when a finding is an error.
exit_code run_check(const check_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
