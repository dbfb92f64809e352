/*
 * Triggers the extraction commands and compares two things: the ordered record of dialogs, each
 * with the main window's enabled state, and the bytes left on disk. A test builds a DPG from a
 * recipe, opens it, queues file names and button presses in the script, and then triggers the
 * command inside script.run, which has to come last. The final two tests slow the copy down and
 * step in through a progress_watch while it is running.
 */
#include "menu_dialogs.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

// The extraction commands through the main window's menus, with the program's own dialogs.
namespace {

using namespace menu_test;
using velmux_test::bytes;

// Audio at 36, then a video stream that begins with an AVI header of `rate` / `scale` frames per second.
velmux_test::dpg_file_contents riff_file(std::int16_t fps, std::int32_t scale, std::int32_t rate)
{
    velmux_test::dpg_file_contents recipe;
    // fps counts in 256ths of a frame: 15 * 256 = 3840 stands for 15 frames per second.
    recipe.fields.fps = fps;
    recipe.fields.audio_offset = 36;
    recipe.audio = velmux_test::pattern(64, 0x10);
    recipe.fields.audio_size = 64;
    // Audio at 36 with 64 bytes ends at 100, so the video follows it without a gap. Change one of
    // these numbers and the others must follow.
    recipe.fields.video_offset = 100;
    recipe.video = velmux_test::avi_header_block(scale, rate);
    const auto data = velmux_test::pattern(40, 0xA0);
    recipe.video.insert(recipe.video.end(), data.begin(), data.end());
    // Taken only after the data is appended, so that the size covers header and data together.
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    return recipe;
}

// What the script records for the message box that ends a successful extraction; a cancelled or
// declined command must not show it.
const QString closing = "box: GBA\\NDS-MPEG, DPG - Decompiler";

} // namespace

class extraction_ui_test : public QObject {
    Q_OBJECT

private slots:
    void commandsDisableTheWindowOnlyWhileTheyRun();
    void defaultNamesFollowTheLastTitle();
    void overwriteDeclinedKeepsTheFile();
    void framerateQuestionComesFirst();
    void longCopyShowsProgressAndCancelLeavesEveryByte();
    void closingDuringALongCopyCancelsItAndEnds();
};

void extraction_ui_test::commandsDisableTheWindowOnlyWhileTheyRun()
{
    program p;
    p.open(riff_file(15 * 256, 1, 15));
    p.script.choose(p.path("audio.mp2"));
    p.script.run([&] { p.trigger("mnu_as", "mnu_as_extract"); });
    // The window is disabled while the file name is asked for and enabled again before the closing
    // box appears, not after it.
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie_AudioStream.mp2 (window disabled)", closing + " (window enabled)"}));
    QVERIFY(p.window.isEnabled());
    QCOMPARE(velmux_test::read_file(p.dir.file("audio.mp2")), velmux_test::pattern(64, 0x10));

    // A cancelled dialog ends the command with the window enabled as well.
    p.script.seen.clear();
    // No file name is queued this time, so the save dialog ends in a cancel. Its default already
    // starts with "audio", from the name chosen for the sound.
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:audio_VideoStream.avi (window disabled)"}));
    QVERIFY(p.window.isEnabled());

    // The header export leaves the window as it is.
    p.script.seen.clear();
    p.script.choose(p.path("movie.hdr"));
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract_ho"); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_VideoHeader.bin (window enabled)"}));
    const auto video = p.video();
    // The export is the first 160 bytes of the video stream and nothing after them.
    QCOMPARE(velmux_test::read_file(p.dir.file("movie.hdr")), bytes(video.begin(), video.begin() + 160));
}

void extraction_ui_test::defaultNamesFollowTheLastTitle()
{
    program p;
    p.open(riff_file(15 * 256, 1, 15));
    p.script.choose(p.path("movie_AudioStream.mp2"));
    p.script.run([&] { p.trigger("mnu_as", "mnu_as_extract"); });
    p.script.choose(p.path("movie_AudioStream_VideoStream.avi"));
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract_ho"); });
    // Each chosen name is the base of the next stream's default: movie, then movie_AudioStream,
    // then movie_AudioStream_VideoStream. The header export does not join this chain and still
    // starts from movie, the file opened.
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie_AudioStream.mp2 (window disabled)", closing + " (window enabled)",
                          "save:movie_AudioStream_VideoStream.avi (window disabled)", closing + " (window enabled)",
                          "save:movie_VideoHeader.bin (window enabled)"}));
    QCOMPARE(velmux_test::read_file(p.dir.file("movie_AudioStream_VideoStream.avi")), p.video());
}

void extraction_ui_test::overwriteDeclinedKeepsTheFile()
{
    program p;
    p.open(riff_file(15 * 256, 1, 15));
    const auto old = velmux_test::pattern(10, 0x55);
    velmux_test::write_file(p.dir.file("old.avi"), old);
    p.script.choose(p.path("old.avi"));
    p.script.press(QMessageBox::No);
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie_VideoStream.avi (window disabled)", "box: Overwrite ? (window disabled)"}));
    QVERIFY(p.window.isEnabled());
    QCOMPARE(velmux_test::read_file(p.dir.file("old.avi")), old);
    // The chosen path is stored although the overwrite was declined, so a set path does not mean
    // that a file was written.
    QCOMPARE(p.dpg.CurrentDpg.VideoOutputPath, p.dir.file("old.avi"));
}

void extraction_ui_test::framerateQuestionComesFirst()
{
    program p;
    // The DPG header says 30 frames per second, the AVI header 125 / 4 = 31.25; this difference
    // brings up the question.
    p.open(riff_file(30 * 256, 4, 125));
    p.script.press(QMessageBox::Yes);
    p.script.choose(p.path("out.avi"));
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    QCOMPARE(sightings(p.script.seen),
             QStringList({"box: Correct Framerate Difference of 31.25 to 30 FPS ? (window enabled)",
                          "save:movie_VideoStream.avi (window disabled)", closing + " (window enabled)"}));
    // Yes changes just two fields of the written copy: the scale at byte 128 goes from 4 to 1 and
    // the rate at 132 from 125 to 30. All other bytes must equal the stream in the DPG.
    auto patched = p.video();
    velmux_test::put_le32(patched, 128, 1);
    velmux_test::put_le32(patched, 132, 30);
    QCOMPARE(velmux_test::read_file(p.dir.file("out.avi")), patched);
}

namespace {

// An audio stream of 8 MiB whose copy reports progress eight times or more; slowed down, it outlasts
// the moment after which the progress dialog shows.
velmux_test::dpg_file_contents long_audio_file()
{
    auto recipe = riff_file(15 * 256, 1, 15);
    recipe.fields.audio_offset = 37;
    recipe.audio = velmux_test::pattern(8 << 20, 0x31);
    recipe.fields.audio_size = static_cast<std::int32_t>(recipe.audio.size());
    // riff_file put the video at 100, which would now lie inside the audio. 8 << 20 is 8388608
    // bytes, so the video moves to 37 + 8388608 = 8388645.
    recipe.fields.video_offset = 37 + recipe.fields.audio_size;
    return recipe;
}

} // namespace

void extraction_ui_test::longCopyShowsProgressAndCancelLeavesEveryByte()
{
    program p;
    p.open(long_audio_file());
    // Eight reports or more at 250 ms each stretch the copy to at least two seconds.
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    const bytes old = velmux_test::pattern(300, 0x99);
    velmux_test::write_file(p.dir.file("old.mp2"), old);
    p.script.choose(p.path("old.mp2"));
    p.script.press(QMessageBox::Yes);
    progress_watch watch;
    // Starts as true so that the check after the run also fails if the progress dialog never came
    // up and the callback never ran.
    bool window_enabled_during_copy = true;
    watch.act = [&](QProgressDialog* dialog) {
        window_enabled_during_copy = p.window.isEnabled();
        // A failing QVERIFY returns from the lambda only, so the click is skipped and the test
        // function goes on.
        QVERIFY(dialog->isEnabled());
        // Without a name findChild takes the first push button it meets, here the dialog's Cancel.
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    };
    p.script.run([&] { p.trigger("mnu_as", "mnu_as_extract"); });

    QVERIFY2(watch.label.startsWith("Audio Stream\n"), qPrintable(watch.label));
    QVERIFY2(watch.label.endsWith(" of 8388608 bytes"), qPrintable(watch.label));
    QVERIFY(!window_enabled_during_copy);
    QVERIFY(watch.ticks > 0);
    // No success message, the old file whole, nothing else in the folder, the window usable again.
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie_AudioStream.mp2 (window disabled)", "box: Overwrite ? (window disabled)"}));
    QCOMPARE(velmux_test::read_file(p.dir.file("old.mp2")), old);
    // The exact list also rules out a partly written or temporary file left beside the old one.
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), (std::vector<std::string>{"movie.dpg", "old.mp2"}));
    QVERIFY(p.window.isEnabled());
}

void extraction_ui_test::closingDuringALongCopyCancelsItAndEnds()
{
    program p;
    int ends = 0;
    // Replaces the ending of the program with a counter, so the test process lives on and can tell
    // one ending from two.
    p.window.set_end_program([&] { ++ends; });
    p.open(long_audio_file());
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    p.script.choose(p.path("new.mp2"));
    progress_watch watch;
    watch.act = [&](QProgressDialog*) { p.window.close(); };
    p.script.run([&] { p.trigger("mnu_as", "mnu_as_extract"); });

    // The ending may come only once the event loop runs again after the command, hence the
    // retrying compare.
    QTRY_COMPARE(ends, 1);
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_AudioStream.mp2 (window disabled)"}));
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), (std::vector<std::string>{"movie.dpg"}));
}

QTEST_MAIN(extraction_ui_test)
#include "extraction_ui_test.moc"
