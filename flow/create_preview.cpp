/*
 * Converts a few seconds of a row's video into a temporary DPG and hands that file to the owner.
 * preview_settings() turns a row into settings or a problem, preview_file owns the name on disk,
 * and create_preview runs the conversion as a job. The job's work writes progress and outcome into
 * a shared running_conversion, which progress() and the job's end read. The file travels by shared
 * pointer through that end to `ended` and is deleted with its last holder.
 */
#include "create_preview.h"

#include "create_texts.h"

#include "io/file_io.h"
#include "io/temporary_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>

namespace flow {

time_range preview_range(double at, double first, double last)
{
    const double half = preview_seconds / 2;
    double start = std::max(first, at - half);
    if (last > first) {
        // Pulls the start back so that the full length fits before `last`, though not past
        // `first`. With at 58, first 0 and last 60 the start 53 becomes min(53, 50) = 50, giving
        // 50 to 60. With last 6 the start is max(0, -4) = 0 and the end min(6, 10) = 6.
        start = std::max(first, std::min(start, last - preview_seconds));
        return {start, std::min(last, start + preview_seconds)};
    }
    return {start, start + preview_seconds};
}

preview_request preview_settings(const create_model& model, std::size_t index, const std::string& output)
{
    const auto& row = model.row(index);
    auto settings = model.settings_for(index, false);
    const double first = row.start_seconds.value_or(0);
    const double last = row.end_seconds.value_or(row.info.duration);
    const auto range = preview_range(row.thumbnail_seconds, first, last);
    settings.start_seconds = range.start;
    settings.end_seconds = range.end;
    if (const auto plan = model.size_plan_for(index)) {
        if (!plan->fits) {
            const bool together = model.settings().size_by == size_rule::all_files;
            return {std::nullopt, text::size_too_small(model.settings().size_bytes, plan->minutes_that_fit,
                                                       model.size_minutes(index), together)};
        }
        settings.target_bytes.reset();
        // Rounds down, 256,900 bit/s to 256 kbit/s, so the preview gets no more than the plan
        // allows.
        settings.video_kbps = static_cast<int>(plan->video_bit_rate / 1000);
    }
    settings.output = output;
    settings.overwrite = false;
    return {settings, {}};
}

preview_file::preview_file()
{
    std::error_code error;
    // On failure path_ stays empty; create_preview::start() accepts such a file and its job
    // reports the error.
    const auto folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<char, 32> tag{};
        std::snprintf(tag.data(), tag.size(), "%08x%08x", static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()));
        const auto candidate = folder / ("velmux-preview-" + std::string(tag.data()) + ".dpg");
        // The converter puts its file in place only where no file is, so a name taken meanwhile
        // fails the preview; it never replaces anyone's file.
        if (!std::filesystem::exists(candidate, error)) {
            // In C++20 u8string() holds char8_t, which does not convert to std::string, hence the
            // copy by iterators.
            const auto name = candidate.u8string();
            path_.assign(name.begin(), name.end());
            slot_ = io::register_temporary(candidate);
            return;
        }
    }
}

preview_file::~preview_file()
{
    if (!path_.empty()) {
        // The file goes before its slot is given up, so a signal in between still finds it
        // registered. The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(io::to_fs_path(path_), ignored);
    }
    io::unregister_temporary(slot_);
}

create_preview::create_preview(flow::convert_engine& engine, flow::start_job start_job)
    : engine_(engine), start_job_(std::move(start_job))
{
}

create_preview::~create_preview()
{
    cancel();
}

bool create_preview::start(flow::convert_settings settings, std::shared_ptr<preview_file> file)
{
    if (job_ || !file) {
        return false;
    }
    settings.output = file->path();
    auto state = std::make_shared<running_conversion>();
    flow::job previewing;
    previewing.what = file->path();
    if (!file->path().empty()) {
        previewing.targets = {job_target::file(file->path())};
    }
    previewing.progress_dialog = false; // the Preview button shows it
    // Copied before the job is moved away, because cancel() reaches the job through this shared
    // flag.
    state->cancel = previewing.cancel;
    previewing.work = [engine = &engine_, state, settings = std::move(settings)](flow::job_control& control) {
        if (settings.output.empty()) {
            state->outcome.error = std::string(text::no_temporary_folder);
            return;
        }
        state->outcome = engine->convert(settings, [&](std::int64_t done, std::int64_t total) {
            state->done = done;
            state->total = total;
            return control.progress(done, total);
        });
    };
    previewing.then = [this, alive = std::weak_ptr<bool>(alive_), state, file](flow::job_end) mutable {
        if (!state->outcome.ok()) {
            file.reset(); // nothing to play: removed at once
        }
        if (!alive.lock()) {
            return;
        }
        // Cleared before `ended` is called, so that the listener can start another preview from
        // inside it.
        if (job_ == state) {
            job_.reset();
        }
        if (ended) {
            ended(state->outcome, std::move(file));
        }
    };
    // Set before the job is handed over: if its end ran within that call, setting job_ afterwards
    // would leave running() true for good.
    job_ = state;
    if (!start_job_(std::move(previewing))) {
        job_.reset();
        return false;
    }
    return true;
}

void create_preview::cancel()
{
    // Only raises the flag. job_ stays set until the job's end has run, and start() refuses until
    // then.
    if (job_) {
        *job_->cancel = true;
    }
}

double create_preview::progress() const
{
    if (!job_ || job_->total.load() <= 0) {
        return 0;
    }
    return std::clamp(static_cast<double>(job_->done.load()) / static_cast<double>(job_->total.load()), 0.0, 1.0);
}

} // namespace flow
