/*
 * Scans a video stream on a background thread for the pictures where decoding may start, and
 * answers seeks while the scan is still running. The thread reads the file in pieces, feeds them
 * to the picture walk and publishes the new entries after each piece. The mutex guards the
 * entries, the counts and the flags, and the condition variable wakes waiters after each
 * publication. Destruction asks the thread to stop and then joins it.
 */
#include "player_scan.h"

#include "messages.h"

#include "dpg/picture_walk.h"
#include "outcomes/words.h"

#include <algorithm>

namespace streams {

seek_scan::seek_scan(std::string path, io::file_identity identity, dpg::byte_range video, bool cut,
                     io::copy_observer observer)
    : path_(std::move(path)), identity_(identity), video_(video), cut_(cut), entries_{dpg::gop_entry{0, 0}}
{
    thread_ = std::thread([this, observer = std::move(observer)] { run(observer); });
}

seek_scan::~seek_scan()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Cleared under the lock that also covers the call of the notice, so it cannot run once
        // this block is left.
        notice_ = {};
    }
    changed_.notify_all();
    thread_.join();
}

void seek_scan::run(io::copy_observer observer)
{
    std::vector<dpg::gop_entry> found;
    std::int64_t pictures = 0;
    // Decoding can always start at the stream's first byte, so an I picture there adds nothing.
    dpg::picture_walk walk([&](const dpg::walked_picture& picture) {
        ++pictures;
        if (picture.type == dpg::picture_type::intra && picture.start > 0) {
            found.push_back({picture.display_number, picture.start});
        }
    });
    // Moves what the walk has gathered into the shared entries. The walk itself writes only to
    // run()'s own variables, so the lock is not held while the file is read.
    const auto publish = [&](bool last, std::string problem) {
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : found) {
                // A list whose frames went back would let a seek land after its target.
                if (entry.frame > entries_.back().frame && entry.offset > entries_.back().offset) {
                    entries_.push_back(entry);
                }
            }
            pictures_ = pictures;
            if (last) {
                finished_ = true;
                problem_ = std::move(problem);
                if (notice_) {
                    // Runs with the lock held: a notice that called finished(), problem() or
                    // another locking method of this scan would deadlock.
                    notice_();
                }
            }
        }
        found.clear();
        changed_.notify_all();
    };
    io::input_file file;
    if (auto failure = file.open(path_)) {
        publish(true, outcomes::line(*failure));
        return;
    }
    if (!io::is_opened_file(file.identity(), identity_)) {
        publish(true, outcomes::line(outcomes::failure(outcomes::kind::changed_on_disk, path_)));
        return;
    }
    std::vector<std::uint8_t> buffer(io::copy_buffer_size);
    std::int64_t done = 0;
    while (done < video_.size) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
        }
        if (observer && !observer(done, video_.size)) {
            break;
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(video_.size - done, io::copy_buffer_size));
        std::size_t got = 0;
        if (auto failure = file.read_at(video_.offset + done, std::span(buffer.data(), want), got)) {
            walk.finish();
            publish(true, outcomes::line(*failure));
            return;
        }
        // Nothing read before the range's end means the file stops early; the scan ends with what
        // it found and reports no problem.
        if (got == 0) {
            break;
        }
        walk.feed(std::span(buffer.data(), got));
        done += static_cast<std::int64_t>(got);
        publish(false, {});
    }
    // Every picture but the last is whole: the next one's start code ends it.
    const auto whole = pictures;
    walk.finish();
    if (cut_) {
        pictures = whole;
    }
    publish(true, {});
}

// With entries at frames 0, 12 and 24, frame 15 gives 12 and frame 24 gives 24 at once, while
// frame 30 gets nullopt until the scan has ended, as an entry at 28 could still come.
std::optional<dpg::gop_entry> seek_scan::answer(std::int64_t frame) const
{
    const auto after =
        std::upper_bound(entries_.begin(), entries_.end(), frame,
                         [](std::int64_t target, const dpg::gop_entry& entry) { return target < entry.frame; });
    // An entry still to come lies after the last one found: it cannot answer for that one's frame or before.
    if (after == entries_.end() && !finished_ && frame > entries_.back().frame) {
        return std::nullopt;
    }
    return *std::prev(after); // the first entry is frame 0, at or before every frame asked for
}

std::optional<dpg::gop_entry> seek_scan::entry_for(std::int64_t frame) const
{
    std::lock_guard lock(mutex_);
    // A negative frame would lie before the first entry and leave answer() without a predecessor
    // to return.
    return answer(std::max<std::int64_t>(frame, 0));
}

std::optional<dpg::gop_entry> seek_scan::wait_entry_for(std::int64_t frame, const std::function<bool()>& give_up) const
{
    std::unique_lock lock(mutex_);
    std::optional<dpg::gop_entry> found;
    // The condition is tested with the lock held, so `give_up` must not call this scan's locking
    // methods. An answer that is ready wins over giving up.
    changed_.wait(lock, [&] {
        found = answer(std::max<std::int64_t>(frame, 0));
        return found || give_up();
    });
    return found;
}

void seek_scan::wake() const
{
    {
        // Taken so that a waiter between asking and sleeping does not miss the notice.
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

void seek_scan::wait_finished() const
{
    std::unique_lock lock(mutex_);
    // Each way out of run(), a failure or a stop included, publishes with `last` set, so the wait
    // comes to an end.
    changed_.wait(lock, [this] { return finished_; });
}

bool seek_scan::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

std::int64_t seek_scan::pictures() const
{
    std::lock_guard lock(mutex_);
    return pictures_;
}

std::string seek_scan::problem() const
{
    std::lock_guard lock(mutex_);
    return problem_;
}

void seek_scan::on_finished(std::function<void()> notice)
{
    // Taking the lock waits for a notice that is being called, so the old one is no longer running
    // when this returns.
    std::lock_guard lock(mutex_);
    notice_ = std::move(notice);
    if (finished_ && notice_) {
        notice_();
        notice_ = {};
    }
}

} // namespace streams
