// The job runner on the offscreen platform: the work on a thread of its own while the interface
// thread goes on turning, its steps and end handed back in order, Cancel, what may not run at once,
// and the progress dialog after half a second.

#include "ui/job_progress.h"
#include "ui/job_runner.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using flow::job_target;

// Waits on the worker until `done` holds; false when the test's patience ran out first.
template <typename Condition> bool wait_on_worker(Condition done)
{
    for (int wait = 0; wait < 4000; ++wait) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

class job_runner_test : public QObject {
    Q_OBJECT

private slots:
    // The work waits until the interface thread's timer has fired twice, which it could not if the work
    // held that thread; its steps come before its end, in order, and the end before `finished`.
    void workRunsBesideTheInterfaceThread()
    {
        flow::job_table table;
        job_runner runner(table);
        std::atomic<int> ticks{0};
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        QStringList seen;
        std::atomic<bool> saw_ticks{false};
        std::atomic<bool> off_interface_thread{false};
        const auto* interface_thread = QThread::currentThread();
        flow::job job;
        job.work = [&](flow::job_control& control) {
            off_interface_thread = QThread::currentThread() != interface_thread;
            const int before = ticks;
            saw_ticks = wait_on_worker([&] { return ticks >= before + 2; });
            control.post([&] { seen << "step 1"; });
            control.post([&] { seen << "step 2"; });
        };
        job.then = [&](flow::job_end end) { seen << (end.cancelled ? "end, cancelled" : "end"); };
        QSignalSpy finished(&runner, &job_runner::finished);
        connect(&runner, &job_runner::finished, [&] { seen << "finished"; });
        const auto id = runner.start(std::move(job));
        QVERIFY(id != 0);
        QVERIFY(runner.running(id));
        QVERIFY(finished.wait(20000));
        QVERIFY(off_interface_thread);
        QVERIFY(saw_ticks);
        QCOMPARE(seen, (QStringList{"step 1", "step 2", "end", "finished"}));
        QVERIFY(!runner.running());
    }

    // Once cancelled, a job's steps are dropped; its end still comes, and says so.
    void aCancelledJobHandsOverNothingMore()
    {
        flow::job_table table;
        job_runner runner(table);
        QStringList seen;
        std::atomic<bool> first_seen{false};
        std::atomic<bool> progress_refused{false};
        flow::job job;
        const auto cancel = job.cancel;
        job.work = [&](flow::job_control& control) {
            control.post([&] {
                seen << "before";
                first_seen = true;
            });
            wait_on_worker([&] { return control.cancelled(); });
            control.post([&] { seen << "after"; });
            progress_refused = !control.progress(1, 2);
        };
        job.then = [&](flow::job_end end) { seen << (end.cancelled ? "cancelled" : "ended"); };
        const auto id = runner.start(std::move(job));
        QTRY_VERIFY(first_seen);
        QVERIFY(runner.cancel(id));
        QTRY_VERIFY(!runner.running());
        QCOMPARE(seen, (QStringList{"before", "cancelled"}));
        QVERIFY(*cancel);
        QVERIFY(progress_refused);
    }

    // Two jobs on the same file do not run at once, whichever runner starts them; one on another file
    // does. Once the first has ended, the file is free.
    void aJobOnAFileInUseIsRefused()
    {
        flow::job_table table;
        job_runner runner(table);
        job_runner other(table);
        std::atomic<bool> go{false};
        const auto holding = [&](const char* path) {
            flow::job job;
            job.targets = {job_target::file(path)};
            job.work = [&](flow::job_control&) { wait_on_worker([&] { return go.load(); }); };
            return job;
        };
        QVERIFY(runner.start(holding("/m/a.dpg")) != 0);
        QCOMPARE(other.start(holding("/m/a.dpg")), job_runner::job_id{0});
        QCOMPARE(runner.start(holding("/m/a.dpg")), job_runner::job_id{0});
        QVERIFY(other.start(holding("/m/b.dpg")) != 0);
        QVERIFY(table.in_use({job_target::folder("/m")}));
        go = true;
        QTRY_VERIFY(!runner.running() && !other.running());
        QVERIFY(!table.in_use({job_target::folder("/m")}));
        go = false;
        QVERIFY(other.start(holding("/m/a.dpg")) != 0);
        go = true;
        QTRY_VERIFY(!other.running());
    }

    // A runner that goes while its job runs cancels it and waits for the work; no end runs, and the
    // job's files are free again.
    void aRunnerGoneStopsItsJobs()
    {
        flow::job_table table;
        auto runner = std::make_unique<job_runner>(table);
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        bool ended = false;
        flow::job job;
        job.targets = {job_target::file("/m/a.dpg")};
        job.work = [&](flow::job_control& control) {
            started = true;
            wait_on_worker([&] { return control.cancelled(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            returned = true;
        };
        job.then = [&](flow::job_end) { ended = true; };
        runner->start(std::move(job));
        QTRY_VERIFY(started);
        runner.reset();
        QVERIFY(returned);
        // Whatever the worker had handed over is dropped with the runner.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!ended);
        QVERIFY(!table.in_use({job_target::file("/m/a.dpg")}));
    }

    // What the worker must see shown before it goes on has been shown when the call returns.
    void aStepWaitedForHasRunWhenTheWorkGoesOn()
    {
        flow::job_table table;
        job_runner runner(table);
        std::atomic<int> shown{0};
        std::atomic<bool> in_order{true};
        flow::job job;
        job.work = [&](flow::job_control& control) {
            for (int stage = 1; stage <= 3; ++stage) {
                control.post_and_wait([&shown, stage] { shown = stage; });
                in_order = in_order && shown == stage;
            }
        };
        runner.start(std::move(job));
        QTRY_VERIFY(!runner.running());
        QVERIFY(in_order);
        QCOMPARE(shown.load(), 3);
    }

    // A job that outlasts half a second shows its dialog, with what it does and how far it has come;
    // its Cancel stops the job.
    void progressDialogAfterAMomentWithCancel()
    {
        flow::job_table table;
        job_runner runner(table);
        job_progress progress(runner, [](job_runner::job_id) { return nullptr; });
        const auto dialog = [] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* found = qobject_cast<QProgressDialog*>(widget);
                if (found != nullptr && found->isVisible()) {
                    return found;
                }
            }
            return static_cast<QProgressDialog*>(nullptr);
        };

        flow::job slow;
        slow.what = "Audio Stream";
        slow.total = 8192;
        bool cancelled = false;
        slow.work = [](flow::job_control& control) {
            control.progress(4096, 8192);
            wait_on_worker([&] { return control.cancelled(); });
        };
        slow.then = [&](flow::job_end end) { cancelled = end.cancelled; };
        runner.start(std::move(slow));
        QVERIFY(dialog() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dialog() != nullptr, 10000);
        QTRY_COMPARE(dialog()->labelText(), QStringLiteral("Audio Stream\n4096 of 8192 bytes"));
        QCOMPARE(dialog()->value(), 500);
        QTest::mouseClick(dialog()->findChild<QPushButton*>(), Qt::LeftButton);
        QTRY_VERIFY(!runner.running());
        QVERIFY(cancelled);
        QTRY_VERIFY(dialog() == nullptr);
    }
};

QTEST_MAIN(job_runner_test)
#include "job_runner_test.moc"
