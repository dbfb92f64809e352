#pragma once

#include "flow/dialog_service.h"
#include "flow/rebuild_flow.h"
#include "streams/collection_scan.h"
#include "streams/salvage.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The library window's rules and its Repair, without Qt: which rows the filter keeps, what a repair
// changes in a file, and the repair itself, asked for once and run file by file with progress.
namespace flow {

// A file the filter "Only files with problems" keeps: one with a warning or an error. A file without
// a GOP list (versions 0 and 1) plays, and its note that the console cannot seek in it is information.
bool has_problem(const streams::scanned_file& row);

// What of each cut copy among the rows is there, by path, as a repair would keep it.
using cut_copies = std::map<std::string, streams::salvage_facts>;

// What a repair to `version` (nothing: each file's own) changes in the file of `row`, one phrase each;
// empty when nothing would. `cut` is what is there of the row's file when it is a cut copy.
std::vector<std::string> repair_changes(const streams::scanned_file& row, std::optional<int> version,
                                        const streams::salvage_facts* cut = nullptr);

// The one question before a repair: every file with what changes in it (for a cut copy first what of
// it is there and what is missing), and the files left out because they are not DPG files.
std::string repair_question(const std::vector<streams::scanned_file>& rows, std::optional<int> version,
                            const cut_copies& cut = {});

// The files of `rows`, as the targets of a job on them.
std::vector<job_target> file_targets(const std::vector<streams::scanned_file>& rows);

// Asks for the version as Rebuild does (each file's own by default), reads what is there of each cut
// copy among the rows (a job with progress and Cancel), then asks the question, then rebuilds each DPG
// file in place, one job for them all, with progress and Cancel; once it has ended, `repaired` hears
// of each file it replaced (or left, for a refresh of its row), and the failures, what of each cut
// copy was kept and the rebuild's warnings are told together. A file that another job works on
// refuses the whole repair before anything is read or asked. `answered` hears whether the repair went
// ahead: false when it was refused, the look was cancelled or the user declined.
void repair_files(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows,
                  const rebuild_function& rebuild, const std::function<void(const std::string&)>& repaired,
                  const std::function<void(bool)>& answered = {});

} // namespace flow
