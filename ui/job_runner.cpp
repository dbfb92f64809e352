/*
 * Each job's work runs on a QThread of its own and reaches the runner through a worker_control.
 * Its steps travel as queued calls to deliver(), which drops those of a cancelled or ended job,
 * and the thread's finished signal queues end(), which takes the job off the list and then
 * reports. The two threads share the cancel flag and the control's counters and text. Nothing
 * locks the list of jobs, so the public methods belong on the runner's thread.
 */
#include "job_runner.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

// The control a job's work is given; shared by the worker, which reports, and the runner, which reads.
class job_runner::worker_control : public flow::job_control {
public:
    worker_control(job_runner& runner, job_id id, const flow::job& job, std::chrono::milliseconds step_delay)
        : runner_(&runner), id_(id), cancel_(job.cancel), step_delay_(step_delay), what_(job.what), total_(job.total)
    {
    }

    bool progress(std::int64_t done, std::int64_t total) override
    {
        if (step_delay_.count() > 0) {
            std::this_thread::sleep_for(step_delay_);
        }
        done_ = done;
        total_ = total;
        // Cancelling is cooperative: false here asks the work to return, and nothing stops it by
        // force.
        return !cancelled();
    }

    void next_part(std::string what, std::int64_t total) override
    {
        // The lock guards the string; done_ and total_ are atomics because progress() writes them
        // without it.
        const std::lock_guard lock(what_mutex_);
        what_ = std::move(what);
        total_ = total;
        done_ = 0;
    }

    void post(std::function<void()> step) override
    {
        // Posted to the runner, the events go with it if it is deleted first; it waits for this
        // thread before that, so no later post can come.
        QMetaObject::invokeMethod(
            runner_, [runner = runner_, id = id_, step = std::move(step)] { runner->deliver(id, step); },
            Qt::QueuedConnection);
    }

    void post_and_wait(std::function<void()> step) override
    {
        // Shared, since a cancel can end the wait while the step is still queued or running, and a
        // running step must still have a promise to set.
        auto ran = std::make_shared<std::promise<void>>();
        auto seen = ran->get_future();
        post([ran, step = std::move(step)] {
            step();
            ran->set_value();
        });
        // A step dropped, as a cancelled job's are, never runs: Cancel ends the wait as well.
        while (seen.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready && !cancelled()) {
        }
    }

    bool cancelled() const override { return cancel_->load(); }

    job_runner::progress snapshot() const
    {
        const std::lock_guard lock(what_mutex_);
        return {QString::fromStdString(what_), done_.load(), total_.load()};
    }

private:
    job_runner* runner_;
    job_id id_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::chrono::milliseconds step_delay_;
    mutable std::mutex what_mutex_;
    std::string what_;
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_;
};

// Destroying a QThread that still runs ends the program, so the thread is waited for before one of
// these goes.
struct job_runner::running_job {
    job_id id = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<worker_control> control;
    flow::job_hold hold;
    std::function<void(flow::job_end)> then;
    bool wants_dialog = true;
    std::unique_ptr<QThread> thread;
};

job_runner::job_runner(flow::job_table& table, QObject* parent) : QObject(parent), table_(table)
{
}

job_runner::~job_runner()
{
    // Every flag is set before the first wait, so the jobs wind down side by side. It also frees a
    // worker in post_and_wait, whose step this blocked thread could not run.
    for (auto& job : jobs_) {
        *job->cancel = true;
    }
    for (auto& job : jobs_) {
        job->thread->wait();
    }
}

job_runner::job_id job_runner::start(flow::job job)
{
    // A job may bring a hold taken earlier; otherwise its targets are claimed here, before
    // anything is built. Ids count from 1, which leaves 0 to mean refused.
    auto hold = std::move(job.hold);
    if (!hold) {
        hold = table_.hold(std::move(job.targets));
        if (!hold) {
            return 0;
        }
    }
    auto running = std::make_unique<running_job>();
    running->id = ++last_id_;
    running->cancel = job.cancel;
    running->control = std::make_shared<worker_control>(*this, running->id, job, step_delay_);
    running->hold = std::move(*hold);
    running->then = std::move(job.then);
    running->wants_dialog = job.progress_dialog;
    running->thread.reset(QThread::create([control = running->control, work = std::move(job.work)] {
        if (work) {
            work(*control);
        }
    }));
    running->thread->setObjectName(QStringLiteral("job"));
    // Emitted on the worker as its last act, after every step it posted: heard here, in order.
    connect(running->thread.get(), &QThread::finished, this, [this, id = running->id] { end(id); });
    const auto id = running->id;
    running->thread->start();
    // The thread may already have posted steps or even ended, but those calls are queued to this
    // thread and cannot run before the job is listed.
    jobs_.push_back(std::move(running));
    emit started(id);
    return id;
}

job_runner::running_job* job_runner::find(job_id id) const
{
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->id == id; });
    return found == jobs_.end() ? nullptr : found->get();
}

bool job_runner::running(job_id id) const
{
    return find(id) != nullptr;
}

bool job_runner::cancel(job_id id)
{
    auto* job = find(id);
    if (job == nullptr) {
        return false;
    }
    *job->cancel = true;
    return true;
}

bool job_runner::cancel_all()
{
    for (auto& job : jobs_) {
        *job->cancel = true;
    }
    return !jobs_.empty();
}

std::optional<job_runner::progress> job_runner::progress_of(job_id id) const
{
    const auto* job = find(id);
    if (job == nullptr) {
        return std::nullopt;
    }
    return job->control->snapshot();
}

bool job_runner::wants_dialog(job_id id) const
{
    const auto* job = find(id);
    return job != nullptr && job->wants_dialog;
}

void job_runner::deliver(job_id id, const std::function<void()>& step)
{
    const auto* job = find(id);
    if (job != nullptr && !*job->cancel) {
        step();
    }
}

void job_runner::end(job_id id)
{
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->id == id; });
    if (found == jobs_.end()) {
        return;
    }
    // Off the list and with its hold released before any slot runs, the job no longer counts as
    // running, and `then` can start another on the same targets. The local pointer keeps `then`
    // alive even if it deletes the runner.
    const std::unique_ptr<running_job> job = std::move(*found);
    jobs_.erase(found);
    // The finished signal comes from the thread just before it ends, hence this wait before the
    // QThread is destroyed.
    job->thread->wait();
    job->hold.release();
    const bool cancelled = *job->cancel;
    // What follows may ask the user something, and the window that owns this runner may go meanwhile.
    const QPointer<job_runner> alive(this);
    emit work_ended(id);
    if (alive && job->then) {
        job->then({cancelled});
    }
    if (alive) {
        emit finished(id, cancelled);
    }
}
