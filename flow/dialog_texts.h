#pragma once

#include "dpg/dpg_file.h"
#include "flow/dialog_service.h"
#include "outcomes/outcome.h"
#include "streams/remux_result.h"

#include <string>
#include <string_view>

// What every dialog-driven procedure says the same way, and how the window lays out what the core did
// or could not do.
namespace flow::text {

// An outcome as a message box says it: "The file", its path and what happened (with the system's
// reason on a line of its own) on lines of their own with a full stop, then what was kept as a
// paragraph of its own. The words are outcomes/words.h's.
std::string message(const outcomes::outcome& o);

// The closing message of a remux that succeeded, with the note on an unofficial frame rate code when
// the result has one.
std::string remux_written(const std::string& output, const streams::remux_result& result);

} // namespace flow::text

namespace flow {

// A fixed text as a prompt or title, which the dialog service takes as std::string.
inline std::string as_text(std::string_view text)
{
    return std::string(text);
}

// A failure told in the box titled " I\O Error ", with OK alone.
void show_error(flow::dialog_service& dialogs, const std::string& message);
void show_error(flow::dialog_service& dialogs, const outcomes::outcome& failure);

// Why a file did not open: the system's reason, or that it is no DPG file.
void tell_open_failure(flow::dialog_service& dialogs, const dpg::open_result& result);

// An opened file of a version the console has no player for (3) is told so; other versions are not.
void tell_unsupported_version(flow::dialog_service& dialogs, int version);

} // namespace flow
