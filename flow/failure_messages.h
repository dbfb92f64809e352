#pragma once

#include "outcomes/outcome.h"
#include "streams/remux_result.h"

#include <string>

// The window's message boxes about what the core did or could not do, laid out from its outcomes.
namespace flow::text {

// An outcome as a message box says it: "The file", its path and what happened (with the system's
// reason on a line of its own) on lines of their own with a full stop, then what was kept as a
// paragraph of its own. The words are outcomes/words.h's.
std::string message(const outcomes::outcome& o);

// The closing message of a remux that succeeded, with the note on an unofficial frame rate code when
// the result has one.
std::string remux_written(const std::string& output, const streams::remux_result& result);

} // namespace flow::text
