#pragma once

#include "streams/check_json.h"

#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"

#include <cstdint>
#include <span>
#include <string>

// The remux and the check as the window runs them on its opened file: what to ask and tell the user,
// through the dialog service, around the non-interactive remux and check.
namespace flow {

// Plug-ins > Remux: asks for the output (proposing <title>.mkv), refuses what cannot be written, asks
// before replacing an existing file, remuxes with progress and Cancel, and tells the outcome. A
// cancelled remux leaves nothing and says nothing.
void remux_opened_file(mod_dpg& dpg);

// Plug-ins > Check File: the report with what its window draws, and the findings alone. A file changed
// on disk since it was opened, or gone, gives the check's own error finding about it.
streams::check_report inspect_opened_file(const mod_dpg& dpg, const io::copy_observer& observer = {});
streams::checked_file check_opened_file(const mod_dpg& dpg, const io::copy_observer& observer = {});

// The report window's Save: asks for a JSON file (proposing <title>_Check.json) and writes the report
// as one complete file, never over the checked file itself. True when it was written.
bool save_check_report(dialog_service& dialogs, const std::string& title, const streams::checked_file& report);

// The report window's Save as PNG: the picture of its map and graph, `png` as encoded, proposed as
// <title>_Check.png and never written over the checked file `source`. True when it was written.
bool save_check_picture(dialog_service& dialogs, const std::string& title, const std::string& source,
                        std::span<const std::uint8_t> png);

} // namespace flow
