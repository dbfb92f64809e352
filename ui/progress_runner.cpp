/*
 * The work runs on a worker thread while the calling thread stays inside run() in a nested event
 * loop, so its windows keep being served. The two sides share two atomics: the worker stores its
 * progress and reads the cancel flag, and a timer on the calling thread reads the progress into
 * the dialog. The worker's last act is to end the loop.
 */
#include "progress_runner.h"

#include "qt_text.h"

#include "flow/window_texts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

// The bar counts in thousandths, since a QProgressDialog counts in int and streams reach 2 GiB.
constexpr int bar_steps = 1000;

int bar_value(std::int64_t done, std::int64_t total)
{
    // An unknown or empty total shows a full bar, and progress beyond the total is capped. The
    // product is taken in 64 bits, as 2 GiB times 1000 does not fit in 32.
    return total <= 0 ? bar_steps : static_cast<int>(std::min<std::int64_t>(done, total) * bar_steps / total);
}

} // namespace

void progress_runner::run(QWidget* parent, const QString& what, std::int64_t total,
                          const std::function<void(const io::copy_observer&)>& work)
{
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> done{0};
    // This points at a local, so it must be cleared before run() returns; until then it is also
    // what running() tests.
    cancel_ = &cancelled;
    const auto delay = step_delay_;

    QEventLoop loop;
    std::thread worker([&] {
        work([&](std::int64_t now, std::int64_t) {
            if (delay.count() > 0) {
                std::this_thread::sleep_for(delay);
            }
            done = now;
            // False asks the work to stop; run() still waits until the work has returned.
            return !cancelled.load();
        });
        // Queued, because the loop belongs to the other thread. Work that ends before exec() is
        // reached still stops it, since the call waits in the event queue.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> dialog;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog && clock.elapsed() >= dialog_delay.count()) {
            dialog = std::make_unique<QProgressDialog>(parent);
            dialog->setObjectName(QStringLiteral("progress"));
            dialog->setWindowTitle(from_utf8(flow::text::program_title));
            dialog->setRange(0, bar_steps);
            dialog->setMinimumDuration(0);
            // Otherwise the dialog would reset and hide itself on reaching the maximum, even with
            // work still running.
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, [&] { cancelled = true; });
            dialog->show();
        }
        if (dialog) {
            const auto now = done.load();
            dialog->setLabelText(from_utf8(flow::text::progress_label(to_utf8(what), now, total))
                                     .replace(QLatin1String("\r\n"), QLatin1String("\n")));
            dialog->setValue(bar_value(now, total));
        }
    });
    poll.start(50);
    loop.exec();
    // The worker refers to locals of this function, so it must have ended before they go.
    worker.join();
    cancel_ = nullptr;
}

bool progress_runner::cancel()
{
    if (cancel_ == nullptr) {
        return false;
    }
    *cancel_ = true;
    return true;
}
