#pragma once

#include "scripted_dialogs.h"

#include "flow/mod_dpg.h"

#include <cstdint>
#include <string>

namespace velmux_test {

// The open flow as the main window runs it, without the window: the open dialog answered with `path`
// (which thereby becomes the last title), the reader and the state of the opened file. Returns the
// reader's result; after -1 no file is open.
std::int16_t open_as_main_window_does(flow::mod_dpg& module, scripted_dialogs& dialogs, const std::string& path);

// DPG_Extract_VideoStream with a service that runs its job at once: what the procedure told its caller
// at its end (0 written, -1 not), or 1 when it never told.
std::int16_t extract_video_stream(flow::mod_dpg& module, const std::string& path);

} // namespace velmux_test
