#pragma once

#include "io/file_io.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class QWidget;

// Runs long work on a thread of its own while the user-interface thread goes on serving every window,
// so that they repaint. When the work still runs after a moment, a progress dialog shows how far it
// has come and offers Cancel, which the work hears through its observer.
class progress_runner {
public:
    static constexpr std::chrono::milliseconds dialog_delay{500};

    void run(QWidget* parent, const QString& what, std::int64_t total,
             const std::function<void(const io::copy_observer&)>& work);

    // Asks running work to stop; false when none runs.
    bool cancel();
    bool running() const { return cancel_ != nullptr; }

    // Each report of progress waits this long first: tests slow a short copy down so that the dialog
    // shows and Cancel can be pressed.
    void set_step_delay(std::chrono::milliseconds delay) { step_delay_ = delay; }

private:
    std::atomic<bool>* cancel_ = nullptr;
    std::chrono::milliseconds step_delay_{0};
};
