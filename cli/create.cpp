#include "create.h"

#include "texts.h"
#include "written_outputs.h"

#include "io/file_io.h"
#include "media/library_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int)
{
    stop_requested = true;
}

// Handlers that cancel the jobs for as long as they run, so that their temporary files go.
class stop_signals {
public:
    stop_signals()
    {
        stop_requested = false;
        for (int i = 0; i < count; ++i) {
            previous_[i] = std::signal(signals_[i], request_stop);
        }
    }
    ~stop_signals()
    {
        for (int i = 0; i < count; ++i) {
            std::signal(signals_[i], previous_[i]);
        }
    }
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

private:
#ifdef SIGHUP
    static constexpr int count = 3;
    const int signals_[count] = {SIGINT, SIGTERM, SIGHUP};
#else
    static constexpr int count = 2;
    const int signals_[count] = {SIGINT, SIGTERM};
#endif
    void (*previous_[count])(int) = {};
};

bool is_folder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(io::to_fs_path(path), error);
}

exit_code code_of(media::convert_failure failure)
{
    switch (failure) {
    case media::convert_failure::none: return done;
    case media::convert_failure::bad_settings: return usage_error;
    case media::convert_failure::cannot_open:
    case media::convert_failure::no_video:
    case media::convert_failure::no_such_track:
    case media::convert_failure::subtitles_missing:
    case media::convert_failure::unsupported:
    case media::convert_failure::no_pictures: return not_dpg_data;
    case media::convert_failure::output_exists:
    case media::convert_failure::cannot_write:
    case media::convert_failure::cancelled: return io_failure;
    }
    return io_failure;
}

std::string clock_text(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

// What all running jobs have done, as one line that each update rewrites.
class progress_line {
public:
    progress_line(std::ostream& err, std::size_t jobs) : err_(err), jobs_(jobs) {}

    void update(std::size_t job, const media::convert_progress& progress, const std::string& name)
    {
        std::lock_guard lock(mutex_);
        jobs_[job] = progress;
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::milliseconds(200)) {
            return;
        }
        shown_ = now;
        std::int64_t done = 0;
        std::int64_t expected = 0;
        double fps = 0;
        double left = 0;
        for (const auto& p : jobs_) {
            done += p.frames_done;
            expected += std::max(p.frames_expected, p.frames_done);
            fps += p.fps;
            left = std::max(left, p.seconds_left);
        }
        const int percent = expected > 0 ? static_cast<int>(done * 100 / expected) : 0;
        std::string line = (jobs_.size() == 1 ? name : std::string(text::program_name)) + ": " +
                           std::to_string(percent) + "%, " + std::to_string(static_cast<int>(fps + 0.5)) + " fps, " +
                           clock_text(left) + " left";
        const auto width = std::max(line.size(), width_);
        line.resize(width, ' ');
        width_ = width;
        err_ << '\r' << line << std::flush;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        clear_locked();
    }
    // A line of its own in place of the progress line, which the next update draws again.
    void tell(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        clear_locked();
        err_ << line << '\n' << std::flush;
    }
    std::mutex& mutex() { return mutex_; }

private:
    void clear_locked()
    {
        if (width_ > 0) {
            err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
            width_ = 0;
        }
    }

    std::ostream& err_;
    std::vector<media::convert_progress> jobs_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point shown_{};
    std::size_t width_ = 0;
};

} // namespace

std::string create_output_problem(const create_options& options)
{
    if (!options.output || is_folder(*options.output)) {
        return {};
    }
    if (options.files.size() > 1) {
        return "with several files, -o names an existing folder";
    }
    return {};
}

std::string create_output_for(const create_options& options, const std::string& input)
{
    if (options.output && !is_folder(*options.output)) {
        return *options.output;
    }
    const auto source = io::to_fs_path(input);
    const auto folder = options.output ? io::to_fs_path(*options.output) : source.parent_path();
    auto name = source.stem();
    name += ".dpg";
    return (folder / name).string();
}

exit_code run_create(const create_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    if (const auto problem = media::settings_error(options.settings); !problem.empty()) {
        err << text::problem(problem) << '\n';
        return usage_error;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto jobs = std::clamp<std::size_t>(options.jobs > 0 ? options.jobs : cores, 1, options.files.size());
    auto settings = options.settings;
    if (settings.threads == 0) {
        // The jobs share the cores: each conversion gets its part of them.
        settings.threads = static_cast<int>(std::max<std::size_t>(1, cores / jobs));
    }

    std::vector<std::string> outputs;
    for (const auto& input : options.files) {
        outputs.push_back(create_output_for(options, input));
    }
    const auto clashes = output_clashes(options.files, outputs);
    std::vector<exit_code> codes(options.files.size(), done);
    for (std::size_t i = 0; i < clashes.size(); ++i) {
        if (!clashes[i].empty()) {
            err << text::problem(clashes[i]) << '\n';
            codes[i] = io_failure;
        }
    }

    stop_signals signals;
    progress_line progress(err, jobs);
    std::atomic<std::size_t> next{0};
    auto worker = [&](std::size_t job) {
        for (std::size_t i = next++; i < options.files.size(); i = next++) {
            if (!clashes[i].empty()) {
                continue;
            }
            const auto& input = options.files[i];
            const auto& output = outputs[i];
            // Notes are told as the conversion meets them (a jump in the source's timestamps, long before
            // the end of a long file), each once.
            std::size_t told = 0;
            media::convert_observer observer = [&](const media::convert_progress& p) {
                for (; told < p.notes.size(); ++told) {
                    progress.tell(text::problem(input + ": " + p.notes[told]));
                }
                if (options.progress) {
                    progress.update(job, p, output);
                }
                return !stop_requested;
            };
            const auto result = media::convert(input, output, settings, observer);
            progress.clear();
            std::lock_guard lock(progress.mutex());
            codes[i] = code_of(result.failure);
            if (!result.ok()) {
                err << text::problem((result.about.empty() ? input : result.about) + ": " + result.message +
                                     (result.failure == media::convert_failure::output_exists
                                          ? std::string(text::force_hint)
                                          : std::string()))
                    << '\n';
                continue;
            }
            for (; told < result.notes.size(); ++told) {
                err << text::problem(input + ": " + result.notes[told]) << '\n';
            }
            out << output << '\n' << std::flush;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t job = 1; job < jobs; ++job) {
        threads.emplace_back(worker, job);
    }
    worker(0);
    for (auto& thread : threads) {
        thread.join();
    }
    batch_outcome outcome;
    for (const auto code : codes) {
        outcome.add(code);
    }
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
