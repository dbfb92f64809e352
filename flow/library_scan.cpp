#include "library_scan.h"

#include "io/file_io.h"

#include <filesystem>
#include <memory>

namespace flow {
namespace {

// Collects what a job's work finds and hands it over through the job's control once the interval has
// passed since the last hand-over, and once more at the end.
class batcher {
public:
    batcher(job_control& control, std::function<void(scan_batch)> found)
        : control_(control), found_(std::move(found)), last_(std::chrono::steady_clock::now())
    {
    }

    scan_batch& next() { return batch_; }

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
    std::function<void(scan_batch)> found_;
    scan_batch batch_;
    std::chrono::steady_clock::time_point last_;
};

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(io::to_fs_path(path), error);
}

} // namespace

job folder_scan(std::string folder, streams::scan_options options, std::function<void(scan_batch)> found,
                std::function<void(bool complete)> ended)
{
    auto complete = std::make_shared<bool>(false);
    job scan;
    scan.progress_dialog = false;
    scan.work = [folder = std::move(folder), options = std::move(options), found = std::move(found),
                 complete](job_control& control) mutable {
        batcher batches(control, std::move(found));
        options.keep_going = [&control] { return !control.cancelled(); };
        streams::scan_callbacks callbacks;
        callbacks.file = [&](streams::scanned_file row) {
            batches.next().rows.push_back(std::move(row));
            batches.maybe_hand_over();
        };
        callbacks.unreadable = [&](const std::string& path, const std::string& reason) {
            batches.next().unreadable.emplace_back(path, reason);
        };
        *complete = streams::scan_folder(folder, options, callbacks);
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
        batcher batches(control, found);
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
        if (request.list_folder) {
            // Names only: the walk lists the DPG files, and only new ones are scanned.
            std::unordered_set<std::string> present;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(io::to_fs_path(request.folder), error)) {
                if (control.cancelled()) {
                    return;
                }
                const auto path = io::to_utf8(entry.path());
                std::error_code kind_error;
                if (!streams::has_dpg_name(io::to_utf8(entry.path().filename())) || entry.is_directory(kind_error)) {
                    continue;
                }
                present.insert(path);
                if (request.listed.count(path) == 0) {
                    scan_again(path);
                }
            }
            for (const auto& path : request.listed) {
                if (present.count(path) == 0) {
                    batches.next().gone.push_back(path);
                }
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

} // namespace flow
