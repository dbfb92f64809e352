#pragma once

#include "flow/job.h"
#include "streams/collection_scan.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The library window's scans as jobs, without Qt: the folder and its subfolders listed and their files
// scanned on a worker, the rows handed to the window in batches a few times a second (each batch costs
// the window one insertion into its sorted view, however many rows it holds), the folders listed again
// when they change, and the full check of every file after the rows are in, whose findings replace
// those its header shows.
namespace flow {

// How often a scan hands over what it has found.
inline constexpr std::chrono::milliseconds scan_batch_interval{100};

// A folder walked: as reached from the opened folder, and where it really is.
struct walked_folder {
    std::string path;
    std::string real;
};

// What a scan hands over at a time.
struct scan_batch {
    std::vector<streams::scanned_file> rows;
    std::vector<std::string> gone; // listed rows whose files are no longer there
    // Folders (or the entry lists of folders) that could not be read: path and the system's reason.
    std::vector<std::pair<std::string, std::string>> unreadable;
    std::vector<walked_folder> folders;    // walked for the first time: to be watched
    std::vector<std::string> gone_folders; // walked before and no longer there, with every folder below

    bool empty() const
    {
        return rows.empty() && gone.empty() && unreadable.empty() && folders.empty() && gone_folders.empty();
    }
};

// The scan of `folder` and every folder below it: every DPG file's row goes to `found` (on the
// interface thread) in batches, with the folders walked; `ended` hears whether the listing is complete
// (false when it was cancelled).
job folder_scan(std::string folder, std::function<void(scan_batch)> found, std::function<void(bool complete)> ended);

// What the window asks a refresh to look at again.
struct refresh_request {
    // Folders that changed, each listed again: DPG files in it not in `listed` are scanned, those of
    // `listed` in it no longer there are gone, a new folder in it is walked whole, and a known one no
    // longer there is gone with everything below it. A folder that is gone itself goes the same way.
    std::vector<std::string> folders;
    std::unordered_set<std::string> listed;
    // The folders walked so far: as reached, to where each really is.
    std::map<std::string, std::string> known_folders;
    // Files to scan again, each of which changed on disk or was repaired; one no longer there is gone.
    std::vector<std::string> files;
};

// The refresh as a job: what it finds goes to `found` in batches, as a scan's rows do; `ended` follows.
job folder_refresh(refresh_request request, std::function<void(scan_batch)> found, std::function<void()> ended);

// The full check of one file, as a row takes it.
struct checked_file {
    std::string path;
    // Of the file that was checked: the row takes the findings only while it shows the same file.
    std::int64_t modified_ns = 0;
    std::int64_t bytes = 0;
    bool read = false; // opened and checked as a DPG file
    std::vector<streams::finding> findings;
};

// The full check of each of `paths` (streams::check_file), one after the other in the order given. What
// is checked goes to `checked` in batches; `ended` hears whether every file was checked (false when the
// job was cancelled).
job full_check(std::vector<std::string> paths, std::function<void(std::vector<checked_file>)> checked,
               std::function<void(bool complete)> ended);

// The row with the check's findings in place of its header's, when they are of the file the row shows;
// false, the row as it was, when the file has changed since it was scanned (a scan of the change
// follows). A file that could not be checked keeps its header's findings, checked all the same.
bool take_check(streams::scanned_file& row, const checked_file& checked);

} // namespace flow
