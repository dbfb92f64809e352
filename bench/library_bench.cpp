// The library window over a folder of thousands of DPG files, as a user opens it, and as thousands of
// files appear in the folder it shows.
//
//   velmux_library_bench <folder>
//   velmux_library_bench --appear <files> <folder>
//
// Shows the window at its usual size (offscreen, or under Xvfb with QT_QPA_PLATFORM=xcb) and lets a
// 10 ms timer note every turn of the event loop: a click waits at most as long as the longest gap
// between two turns. The first form opens the folder and measures from then until every row has the
// full check's health and a moment after; it prints the scan's wall time (every row in), the time until
// the last row had its full health, the rows shown and how many of them were checked whole, the
// longest gap, how many gaps were longer than 100 ms, and the process's peak resident memory (VmHWM),
// on one line that bench/library.sh reads. The second opens the empty `folder`, then copies every file
// of `files` into it from a thread of its own, as a file manager would, and measures from the first
// copy until every row is in with its full health and a moment after; then removes them all and
// measures until every row is gone; it prints one line for each.

#include "ui/frm_library.h"
#include "ui/library_model.h"
#include "ui/qt_dialog_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Notes the gaps between turns of the event loop from start() until the window shows `rows` rows and
// a moment has passed, then ends the event loop.
class gap_watch {
public:
    gap_watch(QApplication& application, const frm_library& window) : application_(application), window_(window)
    {
        turns_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&turns_, &QTimer::timeout, [this] { turn(); });
    }

    void start(int rows)
    {
        rows_ = rows;
        done_ms_ = -1;
        longest_ = 0;
        over_100_ = 0;
        clock_.start();
        last_turn_ = 0;
        turns_.start(10);
    }

    void print(const char* what) const
    {
        std::printf("%s: rows %d in %.3f s, longest gap %lld ms, gaps over 100 ms %d\n", what,
                    window_.model().rowCount(), static_cast<double>(done_ms_) / 1000.0,
                    static_cast<long long>(longest_), over_100_);
    }

private:
    static constexpr qint64 after_ms = 500;

    void turn()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_turn_);
        over_100_ += now - last_turn_ > 100 ? 1 : 0;
        last_turn_ = now;
        if (done_ms_ < 0 && window_.model().rowCount() == rows_ && !window_.refreshing() && !window_.checking()) {
            done_ms_ = now;
        }
        if (done_ms_ >= 0 && now >= done_ms_ + after_ms) {
            turns_.stop();
            application_.quit();
        }
    }

    QApplication& application_;
    const frm_library& window_;
    QTimer turns_;
    QElapsedTimer clock_;
    int rows_ = 0;
    qint64 last_turn_ = 0;
    qint64 longest_ = 0;
    int over_100_ = 0;
    qint64 done_ms_ = -1;
};

int appear(QApplication& application, const std::string& files, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(files)) {
        sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    fs::remove_all(folder);
    fs::create_directory(folder);
    qt_dialog_service dialogs;
    frm_library window(dialogs, {});
    window.show();
    bool listed = false;
    QObject::connect(&window, &frm_library::scan_finished, [&] { listed = true; });
    window.open_folder(folder);
    while (!listed) {
        application.processEvents(QEventLoop::WaitForMoreEvents);
    }

    gap_watch watch(application, window);
    watch.start(static_cast<int>(sources.size()));
    std::thread copying([&] {
        for (const auto& source : sources) {
            fs::copy_file(source, fs::path(folder) / source.filename());
        }
    });
    application.exec();
    copying.join();
    watch.print("appear");

    watch.start(0);
    std::thread removing([&] {
        for (const auto& source : sources) {
            fs::remove(fs::path(folder) / source.filename());
        }
    });
    application.exec();
    removing.join();
    watch.print("remove");
    std::printf("peak %ld KiB\n", peak_resident_kib());
    return 0;
}

int main(int argc, char** argv)
{
    const bool appearing = argc == 4 && std::string(argv[1]) == "--appear";
    if (argc != 2 && !appearing) {
        std::fprintf(stderr, "usage: velmux_library_bench <folder> | --appear <files> <folder>\n");
        return 2;
    }
    QApplication application(argc, argv);
    if (appearing) {
        return appear(application, argv[2], argv[3]);
    }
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
    qint64 health_ms = -1;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last_turn);
        over_100 += now - last_turn > 100 ? 1 : 0;
        last_turn = now;
        if (health_ms >= 0 && now >= health_ms + after_ms) {
            application.quit();
        }
    });
    QObject::connect(&window, &frm_library::scan_finished, [&] { scan_ms = clock.elapsed(); });
    QObject::connect(&window, &frm_library::check_finished, [&] { health_ms = clock.elapsed(); });
    clock.start();
    turns.start(10);
    window.open_folder(argv[1]);
    application.exec();
    const auto& rows = window.model().rows();
    const auto checked = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.checked; });
    std::printf("scan %.3f s, full health %.3f s, rows %d, checked %lld, longest gap %lld ms, gaps over 100 ms %d, "
                "peak %ld KiB\n",
                static_cast<double>(scan_ms) / 1000.0, static_cast<double>(health_ms) / 1000.0,
                window.model().rowCount(), static_cast<long long>(checked), static_cast<long long>(longest), over_100,
                peak_resident_kib());
    return 0;
}
