/*
 * Runs the create window, Rebuild and Preview with the real converter on small clips that the
 * ffmpeg program generates for each test. A session object encodes a clip into its own folder and
 * opens the create window; a test then adds sources, waits until the row is Ready, starts the work
 * and compares the row status, the main window's fields and the folder's contents. Work goes on in
 * the background, so results are polled with generous timeouts. The ffmpeg command must be
 * available to run, and dialog answers must be queued before the step that asks.
 */
#include "main_window_fixture.h"

#include "run_program.h"
#include "ui/frm_create.h"
#include "ui/job_runner.h"

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>

// File > New DPG from Video with the media library's converter, on a clip that ffmpeg encodes here: the
// DPG it writes opens in the main window, and Cancel leaves the folder as it was.
using namespace main_window_support;

namespace {

// Three seconds of ffmpeg's test picture and a tone, in a container a phone or camera might give.
std::string encode_source(const velmux_test::temp_dir& dir)
{
    const auto path = dir.file("holiday.mkv");
    // -nostdin keeps ffmpeg from reading the terminal that runs the tests, and -shortest ends the
    // file with the shorter of the two streams.
    const auto result = velmux_test::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "mpeg4", "-c:a",
                                          "mp2", "-shortest", path});
    // An empty path reports that encoding failed; tests that use this clip check for it first.
    return result.exit_code == 0 ? path : std::string();
}

// Member order matters: source is encoded into dir by its initializer, so dir must be declared
// before it. No services are set here, which leaves the window with its own converter.
struct create_session {
    main_window w;
    velmux_test::temp_dir dir;
    std::string source = encode_source(dir);
    frm_create* window = nullptr;
    QTreeWidget* sources = nullptr;

    // By the time this body runs the clip has been encoded, but it is not in the list yet; each
    // test adds the sources it wants.
    create_session()
    {
        w.action("mnu_file_new")->trigger();
        window = w.window.findChild<frm_create*>();
        sources = window->findChild<QTreeWidget*>(QStringLiteral("sources"));
    }
    // Reads row 0 only, and needs a source to have been added, since topLevelItem returns null on
    // an empty list.
    QString status() const { return sources->topLevelItem(0)->text(3); }
};

// Sorted because directory_iterator gives no fixed order, and lists taken before and after a run
// are compared as a whole.
std::vector<std::string> names_in(const velmux_test::temp_dir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every test makes its own window and temporary folder, so what one leaves behind cannot reach the
// next.
class create_real_test : public QObject {
    Q_OBJECT

private slots:
    void aClipBecomesADpgThatOpensInTheMainWindow();
    void cancelLeavesNothing();
    void quittingMidConversionLeavesNothing();
    void rebuildMakesTheHeaderRightAndOpensTheResult();
    void sourcesWithoutAVideoToConvertFailOnceListed();
    void tracksAreNumberedAsTheCommandLineNamesThem();
    void previewPlaysTheConvertedTenSecondsAndRemovesThem();
};

void create_real_test::aClipBecomesADpgThatOpensInTheMainWindow()
{
    create_session s;
    QVERIFY(!s.source.empty());
    s.window->add_sources({QString::fromStdString(s.source)});
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Ready"), 20000);
    // The row is made current before the thumbnail is awaited, and it stays current for the
    // open_result click at the end.
    s.sources->setCurrentItem(s.sources->topLevelItem(0));
    QCOMPARE(s.sources->topLevelItem(0)->text(1).isEmpty(), false);
    auto* thumbnail = s.window->findChild<QLabel*>(QStringLiteral("thumbnail"));
    QTRY_VERIFY_WITH_TIMEOUT(!thumbnail->pixmap().isNull(), 20000);
    // The 320x240 picture is scaled by 0.8 in both directions, 320 to 256 and 240 to 192, which
    // keeps its 4:3 shape.
    QCOMPARE(thumbnail->pixmap().size(), QSize(256, 192));

    s.window->start();
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->converting(), 120000);
    QCOMPARE(s.status(), QStringLiteral("Done"));
    s.window->findChild<QPushButton*>(QStringLiteral("open_result"))->click();

    QCOMPARE(s.w.window.windowTitle(), QStringLiteral("Velmux 1.4 - holiday.dpg"));
    QCOMPARE(s.w.text("v"), QStringLiteral("4.0"));
    // The source runs at 25 pictures a second, so its rate is changed on the way: about 75
    // pictures become 72.
    QCOMPARE(s.w.text("fps"), QStringLiteral("24 FPS"));
    // Three seconds at 24 pictures a second.
    QCOMPARE(s.w.text("ft"), QStringLiteral("72"));
    QVERIFY(s.w.dialogs.messages.empty());
}

void create_real_test::cancelLeavesNothing()
{
    create_session s;
    QVERIFY(!s.source.empty());
    const auto before = names_in(s.dir);
    s.window->add_sources({QString::fromStdString(s.source)});
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Ready"), 20000);
    s.window->start();
    // Checked without waiting: start() has already marked the row when it returns, so cancel()
    // below meets a run in progress.
    QVERIFY(s.status().startsWith(QStringLiteral("Converting")));
    s.window->cancel();
    // cancel() only asks for the stop. The folder may be compared once converting() is false, when
    // the partial files are gone.
    QTRY_VERIFY_WITH_TIMEOUT(!s.window->converting(), 60000);
    QCOMPARE(s.status(), QStringLiteral("Cancelled"));
    QCOMPARE(names_in(s.dir), before);
}

// The user agrees to stop the conversion and quit once its pictures are being written: the program
// ends after the conversion has stopped, and its temporary streams are gone with it.
void create_real_test::quittingMidConversionLeavesNothing()
{
    create_session s;
    QVERIFY(!s.source.empty());
    const auto before = names_in(s.dir);
    s.window->add_sources({QString::fromStdString(s.source)});
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Ready"), 20000);
    // Slows the job's steps by 200 ms so that the short clip is still converting when the window
    // is closed. It is set before start so that it applies from the beginning.
    s.window->jobs().set_step_delay(std::chrono::milliseconds(200));
    s.window->start();
    // Zero percent does not count, as the test wants to quit after real progress, with temporary
    // files already in the folder.
    QTRY_VERIFY_WITH_TIMEOUT(
        s.status().startsWith(QStringLiteral("Converting")) && s.status() != QStringLiteral("Converting 0 %"), 60000);
    // Its streams are being written beside the output.
    QVERIFY(names_in(s.dir) != before);
    // Queued before close(), which asks whether to stop the conversion.
    s.w.dialogs.message_answers = {flow::answer::yes};
    s.w.window.close();
    // The end of the program is the signal to look at the folder, since it comes after the
    // conversion has stopped.
    QTRY_COMPARE_WITH_TIMEOUT(s.w.program_ends, 1, 60000);
    QCOMPARE(s.status(), QStringLiteral("Cancelled"));
    QCOMPARE(names_in(s.dir), before);
}

void create_real_test::sourcesWithoutAVideoToConvertFailOnceListed()
{
    create_session s;
    const auto sound = s.dir.file("song.mp2");
    QCOMPARE(velmux_test::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1",
                               "-c:a", "mp2", sound})
                 .exit_code,
             0);
    // A DPG file, which FFmpeg would take for a video without sound.
    const auto dpg = s.dir.file("old.dpg");
    // Writes 36 bytes, the four letters and 32 zeros. The zeros come from a counted string,
    // because a plain literal would end at the first one.
    std::ofstream(dpg, std::ios::binary) << std::string("DPG0") << std::string(32, '\0');
    s.window->add_sources({QString::fromStdString(sound), QString::fromStdString(dpg)});
    // start() is never called: the sources are examined when they are listed, and the failure
    // shows there. Row 0 is the sound file, row 1 the DPG.
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Failed: has no video stream"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(s.sources->topLevelItem(1)->text(3),
                              QStringLiteral("Failed: is a DPG file already, whose sound FFmpeg cannot read; "
                                             "rebuild makes a DPG file anew"),
                              20000);
}

void create_real_test::rebuildMakesTheHeaderRightAndOpensTheResult()
{
    main_window w;
    velmux_test::temp_dir dir;
    std::ifstream in(VELMUX_TEST_DATA_DIR "/clip.dpg", std::ios::binary);
    velmux_test::bytes content{std::istreambuf_iterator<char>(in), {}};
    // The patch below overwrites bytes 4 to 7, so a missing or cut-off test file has to stop the
    // test here.
    QVERIFY(content.size() > 36);
    velmux_test::put_le32(content, 4, 0); // FramesTotal, which the video's 10 pictures contradict
    const auto opened = dir.file("clip.dpg");
    velmux_test::write_file(opened, content);
    w.open(opened);
    // Shows that the window reports the header's number and does not count the pictures, so the
    // later 10 can only come from the rebuild.
    QCOMPARE(w.text("ft"), QStringLiteral("0"));

    const auto output = dir.file("clip_rebuilt.dpg");
    // Three answers for the one command: the output path, the version, and Yes to opening the
    // result. All are queued now because the trigger runs the rebuild through to its last
    // question.
    w.dialogs.file_answers = {output};
    w.dialogs.choice_answers = {4}; // "4"
    w.dialogs.message_answers = {flow::answer::yes};
    w.action("mnu_plugins_rebuild")->trigger();

    QCOMPARE(w.dialogs.messages.size(), 1u);
    QCOMPARE(w.dialogs.messages[0].prompt, "Written: " + output +
                                               "\r\n\r\n- Version 0 made 4"
                                               "\r\n- FramesTotal corrected from 0 to 10"
                                               "\r\n- GOP list made from the video stream"
                                               "\r\n- Thumbnail taken from the video"
                                               "\r\n\r\nOpen the rebuilt file ?");
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip_rebuilt.dpg"));
    QCOMPARE(w.text("v"), QStringLiteral("4.0"));
    QCOMPARE(w.text("ft"), QStringLiteral("10"));
    // The input is read again and must still hold the wrong FramesTotal of 0: the rebuild writes a
    // new file and leaves the opened one as it was.
    std::ifstream again(opened, std::ios::binary);
    QVERIFY(velmux_test::bytes(std::istreambuf_iterator<char>(again), {}) == content);
}

// velmux-cli's --audio-track and --subtitles count a source's tracks of a kind from 0, as FFmpeg's
// stream specifiers (a:1) do; the window's labels carry the same numbers.
void create_real_test::tracksAreNumberedAsTheCommandLineNamesThem()
{
    create_session s;
    const auto subtitles = s.dir.file("words.srt");
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:02,000\nHello\n";
    const auto source = s.dir.file("film.mkv");
    // The -map options fix the stream order: input 0 is the picture, 1 and 2 the tones, 3 the
    // subtitles. In the file these are streams 0 to 3, but by kind the tones are a:0 (eng) and a:1
    // (fra) and the subtitles s:0 (deu).
    QCOMPARE(velmux_test::run({"ffmpeg",
                               "-nostdin",
                               "-loglevel",
                               "error",
                               "-f",
                               "lavfi",
                               "-i",
                               "testsrc=size=320x240:rate=25:duration=2",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=duration=2",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=660:duration=2",
                               "-i",
                               subtitles,
                               "-map",
                               "0",
                               "-map",
                               "1",
                               "-map",
                               "2",
                               "-map",
                               "3",
                               "-c:v",
                               "mpeg4",
                               "-c:a",
                               "mp2",
                               "-c:s",
                               "srt",
                               "-metadata:s:a:0",
                               "language=eng",
                               "-metadata:s:a:1",
                               "language=fra",
                               "-metadata:s:s:0",
                               "language=deu",
                               source})
                 .exit_code,
             0);
    s.window->add_sources({QString::fromStdString(source)});
    QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Ready"), 20000);
    s.sources->setCurrentItem(s.sources->topLevelItem(0));
    // Collects every entry of the named box in order, so the comparison also catches an extra or
    // misplaced one.
    const auto texts = [&](const char* name) {
        QStringList shown;
        const auto* box = s.window->findChild<QComboBox*>(QString::fromLatin1(name));
        for (int item = 0; item < box->count(); ++item) {
            shown << box->itemText(item);
        }
        return shown;
    };
    QCOMPARE(texts("audio_track"), (QStringList{"0: eng mp2, mono", "1: fra mp2, mono"}));
    // None takes the first place, so subtitle track 0 sits at index 1 of the box; an index is not
    // a track number here.
    QCOMPARE(texts("subtitle_track"), (QStringList{"None", "0: deu subrip"}));
}

// Preview on a source of 20 seconds: the picture is taken a tenth in, so the ten seconds from the
// start are converted, 240 pictures at 24 a second, and played; closing the player removes the file.
void create_real_test::previewPlaysTheConvertedTenSecondsAndRemovesThem()
{
    // Declared outside the inner block so that the folder outlives the session whose preview is
    // written into it.
    const velmux_test::temp_dir temporary;
    const QByteArray before = qgetenv("TMPDIR");
    // Set before the session exists, so that whatever the program puts in the temporary folder
    // from then on lands here.
    qputenv("TMPDIR", temporary.path().string().c_str());
    const auto previews = [&] {
        auto names = velmux_test::folder_entries(temporary.path());
        // rfind with position 0 tests the start of the name, so everything that does not begin
        // with velmux-preview is dropped and other temporary entries do not disturb the count.
        std::erase_if(names, [](const std::string& name) { return name.rfind("velmux-preview", 0) != 0; });
        return names;
    };
    {
        create_session s;
        const auto source = s.dir.file("long.mkv");
        QCOMPARE(velmux_test::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i", "sine=duration=20",
                                   "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", source})
                     .exit_code,
                 0);
        s.window->add_sources({QString::fromStdString(source)});
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), QStringLiteral("Ready"), 20000);
        s.sources->setCurrentItem(s.sources->topLevelItem(0));
        s.window->findChild<QPushButton*>(QStringLiteral("preview"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(s.window->findChild<QWidget*>(QStringLiteral("preview_player")) != nullptr, 60000);
        auto* player = s.window->findChild<QWidget*>(QStringLiteral("preview_player"));
        QCOMPARE(player->windowTitle(), QStringLiteral("Play - Preview of long.mkv, 0:00.000 to 0:10.000"));
        // Read while the player is open: exactly one preview file must exist now, and none after
        // the player has closed.
        const auto left = previews();
        QCOMPARE(left.size(), 1u);
        const auto content = velmux_test::read_file((temporary.path() / left[0]).string());
        QVERIFY(content.size() > 36);
        QCOMPARE(std::string(content.begin(), content.begin() + 4), std::string("DPG4"));
        QCOMPARE(velmux_test::le32(content, 4), 240); // FramesTotal
        // Nothing was added beside the sources. holiday.mkv is the clip that the session encodes
        // for itself.
        QCOMPARE(velmux_test::folder_entries(s.dir.path()), (std::vector<std::string>{"holiday.mkv", "long.mkv"}));
        player->close();
        // Polled, as the player may be deleted only when the event loop runs again after close().
        QTRY_VERIFY(s.window->findChild<QWidget*>(QStringLiteral("preview_player")) == nullptr);
        QVERIFY(previews().empty());
    }
    // The session has ended by now, so nothing of it still uses the folder. qgetenv gives an empty
    // array for an unset variable, and then the variable is removed again, not set to an empty
    // value.
    if (before.isEmpty()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", before);
    }
}

// Provides main() and the QApplication that the windows need; the moc output has to follow the
// class it describes.
QTEST_MAIN(create_real_test)
#include "create_real_test.moc"
