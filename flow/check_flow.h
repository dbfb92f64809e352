#pragma once

#include "flow/mod_dpg.h"
#include "streams/check.h"

#include <optional>

// Plug-ins > Check File up to its window.
namespace flow {

// The check of the opened file, which reads both streams whole, run as a long copy is: with progress
// and Cancel, the main window taking no input meanwhile. Nothing when the user cancelled.
std::optional<streams::check_report> check_with_progress(flow::mod_dpg& dpg);

} // namespace flow
