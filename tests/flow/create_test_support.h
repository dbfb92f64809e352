#pragma once

#include "flow/convert_engine.h"
#include "flow/create_model.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The create window's procedures without the window. The converter is a script: each file reports
// progress, may stop half way until the test lets it go on, and ends as the script says. What a
// procedure's thread delivers runs on the test's thread when it waits for it (`inbox`), as the
// window's event loop runs it on the window's.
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

} // namespace flow_test
