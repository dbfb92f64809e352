#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "dpg/mod_dpg.h"
#include "preview/mplayer_play.h"
#include "ui/frm_busy.h"

#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include <filesystem>

class busy_window_test : public QObject {
    Q_OBJECT

private slots:
    void fixedToolWindowWithBarAtTopLeft();
    void progressCallsDriveWindow();
    void rebuildLeavesWindowHiddenAtLastStage();
};

void busy_window_test::fixedToolWindowWithBarAtTopLeft()
{
    frm_busy busy;
    auto* pb = busy.findChild<QProgressBar*>("pb");
    QVERIFY(pb != nullptr);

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

void busy_window_test::rebuildLeavesWindowHiddenAtLastStage()
{
    velmux_test::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "Cache");
    velmux_test::dpg_file_spec spec;
    spec.fields.audio_offset = 36;
    spec.fields.audio_size = 10;
    spec.fields.video_offset = 46;
    spec.fields.video_size = 20;
    spec.audio = velmux_test::pattern(10, 1);
    spec.video = velmux_test::pattern(20, 2);
    const auto path = dir.file("clip.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(spec));
    velmux_test::scripted_dialogs dialogs;
    dpg::mod_dpg module(dialogs);
    dpg::io_status failure;
    QCOMPARE(module.DPG_Open(path, failure), std::int16_t{0});
    module.DPG_Close();
    frm_busy window;
    int starts = 0;

    preview::Mplayer_Play(
        path, module, window,
        {QString::fromStdString(dir.path().string()), [&](const preview::player_command&) { ++starts; }});

    QVERIFY(!window.isVisible());
    QCOMPARE(window.windowTitle(), " Velmux 1.2 - Caching Audio Stream");
    QCOMPARE(window.findChild<QProgressBar*>("pb")->value(), 85);
    QCOMPARE(velmux_test::read_file(dir.file("Cache/cache.m1v")), spec.video);
    QCOMPARE(starts, 1);
}

QTEST_MAIN(busy_window_test)
#include "busy_window_test.moc"
