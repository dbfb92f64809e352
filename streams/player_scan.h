#pragma once

#include "dpg/gop_list.h"
#include "io/file_io.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Where decoding may start in a video stream without a usable GOP list: its I pictures, as the picture
// walk finds them (the same records the GOP-list builder and the check take), on a thread of its own,
// so that a large file opens and shows its first picture at once. Each answer is given as soon as no
// picture still to come can change it.
namespace streams {

class seek_scan {
public:
    // Starts scanning `video` of the file at `path`, which must still be the file of `identity`; the
    // observer hears of the bytes scanned and can stop the scan (which then ends with what it found).
    // In a `cut` stream the last picture runs on to where the file ends and is not counted.
    seek_scan(std::string path, io::file_identity identity, dpg::byte_range video, bool cut = false,
              io::copy_observer observer = {});
    ~seek_scan(); // stops the scan
    seek_scan(const seek_scan&) = delete;
    seek_scan& operator=(const seek_scan&) = delete;

    // The last I picture at or before `frame` (the stream's start when there is none), once no I picture
    // still to come can be it: the scan has found one after `frame`, or has ended; nullopt before.
    std::optional<dpg::gop_entry> entry_for(std::int64_t frame) const;
    // Waits for entry_for(frame), or until `give_up` holds when asked on a wake() or on the scan's progress.
    std::optional<dpg::gop_entry> wait_entry_for(std::int64_t frame, const std::function<bool()>& give_up) const;
    // Has a waiter ask its `give_up` again.
    void wake() const;
    void wait_finished() const;

    bool finished() const;
    // Picture start codes found so far; all of them once finished.
    std::int64_t pictures() const;
    // Why the scan stopped early, as a line "PATH: what happened"; empty when it did not.
    std::string problem() const;
    // Called once on the scan's thread when it has ended (at once when it already has); replaced by the
    // next call, and an empty function stops the notice.
    void on_finished(std::function<void()> notice);

private:
    void run(io::copy_observer observer);
    std::optional<dpg::gop_entry> answer(std::int64_t frame) const; // with the lock held

    const std::string path_;
    const io::file_identity identity_;
    const dpg::byte_range video_;
    const bool cut_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<dpg::gop_entry> entries_; // frames and offsets ascending, the stream's start first
    std::int64_t pictures_ = 0;
    bool finished_ = false;
    bool stopping_ = false;
    std::string problem_;
    std::function<void()> notice_;
    std::thread thread_;
};

} // namespace streams
