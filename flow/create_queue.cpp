/*
 * Converts the waiting rows of a create_model one at a time, each as a job of its own. start()
 * checks the folder and the size, settles the outputs and enters start_next(), which hands over
 * one job and returns. That job's end calls finished(), which records the outcome and calls
 * start_next() again, until no row waits and the run closes. The row states in the model are the
 * queue itself: a row leaves it by getting another state. The work shares progress, cancel flag
 * and outcome with the queue through a running_conversion and does not touch the queue's members.
 */
#include "create_queue.h"

#include "create_texts.h"

#include "io/file_io.h"

#include <algorithm>
#include <filesystem>

namespace flow {

create_queue::create_queue(flow::create_model& model, flow::convert_engine& engine, flow::start_job start_job)
    : model_(model), engine_(engine), start_job_(std::move(start_job))
{
}

create_queue::~create_queue()
{
    if (job_) {
        *job_->cancel = true;
    }
}

bool create_queue::start(flow::dialog_service& dialogs)
{
    if (running_) {
        return false;
    }
    std::error_code error;
    const auto& folder = model_.settings().output_folder;
    if (!folder.empty() && !std::filesystem::is_directory(io::to_fs_path(folder), error)) {
        dialogs.message_box(flow::text::no_output_folder(folder), std::string(flow::text::window_title),
                            flow::buttons::ok, flow::icon::none);
        return false;
    }
    // Comes before queue_all(), so that a refusal leaves the row states as they were.
    if (const auto problem = size_problem(); !problem.empty()) {
        dialogs.message_box(problem, std::string(flow::text::window_title), flow::buttons::ok, flow::icon::none);
        return false;
    }
    model_.queue_all();
    const bool asked = settle_outputs(dialogs);
    if (!model_.next_waiting()) {
        // If settle_outputs() dealt with a row, the user's answer or the row's status already
        // explains why nothing starts, and a message here would be one too many.
        if (!asked) {
            const auto& rows = model_.rows();
            // all_of is true for an empty list; without the check before it, an empty window would
            // claim that every source has been converted.
            const bool all_done = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                return row.state == flow::row_state::done || row.state == flow::row_state::unusable;
            });
            dialogs.message_box(std::string(all_done ? flow::text::all_converted : flow::text::nothing_to_convert),
                                std::string(flow::text::window_title), flow::buttons::ok, flow::icon::none);
        }
        return false;
    }
    // Set before start_next(), which may close the run within this call when every job is refused;
    // setting it afterwards would leave a finished run marked as running.
    running_ = true;
    cancelled_ = false;
    cancel_asked_ = false;
    if (run_started) {
        run_started();
    }
    start_next();
    return true;
}

std::string create_queue::size_problem() const
{
    const auto& settings = model_.settings();
    if (settings.size_by != flow::size_rule::all_files) {
        return {};
    }
    // One plan for the whole list: any row's.
    for (std::size_t index = 0; index < model_.rows().size(); ++index) {
        const auto plan = model_.size_plan_for(index);
        const auto state = model_.row(index).state;
        // Rows still being probed and unusable ones are passed over; the first other row with a
        // plan speaks for all. If there is none, no problem is reported.
        if (plan && state != flow::row_state::probing && state != flow::row_state::unusable) {
            return plan->fits ? std::string()
                              : flow::text::size_too_small(settings.size_bytes, plan->minutes_that_fit,
                                                           model_.size_minutes(index), true);
        }
    }
    return {};
}

bool create_queue::settle_outputs(flow::dialog_service& dialogs)
{
    // Consent to replace a file lasts for one run, so the next start asks again.
    overwrite_.clear();
    bool asked = false;
    for (std::size_t index = 0; index < model_.rows().size(); ++index) {
        if (model_.row(index).state != flow::row_state::waiting) {
            continue;
        }
        switch (model_.check_output(index)) {
        case flow::output_check::fresh: break;
        case flow::output_check::is_source:
            // No question is asked here, but the row's status carries the reason; counting it as
            // asked keeps start() from adding a message of its own.
            model_.set_state(index, flow::row_state::skipped, std::string(flow::text::output_is_source));
            asked = true;
            break;
        case flow::output_check::exists:
            asked = true;
            if (dialogs.message_box(flow::text::replace_prompt(model_.output_path(index)),
                                    std::string(flow::text::replace_title), flow::buttons::yes_no,
                                    flow::icon::none) == flow::answer::yes) {
                // Kept by source path rather than by index, so it still finds its row if the list
                // has shifted by the time start_next() looks.
                overwrite_.push_back(model_.row(index).path);
            } else {
                model_.set_state(index, flow::row_state::skipped, std::string(flow::text::kept_existing));
            }
            break;
        }
    }
    return asked;
}

void create_queue::start_next()
{
    // Each pass takes its row out of the waiting state, first to converting and, if the job is
    // refused, to skipped. Without that the loop would pick the same row again.
    for (auto next = model_.next_waiting(); next; next = model_.next_waiting()) {
        const auto& row = model_.row(*next);
        const bool overwrite = std::find(overwrite_.begin(), overwrite_.end(), row.path) != overwrite_.end();
        auto settings = model_.settings_for(*next, overwrite);
        model_.set_state(*next, flow::row_state::converting);
        model_.set_progress(*next, 0);
        auto state = std::make_shared<running_conversion>();
        flow::job converting;
        converting.what = row.path;
        converting.targets = {job_target::file(settings.input), job_target::file(settings.output)};
        converting.progress_dialog = false; // the window shows it in the row
        state->cancel = converting.cancel;
        // Work and end each hold their own copy of the settings, so a change in the model
        // meanwhile alters neither the conversion nor what finish() is told it was made with.
        converting.work = [engine = &engine_, state, settings](flow::job_control& control) {
            auto outcome = engine->convert(settings, [&](std::int64_t done, std::int64_t total) {
                state->done = done;
                state->total = total;
                return control.progress(done, total);
            });
            if (control.cancelled() && outcome.ok()) {
                // The file was complete before the Cancel was heard; it stays, and says so.
                outcome.notes.emplace_back(flow::text::finished_before_cancel);
            }
            state->outcome = std::move(outcome);
        };
        converting.then = [this, alive = std::weak_ptr<bool>(alive_), state, settings](flow::job_end) {
            if (alive.lock()) {
                finished(settings, state->outcome);
            }
        };
        // Set before the job is handed over: an end that ran within that call would already have
        // started the next row, and setting job_ afterwards would overwrite that row's job.
        job_ = state;
        converting_path_ = row.path;
        if (start_job_(std::move(converting))) {
            if (row_started) {
                row_started();
            }
            return;
        }
        // Another command works on the source or the DPG (a Rebuild of that file): this row waits
        // for the next Convert, and the run goes on with the rest.
        job_.reset();
        converting_path_.clear();
        model_.set_state(*next, flow::row_state::skipped, std::string(flow::text::in_use_elsewhere));
    }
    // The run is closed completely before run_ended is called, so the listener sees running()
    // false and cancelled() settled, and can start a new run from inside.
    running_ = false;
    converting_path_.clear();
    cancelled_ = cancel_asked_;
    job_.reset();
    if (run_ended) {
        run_ended();
    }
}

void create_queue::finished(const flow::convert_settings& settings, const flow::convert_outcome& outcome)
{
    // There is no break at a match: every row that lists this source gets the outcome.
    for (std::size_t index = 0; index < model_.rows().size(); ++index) {
        if (model_.row(index).path == settings.input) {
            model_.finish(index, outcome, settings);
        }
    }
    // With the path empty, poll_progress() reports no row, although job_ holds the ended job until
    // start_next() replaces or resets it.
    converting_path_.clear();
    start_next();
}

void create_queue::cancel()
{
    if (job_) {
        *job_->cancel = true;
    }
    // Outside a run this stores false. start_next() copies it to cancelled_ when the run closes,
    // so cancelled() does not change while the running row is still stopping.
    cancel_asked_ = running_;
    model_.cancel_waiting();
}

void create_queue::probed(std::size_t index)
{
    // There are no dialogs to ask with here, so a row joins only if its output needs no question.
    if (running_ && model_.check_output(index) == flow::output_check::fresh) {
        model_.join_queue(index);
    }
}

std::optional<std::size_t> create_queue::poll_progress()
{
    if (!job_ || converting_path_.empty()) {
        return std::nullopt;
    }
    const auto total = job_->total.load();
    for (std::size_t index = 0; index < model_.rows().size(); ++index) {
        if (model_.row(index).path == converting_path_) {
            // Without a total the row keeps the 0 that start_next() gave it, and its index is
            // returned all the same. 30 of 120 gives 0.25.
            if (total > 0) {
                model_.set_progress(index, static_cast<double>(job_->done.load()) / static_cast<double>(total));
            }
            return index;
        }
    }
    return std::nullopt;
}

std::string status_text(const flow::source_row& row, bool in_running_queue)
{
    namespace text = flow::text;
    // There is no default case, so a compiler can warn when a new row state has no text.
    switch (row.state) {
    case flow::row_state::probing: return std::string(text::probing);
    case flow::row_state::unusable:
    case flow::row_state::failed: return text::failed(row.message);
    case flow::row_state::waiting: return std::string(in_running_queue ? text::waiting : text::ready);
    case flow::row_state::converting: return text::converting(row.progress);
    case flow::row_state::done: return std::string(text::done);
    case flow::row_state::cancelled: return std::string(text::cancelled);
    case flow::row_state::skipped: return text::skipped(row.message);
    }
    return {};
}

} // namespace flow
