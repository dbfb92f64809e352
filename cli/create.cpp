/*
 * Converts videos to DPG files on several threads, and parses byte counts such as "700M". A run
 * refuses bad settings, derives the output paths, drops those that clash and, where a total size
 * is asked, shares it out; then the workers draw input indexes from one counter. A worker writes
 * only the `ends` entry of the input it drew, and the progress line's mutex also guards what the
 * workers write to `out` and `err`. The entries become one exit code after the threads have been
 * joined.
 */
#include "create.h"

#include "dpg_writing.h"
#include "open.h"
#include "output_paths.h"
#include "texts.h"
#include "written_outputs.h"

#include "dpg/conversion_plan.h"
#include "io/cores.h"
#include "io/file_io.h"
#include "io/temporary_files.h"
#include "media/library_log.h"
#include "streams/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

// As every command's, but settings this input cannot have are a usage error, and an input or a subtitle
// file that does not open cannot be converted.
exit_code code_of(const std::string& output, const media::convert_result& result)
{
    if (!result.failure) {
        return done;
    }
    const auto& failure = *result.failure;
    if (failure.kind == outcomes::kind::settings_refused) {
        return usage_error;
    }
    const bool cannot_read =
        failure.kind == outcomes::kind::cannot_open || failure.kind == outcomes::kind::not_regular_input;
    // The path tells which file would not open. If it is the output, the fault is not in the
    // input's data, and the general mapping gives the code.
    return cannot_read && failure.path != output ? not_dpg_data : velmux_cli::code_of(failure);
}

std::string clock_text(double seconds)
{
    // Rounds to whole seconds first, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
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

    // Called from the workers, each with its own `job` index below the count given to the
    // constructor.
    void update(std::size_t job, const media::convert_progress& progress, const std::string& name)
    {
        std::lock_guard lock(mutex_);
        // Stored before the time check, so an update that is not drawn still counts in the next
        // line drawn by any job.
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
            // A job that has passed its estimate, or has none, counts its done frames as expected,
            // which keeps the percentage at 100 or less. Jobs at 30 of 100 and 50 of 0 give 80 of
            // 150, so 53%.
            expected += std::max(p.frames_expected, p.frames_done);
            fps += p.fps;
            // The jobs run side by side, so the longest remaining time is shown, not the sum.
            left = std::max(left, p.seconds_left);
        }
        const int percent = expected > 0 ? static_cast<int>(done * 100 / expected) : 0;
        std::string line = (jobs_.size() == 1 ? name : std::string(text::program_name)) + ": " +
                           std::to_string(percent) + "%, " + std::to_string(static_cast<int>(fps + 0.5)) + " fps, " +
                           clock_text(left) + " left";
        // '\r' only moves the cursor back, so a shorter line is padded to cover the last one: 35
        // characters after 40 get 5 blanks.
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
    // For callers that write to the streams themselves. The mutex is not recursive: calling
    // update, clear or tell while holding it would deadlock.
    std::mutex& mutex() { return mutex_; }

private:
    // The caller must hold the mutex. A width of 0 means no line is on the screen, so nothing is
    // written.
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

// A thumbnail's time the source does not reach would take its last picture as if it had been asked
// for: refused, with the source's length (the window's slider cannot go past it). A percentage always
// lies within.
outcomes::status thumbnail_past_end(const std::string& input, const streams::picture_time& at)
{
    if (at.percent) {
        return std::nullopt;
    }
    // An input that does not open, or whose length its container does not give, is the conversion's
    // to tell.
    const auto info = media::probe(input);
    // The end itself is already too late: for a source of 90 seconds, 89.9 passes and 90 is
    // refused.
    if (!info.ok() || info.duration <= 0 || at.value < info.duration) {
        return std::nullopt;
    }
    auto past = outcomes::with_kept(outcomes::failure(outcomes::kind::thumbnail_past_end, input),
                                    outcomes::kept::nothing_written);
    // Both times travel with the failure, so that its message can name them.
    past.seconds = info.duration;
    past.at = at.value;
    return past;
}

// Each input's share of --fit, planned from the lengths the probes tell; an input that tells none is
// told and left out, as its share could not be known.
std::optional<std::vector<std::optional<std::int64_t>>> fit_shares(const create_options& options,
                                                                   const std::vector<outcomes::status>& clashes,
                                                                   std::vector<file_end>& ends, std::ostream& err)
{
    const auto& s = options.settings;
    // One entry per input, in input order; an entry left empty means no share was planned for that
    // input.
    std::vector<std::optional<std::int64_t>> shares(options.files.size());
    std::vector<dpg::planned_output> planned;
    std::vector<std::size_t> planned_inputs;
    double seconds = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (clashes[i]) {
            continue;
        }
        const auto info = media::probe(options.files[i]);
        // The planned length is that of the output under these settings, which need not be the
        // source's whole length.
        const double length = info.ok() ? media::output_seconds(s, info.duration) : 0;
        if (info.ok() && length <= 0) {
            err << text::problem(options.files[i] + ": it does not tell its length, so it cannot have a share of --fit")
                << '\n';
            // The worker skips an input whose end is set, so this one is not converted without a
            // share.
            ends[i] = usage_error;
            continue;
        }
        if (!info.ok()) {
            continue; // its conversion tells why
        }
        planned.push_back({length, media::output_fps(s, info.fps), s.dpg_version, s.audio_kbps, s.gop});
        // Keeps the way back from the plan to the inputs, whose indexes differ once one is left
        // out: if the second of three is skipped, this holds 0 and 2, and the plan's second share
        // goes to the third input.
        planned_inputs.push_back(i);
        seconds += length;
    }
    const auto plan = dpg::plan_size(planned, *options.fit_bytes, dpg::player(s.player));
    if (!plan.fits) {
        err << text::problem("--fit: " + dpg::size_too_small(*options.fit_bytes, plan.minutes_that_fit, seconds / 60))
            << '\n';
        // Too small a size ends the whole run, since the shares depend on one another; the caller
        // turns the empty result into a usage error.
        return std::nullopt;
    }
    for (std::size_t k = 0; k < planned_inputs.size(); ++k) {
        shares[planned_inputs[k]] = plan.shares[k];
    }
    return shares;
}

} // namespace

// Takes digits and an optional unit in either case: k, m, g or t, with "i" for powers of 1024, and
// a final "b" that changes nothing. "700M" is 700,000,000 and "700MiB" is 734,003,200. Zero,
// signs, fractions, blanks and unknown units give no value.
std::optional<std::int64_t> parse_byte_count(std::string_view text)
{
    std::size_t digits = 0;
    // Eighteen digits always fit in 64 signed bits, so stoll below cannot throw; a further digit
    // is refused by the next test.
    while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')) {
        return std::nullopt;
    }
    const std::int64_t count = std::stoll(std::string(text.substr(0, digits)));
    std::string unit;
    for (const char c : text.substr(digits)) {
        unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!unit.empty() && unit.back() == 'b') {
        unit.pop_back();
    }
    // With the "b" gone, a unit is one letter, or two when the second is "i". So "mi" passes,
    // while "mm" and "min" are too long.
    const bool binary = unit.size() == 2 && unit[1] == 'i';
    if (unit.size() > (binary ? 2u : 1u)) {
        return std::nullopt;
    }
    std::int64_t factor = 1;
    if (!unit.empty()) {
        const auto power = std::string_view("kmgt").find(unit[0]);
        if (power == std::string_view::npos) {
            return std::nullopt;
        }
        // The letter's place in "kmgt" gives the power: "g" is at 2, so the factor is multiplied
        // three times.
        for (std::size_t i = 0; i <= power; ++i) {
            factor *= binary ? 1024 : 1000;
        }
    }
    // Divides instead of multiplying, so the overflow is found before it can happen.
    if (count == 0 || count > INT64_MAX / factor) {
        return std::nullopt;
    }
    return count * factor;
}

std::string create_output_problem(const create_options& options)
{
    return several_files_problem(options.output, options.files.size());
}

std::string create_output_for(const create_options& options, const std::string& input)
{
    // Only the stem is kept, so "clip.avi" gives "clip.dpg".
    return output_for_input(options.output, input, [](const std::string& file_name) {
        return io::to_utf8(io::to_fs_path(file_name).stem()) + ".dpg";
    });
}

exit_code run_create(const create_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    if (const auto problem = media::settings_error(options.settings); !problem.empty()) {
        err << text::problem(problem) << '\n';
        return usage_error;
    }
    const auto cores = static_cast<std::size_t>(io::usable_cores());
    // More workers than files would have nothing to do. The list of files must not be empty, since
    // clamp needs an upper bound of at least 1.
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
    // Outputs are compared before a thread starts, so no two jobs write to one path.
    const auto clashes = output_clashes(options.files, outputs);
    std::vector<file_end> ends(options.files.size());
    for (std::size_t i = 0; i < clashes.size(); ++i) {
        if (clashes[i]) {
            err << text::problem(*clashes[i]) << '\n';
            ends[i] = end_of(*clashes[i]);
        }
    }

    std::vector<std::optional<std::int64_t>> shares(options.files.size());
    if (options.fit_bytes) {
        auto planned = fit_shares(options, clashes, ends, err);
        if (!planned) {
            return usage_error;
        }
        shares = std::move(*planned);
    }

    // Ctrl+C cancels the jobs, each of which removes its files and tells it; the registry of
    // temporaries removes them itself only where a second signal ends the program at once.
    const io::signals_ask_to_stop stop_on_signals;
    progress_line progress(err, jobs);
    std::atomic<std::size_t> next{0};
    auto worker = [&](std::size_t job) {
        // The atomic increment gives each index to exactly one worker, so a worker that is done
        // early simply takes the next file.
        for (std::size_t i = next++; i < options.files.size(); i = next++) {
            if (clashes[i] || ends[i].code != done) {
                continue;
            }
            const auto& input = options.files[i];
            const auto& output = outputs[i];
            if (const auto past = thumbnail_past_end(input, settings.thumbnail_at)) {
                std::lock_guard lock(progress.mutex());
                err << text::problem(*past) << '\n';
                ends[i] = not_dpg_data;
                continue;
            }
            // Notes are told as the conversion meets them (a jump in the source's timestamps, long before
            // the end of a long file), each once.
            std::size_t told = 0;
            media::convert_observer observer = [&](const media::convert_progress& p) {
                // The list is read from `told` onwards, as it still holds the notes of earlier
                // calls. tell takes the mutex itself, so it must not be held here.
                for (; told < p.notes.size(); ++told) {
                    progress.tell(text::problem(input + ": " + p.notes[told]));
                }
                if (options.progress) {
                    progress.update(job, p, output);
                }
                // False asks the conversion to stop.
                return !io::stop_asked();
            };
            auto job_settings = settings;
            // Set on this job's copy of the settings, as `settings` is shared by all workers.
            if (shares[i]) {
                job_settings.target_bytes = shares[i];
            }
            const auto result = media::convert(input, output, job_settings, observer);
            progress.clear();
            std::lock_guard lock(progress.mutex());
            if (result.failure) {
                ends[i] = end_of(*result.failure, code_of(output, result));
            }
            if (!result.ok()) {
                err << text::problem(*result.failure) << '\n';
                continue;
            }
            // Goes on where the observer stopped: with 2 of 3 notes told, only the third is
            // written here.
            for (; told < result.notes.size(); ++told) {
                err << text::problem(input + ": " + result.notes[told]) << '\n';
            }
            // Reached only by a conversion that succeeded, so `out` lists just the files made.
            out << output << '\n' << std::flush;
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1, because this thread does the work of job 0 itself; with one job no thread is
    // created.
    for (std::size_t job = 1; job < jobs; ++job) {
        threads.emplace_back(worker, job);
    }
    worker(0);
    for (auto& thread : threads) {
        thread.join();
    }
    // Added in input order after the joins, so the outcome does not depend on which job finished
    // first.
    batch_outcome outcome;
    for (const auto& end : ends) {
        outcome.add(end);
    }
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
