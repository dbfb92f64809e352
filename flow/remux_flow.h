#pragma once

#include "media/check_json.h"

#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"

#include <string>

// The remux and the check as the window runs them on its opened file: what to ask and tell the user,
// through the dialog service, around the non-interactive remux and check.
namespace media {

// Plug-ins > Remux: asks for the output (proposing <title>.mkv), refuses what cannot be written, asks
// before replacing an existing file, remuxes with progress and Cancel, and tells the outcome. A
// cancelled remux leaves nothing and says nothing.
void remux_opened_file(dpg::mod_dpg& dpg);

// Plug-ins > Check File: the findings for the opened file. A file changed on disk since it was opened,
// or gone, gives the check's own error finding about it.
checked_file check_opened_file(const dpg::mod_dpg& dpg, const dpg::copy_observer& observer = {});

// The report window's Save: asks for a JSON file (proposing <title>_Check.json) and writes the report
// as one complete file. True when it was written.
bool save_check_report(dpg::dialog_service& dialogs, const std::string& title, const checked_file& report);

} // namespace media
