#pragma once

#include "exit_codes.h"

#include "dpg/players.h"

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct check_options {
    std::vector<std::string> files;
    bool json = false;
    dpg::player_id player = dpg::default_player().id; // the player the files are judged for
};

// `velmux-cli check`: the findings of each file on `out`, as text or as the one JSON array that the
// window's Save writes too. A file that is no DPG file is told on `err` and left out of the report.
// Exit code 4 when a finding is an error.
exit_code run_check(const check_options& options, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
