/*
 * Worker threads post counts, notes and their own end here, and the reporting thread sleeps in
 * wait_for_report, then collects. workers_started must come before that wait, as a count of 0
 * reads as ended.
 */
#include "run_channel.h"

#include <chrono>

namespace media::convert_stages {

void run_channel::pictures_made(std::int64_t pictures)
{
    pictures_done_.store(pictures, std::memory_order_relaxed);
    if (report_due()) {
        // Sent without workers_mutex_, so a wake may be missed; the wait's 100 ms limit bounds the
        // delay.
        workers_changed_.notify_all();
    }
}

std::int64_t run_channel::take_pictures()
{
    const auto done = pictures_done_.load(std::memory_order_relaxed);
    pictures_reported_.store(done, std::memory_order_relaxed);
    return done;
}

bool run_channel::report_due() const
{
    // With 16 pictures last reported, the next report is due at 24.
    return pictures_done_.load(std::memory_order_relaxed) >= pictures_reported_.load(std::memory_order_relaxed) + 8;
}

void run_channel::note(std::string line)
{
    std::lock_guard lock(notes_mutex_);
    notes_.push_back(std::move(line));
}

std::vector<std::string> run_channel::notes() const
{
    std::lock_guard lock(notes_mutex_);
    return notes_;
}

void run_channel::workers_started(int count)
{
    std::lock_guard lock(workers_mutex_);
    workers_running_ = count;
}

void run_channel::worker_ended()
{
    std::lock_guard lock(workers_mutex_);
    --workers_running_;
    workers_changed_.notify_all();
}

bool run_channel::wait_for_report(bool reports)
{
    std::unique_lock lock(workers_mutex_);
    workers_changed_.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return workers_running_ == 0 || (reports && report_due()); });
    return workers_running_ > 0;
}

} // namespace media::convert_stages
