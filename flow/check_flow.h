#pragma once

#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"
#include "streams/check.h"
#include "streams/check_json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// Plug-ins > Check File and its report window's Save.
namespace flow {

// The check of the opened file, with what its window draws. A file changed on disk since it was
// opened, or gone, gives the check's own error finding about it.
streams::check_report check_opened_file(const mod_dpg& dpg, const io::copy_observer& observer = {});

// The check of the opened file, which reads both streams whole, run as a long copy is: a job with
// progress and Cancel, the main window taking no input meanwhile. `checked` gets the report; nothing
// when the user cancelled.
void check_with_progress(flow::mod_dpg& dpg, std::function<void(streams::check_report)> checked);

// The report window's Save: asks for a JSON file (proposing <title>_Check.json) and writes the report
// as one complete file, never over the checked file itself. True when it was written.
bool save_check_report(dialog_service& dialogs, const std::string& title, const streams::checked_file& report);

// The report window's Save as PNG: the picture of its map and graph, `png` as encoded, proposed as
// <title>_Check.png and never written over the checked file `source`. True when it was written.
bool save_check_picture(dialog_service& dialogs, const std::string& title, const std::string& source,
                        std::span<const std::uint8_t> png);

} // namespace flow
