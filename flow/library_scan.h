#pragma once

#include "flow/job.h"
#include "streams/collection_scan.h"

#include <chrono>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The library window's scans as jobs, without Qt: the folder listed and its files scanned on a worker,
// the rows handed to the window in batches a few times a second (each batch costs the window one
// insertion into its sorted view, however many rows it holds), and the folder listed again when it
// changes. More passes over the rows (a recursive listing, a full check of each file) are jobs of the
// same kind.
namespace flow {

// How often a scan hands over what it has found.
inline constexpr std::chrono::milliseconds scan_batch_interval{100};

// What a scan hands over at a time.
struct scan_batch {
    std::vector<streams::scanned_file> rows;
    std::vector<std::string> gone; // listed rows whose files are no longer there
    // Folders (or the entry lists of folders) that could not be read: path and the system's reason.
    std::vector<std::pair<std::string, std::string>> unreadable;

    bool empty() const { return rows.empty() && gone.empty() && unreadable.empty(); }
};

// The scan of `folder`: every DPG file's row goes to `found` (on the interface thread) in batches;
// `ended` hears whether the listing is complete (false when it was cancelled).
job folder_scan(std::string folder, streams::scan_options options, std::function<void(scan_batch)> found,
                std::function<void(bool complete)> ended);

// What the window asks a refresh to look at again.
struct refresh_request {
    std::string folder;
    // List the folder again: DPG files not in `listed` are scanned, and those of `listed` no longer
    // there are gone.
    bool list_folder = false;
    std::unordered_set<std::string> listed;
    // Files to scan again, each of which changed on disk or was repaired; one no longer there is gone.
    std::vector<std::string> files;
};

// The refresh as a job: what it finds goes to `found` in batches, as a scan's rows do; `ended` follows.
job folder_refresh(refresh_request request, std::function<void(scan_batch)> found, std::function<void()> ended);

} // namespace flow
