#pragma once

#include "scripted_dialogs.h"

#include "ui/job_runner.h"

#include <QTest>

#include <chrono>

// A scripted dialog service whose jobs run as the program runs them: on worker threads, their steps
// and ends handed back through the event loop. For tests of what happens while a job runs; a test
// waits for the job's end with wait_idle.
namespace velmux_test {

class threaded_dialogs : public scripted_dialogs {
public:
    job_runner runner{jobs()};

    bool run_with_progress(flow::job work) override
    {
        ++jobs_run;
        return runner.start(std::move(work)) != 0;
    }
    bool cancel_running_work() override { return runner.cancel_all(); }

    // Serves events until no job runs; false when one still runs after `timeout`.
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return QTest::qWaitFor([this] { return !runner.running(); }, static_cast<int>(timeout.count()));
    }
};

} // namespace velmux_test
