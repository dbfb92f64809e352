#pragma once

#include "flow/dialog_service.h"
#include "flow/mod_dpg.h"

// The remux as the window runs it on its opened file: what to ask and tell the user, through the
// dialog service, around the non-interactive remux.
namespace flow {

// Plug-ins > Remux: asks for the output (proposing <title>.mkv), refuses what cannot be written, asks
// before replacing an existing file, remuxes with progress and Cancel as a job, and tells the outcome
// once it has ended. A cancelled remux leaves nothing and says nothing.
void remux_opened_file(mod_dpg& dpg);

} // namespace flow
