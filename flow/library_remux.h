#pragma once

#include "flow/dialog_service.h"
#include "streams/collection_scan.h"

#include <string>
#include <vector>

// The library window's Remux to Matroska: the selected files into one folder, asked for once, each
// remuxed as Plug-ins > Remux remuxes the opened file.
namespace flow {

// The output of the DPG file `source` in `folder`: its name with ".mkv" for ".dpg".
std::string matroska_output(const std::string& folder, const std::string& source);

// Asks for the folder; when outputs of non-empty files are there already, asks once whether to replace
// them (No keeps them and remuxes the rest), as Plug-ins > Remux asks before it replaces a file; then
// remuxes each DPG file of `rows`, one job for them all, with progress and Cancel, which stops the
// files after it. A file that fails gets one line saying why, and the rest go on; the closing message,
// once the job has ended, counts the files written and gives those lines. A source or output that
// another job works on refuses the whole remux before the question. Returns false when no folder was
// chosen.
bool remux_to_matroska(flow::dialog_service& dialogs, const std::vector<streams::scanned_file>& rows);

} // namespace flow
