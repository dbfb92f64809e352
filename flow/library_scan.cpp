#include "library_scan.h"

#include "dpg/dpg_file.h"
#include "io/file_io.h"
#include "streams/check.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace flow {
namespace {

namespace fs = std::filesystem;

// Collects what a job's work finds and hands it over through the job's control once the interval has
// passed since the last hand-over, and once more at the end.
template <typename batch_type> class batcher {
public:
    batcher(job_control& control, std::function<void(batch_type)> found)
        : control_(control), found_(std::move(found)), last_(std::chrono::steady_clock::now())
    {
    }

    batch_type& next() { return batch_; }

    void maybe_hand_over()
    {
        if (std::chrono::steady_clock::now() - last_ >= scan_batch_interval) {
            hand_over();
        }
    }

    void hand_over()
    {
        last_ = std::chrono::steady_clock::now();
        if (batch_.empty()) {
            return;
        }
        control_.post([found = found_, batch = std::move(batch_)]() mutable { found(std::move(batch)); });
        batch_ = {};
    }

private:
    job_control& control_;
    std::function<void(batch_type)> found_;
    batch_type batch_;
    std::chrono::steady_clock::time_point last_;
};

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(io::to_fs_path(path), error);
}

std::string parent_of(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).parent_path());
}

// `path` is `folder` or lies below it, both as reached: as a job on the folder would hold it.
bool below(const std::string& path, const std::string& folder)
{
    return overlap(job_target::folder(folder), job_target::file(path));
}

// The walk of `folder` and what is below it, each row and folder into `batches`, leaving out the folders
// `walked` has, where those it walks are added; false when cancelled.
bool walk(const std::string& folder, std::set<std::string>& walked, job_control& control, batcher<scan_batch>& batches)
{
    streams::scan_options options;
    options.recursive = true;
    options.keep_going = [&control] { return !control.cancelled(); };
    options.walked = walked;
    streams::scan_callbacks callbacks;
    callbacks.file = [&](streams::scanned_file row) {
        batches.next().rows.push_back(std::move(row));
        batches.maybe_hand_over();
    };
    callbacks.unreadable = [&](const std::string& path, const std::string& reason) {
        batches.next().unreadable.emplace_back(path, reason);
    };
    callbacks.folder = [&](const std::string& path, const std::string& real) {
        walked.insert(real);
        batches.next().folders.push_back({path, real});
    };
    return streams::scan_folder(folder, options, callbacks);
}

} // namespace

job folder_scan(std::string folder, std::function<void(scan_batch)> found, std::function<void(bool complete)> ended)
{
    auto complete = std::make_shared<bool>(false);
    job scan;
    scan.progress_dialog = false;
    scan.work = [folder = std::move(folder), found = std::move(found), complete](job_control& control) mutable {
        batcher<scan_batch> batches(control, std::move(found));
        std::set<std::string> walked;
        *complete = walk(folder, walked, control, batches);
        batches.hand_over();
    };
    scan.then = [complete, ended = std::move(ended)](job_end end) {
        if (ended) {
            ended(*complete && !end.cancelled);
        }
    };
    return scan;
}

job folder_refresh(refresh_request request, std::function<void(scan_batch)> found, std::function<void()> ended)
{
    job refresh;
    refresh.progress_dialog = false;
    refresh.work = [request = std::move(request), found = std::move(found)](job_control& control) {
        batcher<scan_batch> batches(control, found);
        const auto scan_again = [&](const std::string& path) {
            if (exists(path)) {
                batches.next().rows.push_back(streams::scan_file(path));
            } else {
                batches.next().gone.push_back(path);
            }
            batches.maybe_hand_over();
        };
        for (const auto& path : request.files) {
            if (control.cancelled()) {
                return;
            }
            scan_again(path);
        }
        // A folder no longer there takes its rows, and the folders below it, with it.
        std::set<std::string> gone_folders;
        const auto folder_gone = [&](const std::string& folder) {
            if (request.known_folders.count(folder) != 0 && gone_folders.insert(folder).second) {
                batches.next().gone_folders.push_back(folder);
            }
            for (const auto& [path, real] : request.known_folders) {
                if (below(path, folder) && gone_folders.insert(path).second) {
                    batches.next().gone_folders.push_back(path);
                }
            }
        };
        // First what each changed folder holds now, then what has gone, then the new: a folder moved
        // within the tree is gone where it was and walked again where it is.
        std::set<std::string> changed;
        std::set<std::string> present; // files and folders in the changed folders
        std::vector<std::string> new_folders;
        std::vector<std::string> new_files;
        for (const auto& folder : request.folders) {
            if (control.cancelled()) {
                return;
            }
            std::error_code error;
            if (!fs::is_directory(io::to_fs_path(folder), error)) {
                folder_gone(folder);
                continue;
            }
            // Names only: only new files are scanned.
            for (fs::directory_iterator entries(io::to_fs_path(folder), error), end; !error && entries != end;
                 entries.increment(error)) {
                const auto& entry = *entries;
                const auto path = io::to_utf8(entry.path());
                std::error_code kind_error;
                if (entry.is_directory(kind_error)) {
                    present.insert(path);
                    if (request.known_folders.count(path) == 0) {
                        new_folders.push_back(path);
                    }
                } else if (streams::has_dpg_name(io::to_utf8(entry.path().filename()))) {
                    present.insert(path);
                    if (request.listed.count(path) == 0) {
                        new_files.push_back(path);
                    }
                }
            }
            // What a listing cut short (the folder went meanwhile) did not reach is not gone: the change
            // of the folder or of its parent is heard again.
            if (!error) {
                changed.insert(folder);
            }
        }
        for (const auto& [path, real] : request.known_folders) {
            if (changed.count(parent_of(path)) != 0 && present.count(path) == 0) {
                folder_gone(path);
            }
        }
        for (const auto& path : request.listed) {
            const bool left = changed.count(parent_of(path)) != 0 && present.count(path) == 0;
            const bool folder_left = std::any_of(gone_folders.begin(), gone_folders.end(),
                                                 [&](const std::string& folder) { return below(path, folder); });
            if (left || folder_left) {
                batches.next().gone.push_back(path);
            }
        }
        std::set<std::string> walked;
        for (const auto& [path, real] : request.known_folders) {
            if (gone_folders.count(path) == 0) {
                walked.insert(real);
            }
        }
        for (const auto& path : new_files) {
            if (control.cancelled()) {
                return;
            }
            scan_again(path);
        }
        // A new folder, or a link to where the walk has been: walked unless it leads back there.
        std::sort(new_folders.begin(), new_folders.end());
        for (const auto& path : new_folders) {
            if (!walk(path, walked, control, batches)) {
                return;
            }
        }
        batches.hand_over();
    };
    refresh.then = [ended = std::move(ended)](job_end) {
        if (ended) {
            ended();
        }
    };
    return refresh;
}

namespace {

checked_file check_one(const std::string& path, job_control& control)
{
    checked_file checked;
    checked.path = path;
    io::input_file input;
    if (input.open(path)) {
        return checked;
    }
    checked.modified_ns = input.identity().modified_ns;
    checked.bytes = input.size();
    const auto opened = dpg::open_dpg(input);
    if (!opened.file) {
        return checked;
    }
    auto report = streams::check_file(*opened.file, input,
                                      [&control](std::int64_t, std::int64_t) { return !control.cancelled(); });
    checked.read = true;
    checked.findings = std::move(report.findings);
    return checked;
}

} // namespace

job full_check(std::vector<std::string> paths, std::function<void(std::vector<checked_file>)> checked,
               std::function<void(bool complete)> ended)
{
    auto complete = std::make_shared<bool>(false);
    job check;
    check.progress_dialog = false;
    check.total = static_cast<std::int64_t>(paths.size());
    check.work = [paths = std::move(paths), checked = std::move(checked), complete](job_control& control) {
        batcher<std::vector<checked_file>> batches(control, checked);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (control.cancelled()) {
                return;
            }
            auto one = check_one(paths[i], control);
            // A check cut short by Cancel found less than there is.
            if (control.cancelled()) {
                return;
            }
            batches.next().push_back(std::move(one));
            control.progress(static_cast<std::int64_t>(i) + 1, static_cast<std::int64_t>(paths.size()));
            batches.maybe_hand_over();
        }
        batches.hand_over();
        *complete = true;
    };
    check.then = [complete, ended = std::move(ended)](job_end end) {
        if (ended) {
            ended(*complete && !end.cancelled);
        }
    };
    return check;
}

bool take_check(streams::scanned_file& row, const checked_file& checked)
{
    if (row.path != checked.path || row.modified_ns != checked.modified_ns || row.bytes != checked.bytes) {
        return false;
    }
    if (checked.read) {
        streams::add_check_findings(row, checked.findings);
    } else {
        row.checked = true;
    }
    return true;
}

} // namespace flow
