#pragma once

#include "exit_codes.h"

#include "streams/make_dpg.h"

#include <optional>
#include <ostream>
#include <string>

// What mux and rebuild share on the command line: the rate given with --fps, and the outcome told,
// each failure as one line "velmux-cli: PATH: what happened".
namespace velmux_cli {

// "velmux-cli: " and the text.
std::string problem_line(const std::string& text);

// Frames per second: "24", "12.5", "30000/1001"; nothing for anything else or a rate not above 0.
std::optional<double> parse_rate(const std::string& text);

// Refuses an existing output without --force before any work is done.
std::optional<exit_code> refuse_existing(const std::string& output, bool force, std::ostream& err);

// The observer that shows the progress of writing `output` on a terminal, or none.
io::copy_observer progress_for(bool progress, std::ostream& err, const std::string& output);

// Clears the progress line (when there was one), tells the written path on `out`, the warnings and
// the failure on `err`, and returns how the file ended.
file_end tell(const streams::making_outcome& outcome, const std::string& output, bool progress, std::ostream& out,
              std::ostream& err);

} // namespace velmux_cli
