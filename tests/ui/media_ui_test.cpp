#include "menu_dialogs.h"
#include "shared_clips.h"

#include "media/check_json.h"
#include "flow/remux_flow.h"
#include "ui/frm_check.h"

#include <QPlainTextEdit>
#include <QtTest>

#include <nlohmann/json.hpp>

// Plug-ins > Remux and Plug-ins > Check File through the main window's menus, with the program's own
// dialogs, on clips that Debian's ffmpeg encodes.
namespace {

using namespace menu_test;
using velmux_test::bytes;

// The DPG file of a shared clip; `repeats` copies of each stream make a file that takes a while.
bytes clip_file(const std::string& name, int repeats = 1)
{
    const auto& c = media_test::shared_clip(name);
    auto repeated = c;
    for (int i = 1; i < repeats; ++i) {
        repeated.video.insert(repeated.video.end(), c.video.begin(), c.video.end());
        repeated.audio.insert(repeated.audio.end(), c.audio.begin(), c.audio.end());
    }
    return velmux_test::build_dpg(media_test::dpg_spec(repeated));
}

QStringList codecs(const std::string& path)
{
    const auto probed =
        media_test::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    return QString::fromStdString(probed.output).split('\n', Qt::SkipEmptyParts);
}

const QString remux_box = "box: Remux";
const QString error_box = "box: I\\O Error ";

} // namespace

class media_ui_test : public QObject {
    Q_OBJECT

private slots:
    void remuxProposesTheTitleAndWritesWhatFfprobeReads();
    void remuxAsksBeforeReplacingAndRefusesMpegAt15Fps_data();
    void remuxAsksBeforeReplacingAndRefusesMpegAt15Fps();
    void cancelledRemuxLeavesNothing();
    void cancelledCheckShowsNoReport();
    void checkShowsTheFindingsAndSavesTheirJson();
};

void media_ui_test::remuxProposesTheTitleAndWritesWhatFfprobeReads()
{
    program p;
    p.open(clip_file("fps12_5_stereo"));
    p.script.choose(p.path("movie.mkv"));
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_remux"); });
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie.mkv (window disabled)", remux_box + " (window enabled)"}));
    QVERIFY2(p.script.box_texts.back().contains(p.path("movie.mkv")), qPrintable(p.script.box_texts.back()));
    QCOMPARE(codecs(p.dir.file("movie.mkv")), QStringList({"mpeg1video", "mp2"}));
    QVERIFY(p.window.isEnabled());
}

void media_ui_test::remuxAsksBeforeReplacingAndRefusesMpegAt15Fps_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("told"); // pieces of the last message
    QTest::newRow("overwrite declined") << "old.mkv" << true
                                        << QStringList({"save:movie.mkv (window disabled)",
                                                        "box: Overwrite ? (window disabled)"})
                                        << QStringList();
    QTest::newRow("mpg at 15 fps") << "movie.mpg" << false
                                   << QStringList({"save:movie.mkv (window disabled)", error_box + " (window enabled)"})
                                   << QStringList({"plays it at 15 FPS", "frame rate code", "Matroska (.mkv)"});
}

void media_ui_test::remuxAsksBeforeReplacingAndRefusesMpegAt15Fps()
{
    QFETCH(QString, output);
    QFETCH(bool, existing);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, told);
    program p;
    p.open(clip_file("fps15_mono"));
    const bytes old = velmux_test::pattern(300, 0x99);
    if (existing) {
        velmux_test::write_file(p.dir.file(output.toStdString()), old);
        p.script.choose(p.path(output.toStdString()));
        p.script.press(QMessageBox::No);
    } else {
        p.script.choose(p.path(output.toStdString()));
    }
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_remux"); });
    QCOMPARE(sightings(p.script.seen), seen);
    for (const auto& piece : told) {
        QVERIFY2(p.script.box_texts.back().contains(piece), qPrintable(p.script.box_texts.back()));
    }
    std::vector<std::string> entries{"movie.dpg"};
    if (existing) {
        QCOMPARE(velmux_test::read_file(p.dir.file(output.toStdString())), old);
        entries.push_back(output.toStdString());
    }
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), entries);
    QVERIFY(p.window.isEnabled());
}

void media_ui_test::cancelledRemuxLeavesNothing()
{
    program p;
    // Some 8 MiB: the remux reports every MiB, each report slowed down, so the progress dialog shows.
    p.open(clip_file("fps15_mono", 250));
    QVERIFY(p.content.size() > (std::size_t{6} << 20));
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    p.script.choose(p.path("movie.mkv"));
    progress_watch watch;
    bool window_enabled_during_remux = true;
    watch.act = [&](QProgressDialog* dialog) {
        window_enabled_during_remux = p.window.isEnabled();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    };
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_remux"); });

    QVERIFY2(watch.label.startsWith("Remux\n"), qPrintable(watch.label));
    QVERIFY(!window_enabled_during_remux);
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie.mkv (window disabled)"}));
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), std::vector<std::string>{"movie.dpg"});
    QVERIFY(p.window.isEnabled());
}

void media_ui_test::cancelledCheckShowsNoReport()
{
    program p;
    p.open(clip_file("fps15_mono", 250));
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    progress_watch watch;
    bool window_enabled_during_check = true;
    watch.act = [&](QProgressDialog* dialog) {
        window_enabled_during_check = p.window.isEnabled();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    };
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_check"); });

    QVERIFY2(watch.label.startsWith("Check File\n"), qPrintable(watch.label));
    QVERIFY(!window_enabled_during_check);
    QVERIFY(p.window.findChild<frm_check*>() == nullptr);
    QVERIFY(p.window.isEnabled());
}

void media_ui_test::checkShowsTheFindingsAndSavesTheirJson()
{
    program p;
    p.open(clip_file("long_audio"));
    p.trigger("mnu_plugins", "mnu_plugins_check");
    auto* report_window = p.window.findChild<frm_check*>();
    QVERIFY(report_window);
    QVERIFY(report_window->isVisible());
    QCOMPARE(report_window->windowTitle(), QString("Check - movie.dpg"));
    const auto& report = report_window->report();
    QCOMPARE(report.path, p.dir.file("movie.dpg"));
    QVERIFY(!report.findings.empty());

    auto* text = report_window->findChild<QPlainTextEdit*>("report");
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    bool drift_shown = false;
    for (const auto& finding : report.findings) {
        const auto line =
            QString::fromStdString(std::string(media::severity_name(finding.level)) + "\t" + finding.code);
        QVERIFY2(text->toPlainText().contains(line), qPrintable(line));
        drift_shown = drift_shown || finding.code.find("drift") != std::string::npos;
    }
    QVERIFY(drift_shown);

    p.script.choose(p.path("report.json"));
    p.script.run([&] { QTest::mouseClick(report_window->findChild<QPushButton*>("cmd_save"), Qt::LeftButton); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_Check.json (window enabled)"}));
    const auto saved = velmux_test::read_file(p.dir.file("report.json"));
    QCOMPARE(nlohmann::json::parse(saved.begin(), saved.end()), nlohmann::json::parse(media::check_to_json({report})));

    QTest::mouseClick(report_window->findChild<QPushButton*>("cmd_close"), Qt::LeftButton);
    QTRY_VERIFY(p.window.findChild<frm_check*>() == nullptr);
}

QTEST_MAIN(media_ui_test)
#include "media_ui_test.moc"
