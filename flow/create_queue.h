#pragma once

#include "flow/convert_engine.h"
#include "flow/create_model.h"
#include "flow/dialog_service.h"
#include "flow/job.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The run behind the create window's Convert: what is asked first (a missing output folder, outputs
// that exist), then the rows converted one after another, with progress per row and Cancel. Each
// conversion is a job of the program's job layer that holds its source and its DPG, so that no other
// command writes either meanwhile; the next row starts in the end of the one before. The model is the
// owner's and is touched on the owner's thread only, where the jobs' ends run.
namespace flow {

class create_queue {
public:
    create_queue(flow::create_model& model, flow::convert_engine& engine, flow::start_job start_job);
    // Cancels the running conversion. The runner of its jobs waits for their work; an end it still
    // delivers finds the queue gone and does nothing.
    ~create_queue();
    create_queue(const create_queue&) = delete;
    create_queue& operator=(const create_queue&) = delete;

    // Heard on the owner's thread: a run starts (before its first row), a row started, the run ended.
    std::function<void()> run_started;
    std::function<void()> row_started;
    std::function<void()> run_ended;

    // Asks what must be asked before a run, then starts its first row; false when nothing started
    // (the user was told why, or every row was settled by the questions).
    bool start(flow::dialog_service& dialogs);
    // Stops the running row; the rows still waiting are not converted.
    void cancel();
    bool running() const { return running_; }
    // The run that ended last was cancelled.
    bool cancelled() const { return cancelled_; }

    // A row whose probe came in: during a run it joins the run, unless its output needs a question
    // first, which the next start asks.
    void probed(std::size_t index);
    // The running row's progress copied into the model; that row, if one runs.
    std::optional<std::size_t> poll_progress();

private:
    // The rows whose output exists or is a source: asked about, or skipped. True when anything was.
    bool settle_outputs(flow::dialog_service& dialogs);
    // Why the listed files cannot share one size; empty when they can, or no such size is asked for.
    std::string size_problem() const;
    void start_next();
    void finished(const flow::convert_settings& settings, const flow::convert_outcome& outcome);

    flow::create_model& model_;
    flow::convert_engine& engine_;
    flow::start_job start_job_;
    bool running_ = false;
    bool cancelled_ = false;
    bool cancel_asked_ = false;
    std::shared_ptr<running_conversion> job_;
    std::string converting_path_;
    std::vector<std::string> overwrite_; // sources whose existing output the user agreed to replace
    // What a job's end looks at first: the queue is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The status column's text of a row; a row waiting reads "Waiting" in a running run, else "Ready".
std::string status_text(const flow::source_row& row, bool in_running_queue);

} // namespace flow
