#pragma once

#include "flow/convert_engine.h"
#include "flow/create_model.h"
#include "flow/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The create window's procedures without the window. The converter is a script: each file reports
// progress, may stop half way until the test lets it go on, and ends as the script says. The jobs run
// as the window's job runner runs them, on threads of their own (`thread_jobs`); what they deliver runs
// on the test's thread when it waits for it (`inbox`), as the window's event loop runs it on the
// window's.
namespace flow_test {

// A source listed and probed as usable, of `seconds` (0: unknown).
inline void add_probed(flow::create_model& model, const std::string& path, double seconds)
{
    model.add({path});
    flow::source_info info;
    info.duration = seconds;
    model.set_probe(path, info);
}

template <typename Change> void change_settings(flow::create_model& model, Change change)
{
    auto settings = model.settings();
    change(settings);
    model.set_settings(settings);
}

class scripted_engine : public flow::convert_engine {
public:
    std::map<std::string, std::string> errors; // by file name: the conversion fails with this reason
    std::set<std::string> held;                // by file name: stops at 50 of 100 until released
    bool ignores_cancel = false;               // ends well even when told to stop
    bool writes = false;                       // a conversion that ends well writes its output

    flow::source_info probe(const std::string&) override { return {}; }
    flow::source_picture thumbnail_picture(const flow::convert_settings&) override { return {}; }

    flow::convert_outcome convert(const flow::convert_settings& settings, const io::copy_observer& observer) override
    {
        const auto name = std::filesystem::path(settings.input).filename().string();
        std::unique_lock lock(mutex_);
        started_.push_back(name);
        settings_.push_back(settings);
        ++running_;
        max_running_ = std::max(max_running_, running_);
        lock.unlock();
        flow::convert_outcome outcome;
        bool go_on = observer(0, 100);
        lock.lock();
        if (held.count(name) != 0) {
            halfway_ = name;
            lock.unlock();
            go_on = observer(50, 100);
            changed_.notify_all();
            lock.lock();
            changed_.wait(lock, [&] { return released_.count(name) != 0; });
            lock.unlock();
            go_on = observer(60, 100) && go_on;
            lock.lock();
        }
        --running_;
        if (!go_on && !ignores_cancel) {
            outcome.cancelled = true;
        } else if (const auto error = errors.find(name); error != errors.end()) {
            outcome.error = error->second;
        } else if (writes) {
            std::ofstream(settings.output, std::ios::binary) << "DPG4";
        }
        return outcome;
    }

    void wait_halfway(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return halfway_ == name; });
    }
    void release(const std::string& name)
    {
        {
            std::lock_guard lock(mutex_);
            released_.insert(name);
        }
        changed_.notify_all();
    }
    // A new case: no file stopped half way or released yet.
    void forget_holds()
    {
        std::lock_guard lock(mutex_);
        halfway_.clear();
        released_.clear();
    }
    std::vector<std::string> started() const
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<flow::convert_settings> settings() const
    {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    int max_running() const
    {
        std::lock_guard lock(mutex_);
        return max_running_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::vector<flow::convert_settings> settings_;
    std::string halfway_;
    std::set<std::string> released_;
    int running_ = 0;
    int max_running_ = 0;
};

// Calls delivered from the queue's thread, run on the test's thread when it waits for them.
class inbox {
public:
    void post(std::function<void()> call)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        arrived_.notify_one();
    }
    // Runs the delivered calls, waiting for each, until `done` holds.
    template <typename Condition> void run_until(Condition done)
    {
        while (!done()) {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [this] { return !calls_.empty(); });
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
        }
    }
    // The calls not run yet are dropped, as Qt drops those posted to a window that goes.
    void drop()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> calls_;
};

// Runs jobs as the program's job runner does, without Qt: each job's work on a thread of its own, what
// the work hands over and then the job's end delivered through the inbox, the end once its targets are
// released. Going, it cancels every job, waits for its work and drops what it had yet to deliver.
class thread_jobs {
public:
    thread_jobs(flow::job_table& table, inbox& delivered) : table_(table), delivered_(delivered) {}
    thread_jobs(const thread_jobs&) = delete;
    thread_jobs& operator=(const thread_jobs&) = delete;
    ~thread_jobs()
    {
        alive_.reset();
        for (auto& job : jobs_) {
            *job->cancel = true;
        }
        for (auto& job : jobs_) {
            job->thread.join();
        }
    }

    bool start(flow::job job)
    {
        auto hold = std::move(job.hold);
        if (!hold) {
            hold = table_.hold(std::move(job.targets));
            if (!hold) {
                return false;
            }
        }
        auto running = std::make_unique<running_job>();
        running->id = ++last_id_;
        running->hold = std::move(*hold);
        running->then = std::move(job.then);
        running->cancel = job.cancel;
        running->thread = std::thread([this, id = running->id, alive = std::weak_ptr<bool>(alive_), cancel = job.cancel,
                                       work = std::move(job.work)] {
            worker_control control(delivered_, alive, cancel);
            if (work) {
                work(control);
            }
            delivered_.post([this, id, alive] {
                if (alive.lock()) {
                    end(id);
                }
            });
        });
        jobs_.push_back(std::move(running));
        return true;
    }
    std::size_t running() const { return jobs_.size(); }

private:
    class worker_control : public flow::job_control {
    public:
        worker_control(inbox& delivered, std::weak_ptr<bool> alive, std::shared_ptr<std::atomic<bool>> cancel)
            : delivered_(delivered), alive_(std::move(alive)), cancel_(std::move(cancel))
        {
        }
        bool progress(std::int64_t, std::int64_t) override { return !cancelled(); }
        void next_part(std::string, std::int64_t) override {}
        void post(std::function<void()> step) override
        {
            delivered_.post([alive = alive_, cancel = cancel_, step = std::move(step)] {
                if (alive.lock() && !*cancel) {
                    step();
                }
            });
        }
        // The create window's jobs hand their results over without waiting for them.
        void post_and_wait(std::function<void()>) override { ADD_FAILURE() << "a job waited for its step"; }
        bool cancelled() const override { return *cancel_; }

    private:
        inbox& delivered_;
        std::weak_ptr<bool> alive_;
        std::shared_ptr<std::atomic<bool>> cancel_;
    };

    struct running_job {
        std::uint64_t id = 0;
        flow::job_hold hold;
        std::function<void(flow::job_end)> then;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::thread thread;
    };

    void end(std::uint64_t id)
    {
        const auto found = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->id == id; });
        const std::unique_ptr<running_job> job = std::move(*found);
        jobs_.erase(found);
        job->thread.join();
        job->hold.release();
        if (job->then) {
            job->then({*job->cancel});
        }
    }

    flow::job_table& table_;
    inbox& delivered_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::unique_ptr<running_job>> jobs_;
    std::uint64_t last_id_ = 0;
};

} // namespace flow_test
