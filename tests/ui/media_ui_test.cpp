/*
 * Checks what a user gets from writing a DPG file's streams to another container and from
 * inspecting that file. Each test builds its own program, opens a DPG file made from a shared
 * clip, queues the answers for the dialogs to come and only then triggers the menu entry inside
 * script.run(), because the dialogs come up during that call. Afterwards it compares the dialogs
 * seen with what is left: the folder's entries, ffprobe's reading, or the report window's table
 * and map. The two cancel tests also enlarge the file and slow the progress steps, which leaves
 * time to press the button.
 */
#include "menu_dialogs.h"
#include "shared_clips.h"

#include "flow/remux_flow.h"
#include "streams/check_json.h"
#include "ui/frm_check.h"
#include "ui/stream_map.h"

#include <QTableView>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>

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
    // The copy already holds the clip once, so 250 repeats append 249 times. The source is the
    // untouched clip `c`, since a vector must not insert a range of itself.
    for (int i = 1; i < repeats; ++i) {
        repeated.video.insert(repeated.video.end(), c.video.begin(), c.video.end());
        repeated.audio.insert(repeated.audio.end(), c.audio.begin(), c.audio.end());
    }
    return velmux_test::build_dpg(media_test::dpg_recipe(repeated));
}

// Lists a file's codec names in stream order. ffprobe's `p=0` leaves out the section name, which
// gives one bare name per line, and skipping empty parts drops the piece after the last newline.
QStringList codecs(const std::string& path)
{
    const auto probed =
        media_test::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    return QString::fromStdString(probed.output).split('\n', Qt::SkipEmptyParts);
}

const QString remux_box = "box: Remux";

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in `_data` fills the table
// for the test it is named after. No test relies on another having run.
class media_ui_test : public QObject {
    Q_OBJECT

private slots:
    void remuxProposesTheTitleAndWritesWhatFfprobeReads();
    void remuxAsksBeforeReplacingAndNotesAnUnofficialMpegRate_data();
    void remuxAsksBeforeReplacingAndNotesAnUnofficialMpegRate();
    void cancelledRemuxLeavesNothing();
    void cancelledCheckShowsNoReport();
    void checkShowsTheFindingsAndSavesTheirJson();
    void checkOfABrokenFileShowsItsErrorsFirstAndOnTheMap();
};

void media_ui_test::remuxProposesTheTitleAndWritesWhatFfprobeReads()
{
    program p;
    p.open(clip_file("fps12_5_stereo"));
    p.script.choose(p.path("movie.mkv"));
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_remux"); });
    // The window is disabled while the save dialog asks, yet must be enabled again by the time the
    // closing message appears.
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie.mkv (window disabled)", remux_box + " (window enabled)"}));
    // A failed QCOMPARE leaves the test, so back() is reached only after the closing box was seen.
    QVERIFY2(p.script.box_texts.back().contains(p.path("movie.mkv")), qPrintable(p.script.box_texts.back()));
    QCOMPARE(codecs(p.dir.file("movie.mkv")), QStringList({"mpeg1video", "mp2"}));
    QVERIFY(p.window.isEnabled());
}

// Both rows expect the proposal movie.mkv although other names are chosen: the sighting holds the
// name offered, not the answer. Column names and types must match the QFETCH lines of the test.
void media_ui_test::remuxAsksBeforeReplacingAndNotesAnUnofficialMpegRate_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("told"); // pieces of the last message
    QTest::addColumn<bool>("written");
    QTest::newRow("overwrite declined") << "old.mkv" << true
                                        << QStringList({"save:movie.mkv (window disabled)",
                                                        "box: Overwrite ? (window disabled)"})
                                        << QStringList() << false;
    // 15 fps has only the unofficial code 13: written, and the closing message says so.
    QTest::newRow("mpg at 15 fps") << "movie.mpg" << false
                                   << QStringList({"save:movie.mkv (window disabled)", remux_box + " (window enabled)"})
                                   << QStringList({"movie.mpg", "frame rate code 13 (15 FPS)", "may not know"}) << true;
}

void media_ui_test::remuxAsksBeforeReplacingAndNotesAnUnofficialMpegRate()
{
    QFETCH(QString, output);
    QFETCH(bool, existing);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, told);
    QFETCH(bool, written);
    program p;
    p.open(clip_file("fps15_mono"));
    // Known content for the file already in place, so that a declined overwrite can be shown to
    // have left each of its 300 bytes alone.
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
    // For the declined overwrite `told` is empty, so the loop never looks at the last message.
    for (const auto& piece : told) {
        QVERIFY2(p.script.box_texts.back().contains(piece), qPrintable(p.script.box_texts.back()));
    }
    std::vector<std::string> entries{"movie.dpg"};
    if (existing) {
        QCOMPARE(velmux_test::read_file(p.dir.file(output.toStdString())), old);
    }
    // The whole folder is compared, so a leftover partial file fails the test too. The expected
    // names are sorted for this: movie.dpg comes before both movie.mpg and old.mkv.
    if (existing || written) {
        entries.push_back(output.toStdString());
        std::sort(entries.begin(), entries.end());
    }
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), entries);
    QVERIFY(p.window.isEnabled());
}

void media_ui_test::cancelledRemuxLeavesNothing()
{
    program p;
    // Some 8 MiB: the remux reports every MiB, each report slowed down, so the progress dialog shows.
    p.open(clip_file("fps15_mono", 250));
    // Guards the premise of the test: above 6 MiB (6291456 bytes) there are several progress
    // reports. If the shared clip ever shrinks, this fails here rather than as a dialog that never
    // showed.
    QVERIFY(p.content.size() > (std::size_t{6} << 20));
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    p.script.choose(p.path("movie.mkv"));
    progress_watch watch;
    // Starts as true so that the later check also fails when the callback never ran.
    bool window_enabled_during_remux = true;
    watch.act = [&](QProgressDialog* dialog) {
        window_enabled_during_remux = p.window.isEnabled();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    };
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_remux"); });

    QVERIFY2(watch.label.startsWith("Remux\n"), qPrintable(watch.label));
    QVERIFY(!window_enabled_during_remux);
    // The save dialog is the only sighting: cancelling brings up neither a closing message nor an
    // error box.
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie.mkv (window disabled)"}));
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), std::vector<std::string>{"movie.dpg"});
    QVERIFY(p.window.isEnabled());
}

// The check asks for no output file, so nothing is queued. What a cancelled run could leave behind
// is a report window, which would be found as a child of the main window.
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
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_check"); });
    // The report is still open after the run has returned, so the test can work with it directly.
    auto* report_window = p.window.findChild<frm_check*>();
    QVERIFY(report_window);
    QVERIFY(report_window->isVisible());
    QCOMPARE(report_window->windowTitle(), QString("Check - movie.dpg"));
    const auto checked = report_window->checked();
    QCOMPARE(checked.path, p.dir.file("movie.dpg"));
    QVERIFY(!checked.findings.empty());

    // Every finding has its row, the warnings before the notes.
    auto* table = report_window->findChild<QTableView*>("findings");
    QStringList codes;
    QStringList severities;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        severities << table->model()->index(row, 0).data().toString();
        codes << table->model()->index(row, 1).data().toString();
    }
    // Equal counts rule out surplus rows, and the loop below rules out a finding whose code is not
    // shown.
    QCOMPARE(codes.size(), static_cast<qsizetype>(checked.findings.size()));
    for (const auto& finding : checked.findings) {
        QVERIFY2(codes.contains(QString::fromStdString(finding.code)), finding.code.c_str());
    }
    QVERIFY(codes.contains("audio-video-drift"));
    // With warnings sorted before notes, the two ends are enough: this clip must give at least one
    // of each, and no error above them.
    QCOMPARE(severities.front(), QString("warning"));
    QCOMPARE(severities.back(), QString("info"));
    // A clean version 0 file: header, audio, video, one after the other to the end.
    const auto map = report_window->findChild<stream_map*>("map")->current_layout();
    QCOMPARE(map.segments.size(), std::size_t{3});
    QVERIFY(map.overlaps.empty() && map.gaps.empty() && map.past_end.empty());

    p.script.choose(p.path("report.json"));
    p.script.run([&] { QTest::mouseClick(report_window->findChild<QPushButton*>("cmd_save"), Qt::LeftButton); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_Check.json (window enabled)"}));
    const auto saved = velmux_test::read_file(p.dir.file("report.json"));
    // Both sides are parsed first, so spacing and the order of keys cannot make equal reports
    // differ. The expected text comes from a list holding just this one check.
    QCOMPARE(nlohmann::json::parse(saved.begin(), saved.end()),
             nlohmann::json::parse(streams::check_to_json({checked})));

    QTest::mouseClick(report_window->findChild<QPushButton*>("cmd_close"), Qt::LeftButton);
    // Closing may delete the window only once the event loop runs again, so the condition is
    // retried until it holds or times out.
    QTRY_VERIFY(p.window.findChild<frm_check*>() == nullptr);
}

void media_ui_test::checkOfABrokenFileShowsItsErrorsFirstAndOnTheMap()
{
    // The video stream's range runs 1000 bytes past the end of the file.
    auto recipe = media_test::dpg_recipe(media_test::shared_clip("fps15_mono"));
    // Only the size field in the header grows; the stream's bytes stay as they are. It must be
    // changed before open(), which takes the finished recipe.
    recipe.fields.video_size += 1000;
    program p;
    p.open(recipe);
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_check"); });
    auto* report_window = p.window.findChild<frm_check*>();
    QVERIFY(report_window);
    auto* table = report_window->findChild<QTableView*>("findings");
    QCOMPARE(table->model()->index(0, 0).data().toString(), QString("error"));
    QVERIFY(!table->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    const auto map = report_window->findChild<stream_map*>("map")->current_layout();
    QCOMPARE(map.past_end.size(), std::size_t{1});
    // The part past the end spans from the file's end to the video's claimed end, so its length is
    // exactly the 1000 bytes added above.
    QCOMPARE(map.past_end[0].bytes.end - map.past_end[0].bytes.begin, std::int64_t{1000});
    // The file's end must be drawn left of the widget's right edge, or the overrun would have no
    // room on the map.
    QVERIFY(map.file_end < report_window->findChild<stream_map*>("map")->width());
}

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(media_ui_test)
#include "media_ui_test.moc"
