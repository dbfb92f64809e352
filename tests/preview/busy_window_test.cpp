/*
 * Checks the progress window on its own, as the view of a preview, and inside the main window
 * while a stream is being copied. The preview tests write a DPG file of known byte patterns, open
 * it in a module and let Mplayer_Play copy the streams into a Cache folder on a worker thread.
 * Their after_slice hook holds that worker until the user-interface thread has painted or closed a
 * window, so the order of events does not depend on the machine's speed. Results are read once
 * wait_idle() has returned.
 */
#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"
#include "threaded_dialogs.h"

#include "flow/mod_dpg.h"
#include "preview/mplayer_play.h"
#include "ui/frm_busy.h"
#include "ui/frm_main.h"

#include <QAction>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

// The windows here are real widgets, so the tests need the application object that QTEST_MAIN
// makes.
class busy_window_test : public QObject {
    Q_OBJECT

private slots:
    void fixedToolWindowWithBarAtTopLeft();
    void progressCallsDriveWindow();
    void rebuildLeavesWindowHiddenAtLastStage();
    void repaintsWhileStageCopies();
    void closingDuringCopyStopsPreview_data();
    void closingDuringCopyStopsPreview();
};

void busy_window_test::fixedToolWindowWithBarAtTopLeft()
{
    frm_busy busy;
    auto* pb = busy.findChild<QProgressBar*>("pb");
    QVERIFY(pb != nullptr);

    // The original program's own caption (leading space and version 1.2 included), and its bar one pixel
    // wider than the window.
    QCOMPARE(busy.windowTitle(), " Velmux 1.2 - Loading ...");
    QCOMPARE(busy.minimumSize(), QSize(256, 17));
    QCOMPARE(busy.maximumSize(), QSize(256, 17));
    QCOMPARE(busy.windowType(), Qt::Tool);
    QVERIFY(!busy.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!busy.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(pb->geometry(), QRect(0, 0, 257, 17));
    QCOMPARE(pb->minimum(), 0);
    QCOMPARE(pb->maximum(), 100);
    QCOMPARE(busy.geometry().center(), busy.screen()->availableGeometry().center());
}

void busy_window_test::progressCallsDriveWindow()
{
    frm_busy window;
    // The calls go through the interface the preview knows, while the results are read from the
    // widget and its bar, so an override that did not reach the widget would show.
    preview::progress_view& busy = window;
    auto* pb = window.findChild<QProgressBar*>("pb");

    busy.show();
    QVERIFY(window.isVisible());
    busy.set_caption(" Velmux 1.2 - Demuxing Video Stream");
    busy.set_value(25);
    busy.repaint();
    QCOMPARE(window.windowTitle(), " Velmux 1.2 - Demuxing Video Stream");
    QCOMPARE(pb->value(), 25);
    busy.hide();
    QVERIFY(!window.isVisible());
}

// Hiding the window resets nothing: after the preview it still carries the caption and the value
// of the last stage, which is how this test sees that the last stage was reached.
void busy_window_test::rebuildLeavesWindowHiddenAtLastStage()
{
    velmux_test::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "Cache");
    velmux_test::dpg_file_contents recipe;
    // The streams lie back to back behind the header: audio from 36 to 46, video from 46 to 66.
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 10;
    recipe.fields.video_offset = 46;
    recipe.fields.video_size = 20;
    recipe.audio = velmux_test::pattern(10, 1);
    recipe.video = velmux_test::pattern(20, 2);
    const auto path = dir.file("clip.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    velmux_test::threaded_dialogs dialogs;
    flow::mod_dpg module(dialogs);
    io::io_status failure;
    QCOMPARE(module.DPG_Open(path, failure), std::int16_t{0});
    // The header that DPG_Open read stays in the module; the preview opens the file again by its
    // path.
    module.DPG_Close();
    frm_busy window;
    int starts = 0;

    preview::Mplayer_Play(
        path, module, window,
        {QString::fromStdString(dir.path().string()), [&](const preview::player_command&) { ++starts; }});
    // The copy runs on a worker, so nothing below may be read before this wait is over.
    QVERIFY(dialogs.wait_idle());

    QVERIFY(!window.isVisible());
    QCOMPARE(window.windowTitle(), " Velmux 1.2 - Caching Audio Stream");
    QCOMPARE(window.findChild<QProgressBar*>("pb")->value(), 85);
    QCOMPARE(velmux_test::read_file(dir.file("Cache/cache.m1v")), recipe.video);
    QCOMPARE(starts, 1);
}

namespace {

// Counts the paint events a widget gets.
class paint_counter : public QObject {
public:
    // Atomic because the user-interface thread counts here while the worker reads the count
    // between slices.
    std::atomic<int> paints{0};
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // The base class filters nothing, so the paint event still reaches the window.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Each slice of the copy waits until the progress window has been painted once more, which it could
// not be if the copy held the user-interface thread.
void busy_window_test::repaintsWhileStageCopies()
{
    velmux_test::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "Cache");
    velmux_test::dpg_file_contents recipe;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 128 * 1024;
    recipe.fields.video_offset = 36 + 128 * 1024;
    recipe.fields.video_size = 256 * 1024;
    recipe.audio = velmux_test::pattern(128 * 1024, 1);
    recipe.video = velmux_test::pattern(256 * 1024, 2);
    const auto path = dir.file("clip.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    velmux_test::threaded_dialogs dialogs;
    flow::mod_dpg module(dialogs);
    io::io_status failure;
    QCOMPARE(module.DPG_Open(path, failure), std::int16_t{0});
    module.DPG_Close();
    frm_busy window;
    paint_counter counter;
    window.installEventFilter(&counter);
    QTimer ask_for_paint;
    // Asks for a repaint about once a millisecond. Without it the window would be painted mainly
    // when a stage changes, and a slice in the middle of a stage could wait in vain.
    connect(&ask_for_paint, &QTimer::timeout, &window, [&] { window.update(); });
    ask_for_paint.start(1);
    int slices = 0;
    int painted_during = 0;
    QStringList captions;
    preview::player_environment environment{QString::fromStdString(dir.path().string()),
                                            [](const preview::player_command&) {}};
    environment.slice_bytes = 64 * 1024;
    environment.after_slice = [&] {
        ++slices;
        // The count is taken before the wait, so a paint that came earlier does not pass for one
        // during it. After 2000 waits of 5 ms, about 10 s, the hook gives up: a blocked window
        // then fails the comparison below rather than hanging the test.
        const int seen = counter.paints;
        for (int wait = 0; wait < 2000 && counter.paints == seen; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (counter.paints != seen) {
            ++painted_during;
        }
    };

    preview::Mplayer_Play(path, module, window, environment);
    QVERIFY(dialogs.wait_idle());
    ask_for_paint.stop();

    // Slices of 64 KiB cut the 128 KiB of audio into 2 and the 256 KiB of video into 4.
    QCOMPARE(slices, 2 + 4);
    QCOMPARE(painted_during, slices);
    QVERIFY(!window.isVisible());
    QCOMPARE(velmux_test::read_file(dir.file("Cache/cache.m1v")), recipe.video);
}

void busy_window_test::closingDuringCopyStopsPreview_data()
{
    QTest::addColumn<bool>("main_window"); // the main window's close box, else the progress window's
    QTest::newRow("main window's close box") << true;
    QTest::newRow("progress window's close box") << false;
}

// Closing while a stream copies ends the preview: no cache file, partial or whole, no player, no
// message, and the main window enabled again.
void busy_window_test::closingDuringCopyStopsPreview()
{
    QFETCH(bool, main_window);
    velmux_test::temp_dir dir;
    const auto cache = dir.path() / "Cache";
    std::filesystem::create_directory(cache);
    // A player the preview finds; it is never started here.
    velmux_test::write_file(dir.file("mplayer"), velmux_test::bytes{'#', '!'});
    std::filesystem::permissions(dir.path() / "mplayer", std::filesystem::perms::owner_all);
    velmux_test::dpg_file_contents recipe;
    recipe.fields.fps = 15 * 256;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 256 * 1024;
    recipe.fields.video_offset = 36 + 256 * 1024;
    recipe.fields.video_size = 1024 * 1024;
    recipe.audio = velmux_test::pattern(256 * 1024, 1);
    recipe.video = velmux_test::pattern(1024 * 1024, 2);
    const auto path = dir.file("clip.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    velmux_test::threaded_dialogs dialogs;
    flow::mod_dpg module(dialogs);
    QCOMPARE(velmux_test::open_as_main_window_does(module, dialogs, path), std::int16_t{0});
    frm_main window(module);
    bool ended = false;
    // Takes the place of ending the program, so the test can go on and see whether the end was
    // asked for.
    window.set_end_program([&] { ended = true; });
    int starts = 0;
    std::atomic<int> slices{0};
    // The copy waits after its second slice until the window has been closed, however loaded the
    // machine: the close always comes in the middle of the copy.
    std::promise<void> closing;
    auto window_closed = closing.get_future();
    preview::player_environment environment{QString::fromStdString(dir.path().string()),
                                            [&](const preview::player_command&) { ++starts; }};
    environment.slice_bytes = 64 * 1024;
    environment.after_slice = [&] {
        // Runs on the worker. The limit of 60 s lets the copy go on if no close ever comes, so the
        // test fails at its checks and does not hang.
        if (++slices == 2) {
            window_closed.wait_for(std::chrono::seconds(60));
        }
    };
    window.set_player_environment(environment);
    window.show();
    bool closed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        // The timer goes on firing after the close, and a promise accepts one value only, so
        // closed lets this branch run once.
        if (slices >= 2 && !closed) {
            closed = true;
            if (main_window) {
                window.close();
            } else {
                window.findChild<frm_busy*>()->close();
            }
            closing.set_value();
        }
    });
    watch.start(1);

    // Starts the preview through the menu, as the user would, so the main window supplies its own
    // progress window.
    window.findChild<QAction*>("mnu_plugins_mplayer")->trigger();
    QVERIFY(dialogs.wait_idle());
    watch.stop();

    QVERIFY(closed);
    // A whole copy takes 16 slices for 1 MiB of video and 4 for 256 KiB of audio; fewer show that
    // the stop cut it short.
    QVERIFY(slices < 16 + 4);
    // The close box waits for the stopped preview, then ends the program.
    QTRY_COMPARE(ended, main_window);
    QCOMPARE(starts, 0);
    QVERIFY(dialogs.messages.empty());
    QVERIFY(!std::filesystem::exists(cache / "cache.m1v"));
    QVERIFY(!std::filesystem::exists(cache / "cache.m2a"));
    QVERIFY(!std::filesystem::exists(cache / "cache.stamp"));
    QVERIFY(!window.findChild<frm_busy*>()->isVisible());
    QVERIFY(dialogs.main_window_enabled);
    QCOMPARE(module.CurrentDpg.PreviewCached, std::int16_t{0});
}

QTEST_MAIN(busy_window_test)
#include "busy_window_test.moc"
