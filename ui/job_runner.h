#pragma once

#include "flow/job.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Runs the program's jobs (flow/job.h): each job's work on a worker thread of its own, its steps and
// its end handed to this object's thread, the interface thread, through the event loop, which goes on
// serving every window meanwhile; nothing waits for a job in a loop of its own. A job starts only when
// nothing it holds overlaps what another job holds (the job table, shared by every runner of the
// program), so a window cannot start a second job on the same file, folder or card while the first
// runs. Qt Core only: the preview and the windows use it alike; ui/job_progress.h shows the progress.
class job_runner : public QObject {
    Q_OBJECT

public:
    using job_id = quint64;

    explicit job_runner(flow::job_table& table, QObject* parent = nullptr);
    // Cancels every job that still runs and waits for its work; their steps and ends are dropped.
    ~job_runner() override;

    // Starts the job's work; 0, and nothing starts, when one of its targets is in use.
    job_id start(flow::job job);
    bool cancel(job_id id);
    // False when no job runs.
    bool cancel_all();
    bool running() const { return !jobs_.empty(); }
    bool running(job_id id) const;

    struct progress {
        QString what;
        std::int64_t done = 0;
        std::int64_t total = 0;
    };
    // Where a running job has got to; nothing for one that has ended.
    std::optional<progress> progress_of(job_id id) const;
    bool wants_dialog(job_id id) const;

    // Each report of progress waits this long first, in the jobs started from now on: tests slow a
    // short job down so that its dialog shows and Cancel (or a second click) comes in the middle.
    void set_step_delay(std::chrono::milliseconds delay) { step_delay_ = delay; }

signals:
    void started(job_runner::job_id id);
    // The work has returned; its `then` comes next.
    void work_ended(job_runner::job_id id);
    // Once the job's `then` has run.
    void finished(job_runner::job_id id, bool cancelled);

private:
    class worker_control;
    struct running_job;

    running_job* find(job_id id) const;
    void deliver(job_id id, const std::function<void()>& step);
    void end(job_id id);

    flow::job_table& table_;
    std::vector<std::unique_ptr<running_job>> jobs_;
    job_id last_id_ = 0;
    std::chrono::milliseconds step_delay_{0};
};
