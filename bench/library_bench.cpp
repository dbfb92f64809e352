// The library window over a folder of thousands of DPG files, as a user opens it.
//
//   velmux_library_bench <folder>
//
// Shows the window at its usual size (offscreen, or under Xvfb with QT_QPA_PLATFORM=xcb), opens the
// folder and, from that moment until the last row is in and a moment after, lets a 10 ms timer note
// every turn of the event loop. A click waits at most as long as the longest gap between two turns.
// Prints the scan's wall time, the rows shown, the longest gap, how many gaps were longer than 100 ms,
// and the process's peak resident memory (VmHWM), on one line that bench/library.sh reads.

#include "ui/frm_library.h"
#include "ui/library_model.h"
#include "ui/qt_dialog_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The high-water mark of this process's resident memory, in KiB, from /proc/self/status.
long peak_resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmux_library_bench <folder>\n");
        return 2;
    }
    QApplication application(argc, argv);
    qt_dialog_service dialogs;
    frm_library window(dialogs, {});
    window.show();
    application.processEvents();

    // What comes after the last row: the rows painted, the total and the free space shown.
    constexpr qint64 after_ms = 500;
    QElapsedTimer clock;
    qint64 last_turn = 0;
    qint64 longest = 0;
    int over_100 = 0;
    qint64 scan_ms = -1;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last_turn);
        over_100 += now - last_turn > 100 ? 1 : 0;
        last_turn = now;
        if (scan_ms >= 0 && now >= scan_ms + after_ms) {
            application.quit();
        }
    });
    QObject::connect(&window, &frm_library::scan_finished, [&] { scan_ms = clock.elapsed(); });
    clock.start();
    turns.start(10);
    window.open_folder(argv[1]);
    application.exec();
    std::printf("scan %.3f s, rows %d, longest gap %lld ms, gaps over 100 ms %d, peak %ld KiB\n",
                static_cast<double>(scan_ms) / 1000.0, window.model().rowCount(), static_cast<long long>(longest),
                over_100, peak_resident_kib());
    return 0;
}
