/*
 * Answers the converter's interface without decoding anything, so that a test decides each answer
 * through the public fields and reads back afterwards what was asked for. The calls arrive on
 * other threads than the test's own, so one mutex guards the records and the table lookups. The
 * public tables are written by the test without that mutex; they must be set while no call is
 * running. Only hold may change in the middle of a conversion.
 */
#pragma once

#include "flow/convert_engine.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A converter of the test's own: probes answer from a table by file name, thumbnail pictures are a small red
// picture, conversions write a few bytes or fail or wait for Cancel as told. It records every call and
// the thread it came on.
class fake_convert_engine : public flow::convert_engine {
public:
    std::map<std::string, flow::source_info> infos;    // by file name; others get `usual`
    std::map<std::string, std::string> convert_errors; // by file name
    bool wait_for_cancel = false;
    // Atomic because the test clears it while the loop in convert() reads it on another thread.
    std::atomic<bool> hold{false}; // conversions go on until it is cleared (or cancelled)
    std::string written = "DPG4";  // what a conversion writes

    static flow::source_info usual()
    {
        flow::source_info info;
        info.duration = 60;
        info.audio_tracks = {{"0: eng aac", 0, false}, {"1: fra aac", 1, true}};
        info.subtitle_tracks = {{"0: eng subrip", 0, false}};
        return info;
    }

    std::vector<flow::convert_settings> converted() const { return locked(converted_); }
    std::vector<flow::convert_settings> thumbnail_pictures() const { return locked(thumbnail_pictures_); }
    std::vector<std::thread::id> threads() const { return locked(threads_); }

    flow::source_info probe(const std::string& path) override
    {
        // record() takes and releases the mutex itself. It must run before the lock below, as
        // std::mutex cannot be locked twice by one thread.
        record(path);
        const auto name = std::filesystem::path(path).filename().string();
        std::lock_guard lock(mutex_);
        const auto found = infos.find(name);
        return found == infos.end() ? usual() : found->second;
    }

    flow::source_picture thumbnail_picture(const flow::convert_settings& settings) override
    {
        record(settings.input);
        {
            std::lock_guard lock(mutex_);
            thumbnail_pictures_.push_back(settings);
        }
        // 4 x 3 is 12 pixels of three bytes each, 36 bytes in all.
        flow::source_picture red{4, 3, {}, {}};
        for (int pixel = 0; pixel < 12; ++pixel) {
            red.rgb.insert(red.rgb.end(), {255, 0, 0});
        }
        return red;
    }

    flow::convert_outcome convert(const flow::convert_settings& settings, const io::copy_observer& observer) override
    {
        record(settings.input);
        const auto name = std::filesystem::path(settings.input).filename().string();
        bool wait = false;
        std::string error;
        std::string content;
        {
            // Copied under the lock, which ends before the loop; otherwise converted() would block
            // for as long as the conversion is held.
            std::lock_guard lock(mutex_);
            converted_.push_back(settings);
            wait = wait_for_cancel;
            content = written;
            const auto found = convert_errors.find(name);
            if (found != convert_errors.end()) {
                error = found->second;
            }
        }
        flow::convert_outcome outcome;
        // Three rounds by default. wait was copied once, while hold is read anew each round; a
        // long hold counts past 100 of 100.
        for (std::int64_t step = 0; wait || hold.load() || step < 3; ++step) {
            // A false answer means Cancel, and returns before anything is written.
            if (observer && !observer(step, 100)) {
                outcome.cancelled = true;
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!error.empty()) {
            outcome.error = error;
            return outcome;
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the outcome is returned.
        std::ofstream(std::filesystem::path(settings.output), std::ios::binary) << content;
        outcome.notes = {"no subtitles"};
        return outcome;
    }

private:
    template <typename T> T locked(const T& value) const
    {
        std::lock_guard lock(mutex_);
        return value;
    }
    void record(const std::string&)
    {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }

    mutable std::mutex mutex_;
    std::vector<flow::convert_settings> converted_;
    std::vector<flow::convert_settings> thumbnail_pictures_;
    std::vector<std::thread::id> threads_;
};
