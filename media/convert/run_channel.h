#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the threads of a conversion share besides the queue of pictures: the order to stop, the count
// of pictures made, the notes told as they come, and the end of the two working threads, which the
// reporting thread waits on.
namespace media::convert_stages {

class run_channel {
public:
    // Set on a cancel or a failure of the reporting thread: the others stop at their next step.
    void stop() { stop_ = true; }
    bool stopping() const { return stop_.load(); }
    // For the input's interrupt callback, so that a read stops at once.
    static int interrupt(void* channel) { return static_cast<const run_channel*>(channel)->stopping() ? 1 : 0; }

    // The picture thread's count of pictures written; wakes the reporter every few.
    void pictures_made(std::int64_t pictures);
    // The count, noted as reported.
    std::int64_t take_pictures();

    void note(std::string line);
    std::vector<std::string> notes() const;

    void workers_started(int count);
    void worker_ended();
    // Waits until a report is due (when `reports` asks for them), the working threads have ended or a
    // tenth of a second has passed; false once they have ended.
    bool wait_for_report(bool reports);

private:
    bool report_due() const;

    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> pictures_done_{0};
    std::atomic<std::int64_t> pictures_reported_{0};
    std::mutex workers_mutex_;
    std::condition_variable workers_changed_;
    int workers_running_ = 0;
    mutable std::mutex notes_mutex_;
    std::vector<std::string> notes_;
};

} // namespace media::convert_stages
