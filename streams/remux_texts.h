#pragma once

#include "remux_result.h"

#include <string>

// The remux's own sentences, and its failures as one line "PATH: what happened; what was kept", which
// the terminal and the library window's list show alike. The window's message boxes lay the same
// facts out in flow/.
namespace streams::text {

// Why an MPEG file (.mpg) cannot keep the video's timing, and what to do instead; each ends with a
// full stop.
std::string mpeg_timing_reason(const remux_result& result);
std::string mpeg_timing_advice(const remux_result& result);

// The note on an unofficial frame rate code, "" when the output keeps to MPEG-1's own rates.
std::string remux_rate_note(const remux_result& result);

// A remux of `source` into `output` that failed; "" for one that did not.
std::string remux_failure_line(const remux_result& result, const std::string& source, const std::string& output);

} // namespace streams::text
