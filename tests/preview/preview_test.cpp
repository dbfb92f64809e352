/*
 * Runs whole previews of small DPG files and checks the cache folder, the calls to the progress
 * view, the messages and the player's command. The tests that preview do so through preview_bench:
 * open() loads a file into a module, and play() runs Mplayer_Play, serving events until it reports
 * its end; the bench's lists then hold what happened. Several tests let a second module use the
 * same folder, since cache files, stamp and lock belong to the folder and not to a window. Tests
 * that change the environment put it back right after the preview.
 */
#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "threaded_dialogs.h"
#include "tmpfs_mount.h"

#include "flow/mod_dpg.h"
#include "preview/cache_store.h"
#include "preview/mplayer_play.h"
#include "preview/platform.h"
#include "preview/player_command.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using velmux_test::bytes;

namespace {

// Starts with a blank because the expected text puts it straight behind the frame rate.
const QString options_tail =
    QStringLiteral(" -mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3");
// The Windows command line's options without "-vc +mpeg12", which makes Debian's mplayer decode P
// pictures wrongly.
const QStringList option_arguments{"-mc",       "0", "-quiet",         "-af", "resample=48000:1:2,volume=-4:1",
                                   "-osdlevel", "0", "-monitoraspect", "4:3"};

// Short because nearly every comparison needs it: the standard library holds the paths, Qt the
// arguments and messages.
QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Every call the progress window gets, in order; `on_caption` runs right after each caption.
class recording_view : public preview::progress_view {
public:
    QStringList calls;
    std::function<void()> on_caption;

    void show() override { calls << "show"; }
    void hide() override { calls << "hide"; }
    void set_caption(const QString& text) override
    {
        calls << "caption:" + text;
        // Tests that do not look at captions leave the function empty, and calling an empty
        // std::function throws.
        if (on_caption) {
            on_caption();
        }
    }
    void set_value(int value) override { calls << "value:" + QString::number(value); }
    void repaint() override { calls << "repaint"; }
};

// A stand-in for the player that appends its arguments, one a line, and then "--" to a file beside it.
const char* const recording_player = "#!/bin/sh\n"
                                     "{ printf '%s\\n' \"$@\"; echo --; } >> \"${0%/*}/launches.txt\"\n";

// The program's folder of a test, with a name that a shell would split and unquote.
struct program_folder {
    // The order of these members matters: each path is built from the member before it, and root
    // owns the folder on disk that both lie in.
    velmux_test::temp_dir root;
    std::filesystem::path dir = root.path() / "Velmux \"preview\" 's folder";
    std::filesystem::path cache = dir / "Cache";

    // Without a Cache folder the preview turns to the per-user one; without a player beside the
    // program it searches the PATH.
    explicit program_folder(bool with_cache = true, bool with_player = true)
    {
        std::filesystem::create_directory(dir);
        if (with_cache) {
            std::filesystem::create_directory(cache);
        }
        if (with_player) {
            const auto player = (dir / "mplayer").string();
            // The range ends before the terminating zero, so the script holds its text only.
            velmux_test::write_file(player, bytes(recording_player, recording_player + std::strlen(recording_player)));
            // Besides reading and writing this gives the right to execute, without which the
            // preview does not take the file for a player.
            std::filesystem::permissions(player, std::filesystem::perms::owner_all);
        }
    }

    std::string video_cache() const { return (cache / "cache.m1v").string(); }
    std::string audio_cache() const { return (cache / "cache.m2a").string(); }

    // The starts the stand-in player has recorded so far, each as its argument list.
    QList<QStringList> launches() const
    {
        QFile file(q(dir / "launches.txt"));
        QList<QStringList> result;
        // No file yet means that no start has been recorded, which callers that poll take as an
        // empty list.
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        QStringList current;
        // "--" closes a list. Whatever follows the last one is dropped: the empty piece behind the
        // final line break, or a start whose lines are still being written. The lines a, b, --
        // therefore give one list of a and b.
        for (const auto& line : QString::fromUtf8(file.readAll()).split('\n')) {
            if (line == "--") {
                result << current;
                current.clear();
            } else {
                current << line;
            }
        }
        return result;
    }
};

// The module and the user's side of the preview, with the open flow and Close as the main window runs them.
struct preview_bench {
    // The module keeps using the dialogs it is given, so dialogs must stay declared before it.
    program_folder folder;
    velmux_test::temp_dir files;
    velmux_test::threaded_dialogs dialogs;
    flow::mod_dpg module{dialogs};
    recording_view busy;
    QList<preview::player_command> started;
    QList<std::pair<bytes, bytes>> at_start; // the cache files (video, audio) as each player start found them
    bool really_start = false;               // hand each start on to the system as well as recording it
    // 8 MiB, far more than the streams built here, so a stream is copied in one slice unless a
    // test sets a smaller size.
    std::int64_t slice_bytes = std::int64_t{8} << 20;
    std::function<void()> after_slice;
    // Null unless a test wants to stop the copy; that test keeps its own share of the flag.
    std::shared_ptr<std::atomic<bool>> stop;

    explicit preview_bench(bool with_cache = true, bool with_player = true) : folder(with_cache, with_player) {}

    // The same name overwrites the earlier file, so a test with two files at once must name them
    // apart.
    std::string write_dpg(const velmux_test::dpg_file_contents& recipe, const std::string& name = "clip.dpg")
    {
        auto path = files.file(name);
        velmux_test::write_file(path, velmux_test::build_dpg(recipe));
        return path;
    }

    void open(const std::string& path) { open_in(module, path); }

    // A failed check returns from this helper only. The test is marked as failed but goes on, so
    // the first message in the log is the one to read.
    static void open_in(flow::mod_dpg& window, const std::string& path)
    {
        QVERIFY(window.open_file(path, std::filesystem::path(path).filename().string()).file);
    }

    void close() { module.close_file(); }

    void play() { play_as(module); }

    // A preview by another window of the same program folder.
    void play_as(flow::mod_dpg& window)
    {
        preview::player_environment environment{
            q(folder.dir), [this](const preview::player_command& command) {
                started << command;
                // The video is the first argument for either player. The audio path is rebuilt
                // from its folder, because mpv gets it inside "--audio-file=..." and not as an
                // argument of its own.
                const auto video = command.arguments.first().toStdString();
                const auto audio = (QFileInfo(q(video)).path() + "/cache.m2a").toStdString();
                // Read inside the start call, since a later preview may replace both files. Entry
                // n belongs to started[n].
                at_start.append({velmux_test::read_file(video), velmux_test::read_file(audio)});
                if (really_start) {
                    // Done last, so the lists are filled even if the start itself goes wrong.
                    preview::start_detached(command);
                }
            }};
        environment.slice_bytes = slice_bytes;
        environment.after_slice = after_slice;
        bool ended = false;
        // The worker needs this thread to serve events before the preview can end. The last
        // argument is called at that end, and qWaitFor serves events until then, for at most 120
        // s.
        preview::Mplayer_Play(window.CurrentDpg.CurrentFilePath, window, busy, environment, stop,
                              [&ended] { ended = true; });
        QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 120000));
    }

    // Gives each message as title|prompt and empties the list, so the next call tells only what
    // came since.
    QStringList take_messages()
    {
        QStringList seen;
        for (const auto& message : dialogs.messages) {
            seen << QString::fromStdString(message.title) + "|" + QString::fromStdString(message.prompt);
        }
        dialogs.messages.clear();
        return seen;
    }
};

// Leaves 7 bytes between the streams and 9 behind them, so a copy that begins or ends a few bytes
// off differs from the pattern. With the default sizes the audio takes 36 to 3036 and the video
// 3043 to 8043. The two patterns start from different seeds, so swapped streams would show as
// well.
velmux_test::dpg_file_contents two_streams(std::size_t audio_size = 3000, std::size_t video_size = 5000)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.fps = 15 * 256;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = static_cast<std::int32_t>(audio_size);
    recipe.fields.video_offset = static_cast<std::int32_t>(36 + audio_size + 7);
    recipe.fields.video_size = static_cast<std::int32_t>(video_size);
    recipe.audio = velmux_test::pattern(audio_size, 0x11);
    recipe.video = velmux_test::pattern(video_size, 0x5C);
    recipe.tail = 9;
    return recipe;
}

// Keeps a missing file apart from an empty one: the first gives no value, the second an empty one,
// and the tests of empty streams depend on that.
std::optional<bytes> read_if_there(const std::string& path)
{
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return velmux_test::read_file(path);
}

// Far enough back that a file written during the test cannot carry this time by chance, even where
// the file system stores times coarsely.
std::filesystem::file_time_type an_hour_ago()
{
    return std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
}

// Returns both output channels as one text, for the failure message as well as for checks.
// exit_code is the program's own, or -1 if it did not start, crashed or ran longer than 120 s.
QString run(const QString& program, const QStringList& arguments, int& exit_code)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Gives the program an end of file on its input, so one that reads its input does not wait for
    // a user.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Reaps the killed process, so the object is not destroyed while it still runs.
        process.waitForFinished();
        exit_code = -1;
    } else {
        exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace

// Qt Test runs a slot once for each row its _data slot adds, and runs initTestCase before the
// others. The slots share no members: a test builds its own folders, so they can run alone or in
// any order.
class preview_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void commandLineCarriesFrameRate_data();
    void commandLineCarriesFrameRate();
    void argumentsKeepEachCachePathWhole();
    void playerFallback_data();
    void playerFallback();
    void shortPathNameOnLinuxIsThePathItself();

    void firstPreviewWritesCacheAndStartsPlayer();
    void secondPreviewStartsPlayerWithoutCopying();
    void closeAndReopenRebuildsCache();
    void stagesShowCaptionsAndValuesInOrder();
    void frameRateUsesPointWhateverUserSeparator();
    void emptyOrNegativeStreamGivesEmptyCacheFile_data();
    void emptyOrNegativeStreamGivesEmptyCacheFile();

    void shortFileWithHugeStreamsCachesOnlyItsBytes_data();
    void shortFileWithHugeStreamsCachesOnlyItsBytes();
    void linkInSharedCacheFolderIsReplacedNotFollowed();
    void twoWindowsEachGetTheirOwnStreams();
    void changedCacheFileOrStampRebuilds_data();
    void changedCacheFileOrStampRebuilds();
    void failedRebuildIsReportedAndTriedAgain_data();
    void failedRebuildIsReportedAndTriedAgain();
    void unreadableDpgFileIsReported();
    void dpgFileChangedSinceOpeningIsReported();
    void dpgFileInCacheFolderIsNeverReplaced();

    void perUserCacheFolder_data();
    void perUserCacheFolder();
    void perUserCacheFolderWithoutHome();
    void stampAndLockFiles();
    void twoProcessesPreviewingAtOnce();
    void timerFiresWhileStreamCopies();
    void stopDuringCopyLeavesCacheAsItWas();

    void realPlayerPlaysCacheFiles_data();
    void realPlayerPlaysCacheFiles();
};

void preview_test::initTestCase()
{
    // No test may reach the real user's cache folder.
    static velmux_test::temp_dir home;
    // The folder is static so that it outlives this slot, and the variable stays set for the tests
    // that follow. Those that need another value save this one and put it back.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((home.path() / "xdg").string()));
}

// The header holds the frame rate in steps of 1/256. 23 * 256 + 112 is 6000, and 6000 / 256 is
// 23.4375; the value 1 gives 0.00390625, which must come out in plain digits and not with an
// exponent.
void preview_test::commandLineCarriesFrameRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole 15") << 15 * 256 << "15";
    QTest::newRow("12.5") << 12 * 256 + 128 << "12.5";
    QTest::newRow("23.4375") << 23 * 256 + 112 << "23.4375";
    QTest::newRow("smallest step") << 1 << "0.00390625";
    QTest::newRow("negative") << -(12 * 256 + 128) << "-12.5";
    QTest::newRow("zero") << 0 << "0";
}

void preview_test::commandLineCarriesFrameRate()
{
    QFETCH(int, fps);
    QFETCH(QString, text);
    // The table holds int because Qt Test prints it readily; the header's field has 16 bits, and
    // each row fits, the largest being 6000.
    const auto value = static_cast<std::int16_t>(fps);

    const auto windows = preview::windows_command_line("C:\\TOOLS", value);
    QCOMPARE(windows, "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                      "\"C:\\TOOLS\\cache\\cache.m2a\" -fps " +
                          text + options_tail);

    // The same number must reach the Windows text and both argument lists. The player is given by
    // hand here, so none needs to be installed.
    const auto command = preview::player_command_for({"/usr/bin/mplayer", preview::player_kind::mplayer},
                                                     "/opt/velmux/Cache", "/opt/velmux", value);
    // Arguments 0 to 2 are the video, "-audiofile" and the audio, so the pair at 3 is the rate.
    QCOMPARE(command.arguments.mid(3, 2), (QStringList{"-fps", text}));
    const auto mpv = preview::player_command_for({"/usr/bin/mpv", preview::player_kind::mpv}, "/opt/velmux/Cache",
                                                 "/opt/velmux", value);
    QVERIFY(mpv.arguments.contains("--fps=" + text));
}

// The folder's name holds a blank, double quotes and an apostrophe. The arguments are a list that
// no shell reads, so each path must stand in it as it is, without quoting or escaping.
void preview_test::argumentsKeepEachCachePathWhole()
{
    const program_folder folder;
    const auto dir = q(folder.dir);
    const auto cache = q(folder.cache);
    const auto mplayer = preview::player_command_for(preview::find_player(dir), cache, dir, 23 * 256 + 112);
    QCOMPARE(mplayer.program, dir + "/mplayer");
    QCOMPARE(mplayer.arguments,
             QStringList({cache + "/cache.m1v", "-audiofile", cache + "/cache.m2a", "-fps", "23.4375"}) +
                 option_arguments);
    const auto mpv =
        preview::player_command_for({"/usr/bin/mpv", preview::player_kind::mpv}, cache, dir, 23 * 256 + 112);
    QCOMPARE(mpv.program, "/usr/bin/mpv");
    // mpv takes a name and its value as one argument, so the audio path follows "--audio-file="
    // directly, blanks included.
    QCOMPARE(mpv.arguments,
             QStringList({cache + "/cache.m1v", "--audio-file=" + cache + "/cache.m2a", "--fps=23.4375", "--quiet",
                          "--osd-level=0", "--monitoraspect=4:3", "--af=lavfi=[volume=-4dB]"}));
}

// The rows take away one player after another, so each shows the next choice: beside the program,
// mplayer on the PATH, mpv on the PATH, none.
void preview_test::playerFallback_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<QStringList>("on_path"); // players in a folder of the PATH
    QTest::addColumn<QString>("found");       // "beside", a name on the PATH, or "" for none
    QTest::newRow("mplayer beside the program first") << true << QStringList{"mplayer", "mpv"} << "beside";
    QTest::newRow("else mplayer on the PATH") << false << QStringList{"mplayer", "mpv"} << "mplayer";
    QTest::newRow("else mpv on the PATH") << false << QStringList{"mpv"} << "mpv";
    QTest::newRow("none") << false << QStringList{} << "";
}

// Each player is a recording stand-in that is really started: the arguments it got are what a player
// would get.
void preview_test::playerFallback()
{
    QFETCH(bool, beside);
    QFETCH(QStringList, on_path);
    QFETCH(QString, found);
    preview_bench bench(true, beside);
    bench.really_start = true;
    const velmux_test::temp_dir bin;
    for (const auto& name : on_path) {
        const auto player = bin.file(name.toStdString());
        velmux_test::write_file(player, bytes(recording_player, recording_player + std::strlen(recording_player)));
        std::filesystem::permissions(player, std::filesystem::perms::owner_all);
    }
    // A file named like the player that may not be run is no player.
    if (!beside) {
        velmux_test::write_file((bench.folder.dir / "mplayer").string(), bytes{'x'});
        // Read permission alone: the name fits, but the search must pass over it and go on to the
        // PATH.
        std::filesystem::permissions(bench.folder.dir / "mplayer", std::filesystem::perms::owner_read);
    }
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));
    const auto original_path = qgetenv("PATH");
    const auto path_value = QByteArray::fromStdString((bin.path() / "nothing").string() + ":" + bin.path().string());
    qputenv("PATH", path_value);
    bench.play();
    // Put back before the first check, because a failed QCOMPARE leaves the test at once and later
    // tests would inherit the short PATH.
    qputenv("PATH", original_path);

    const auto dir = q(bench.folder.dir);
    const auto cache = q(bench.folder.cache);
    if (found.isEmpty()) {
        // The message quotes the PATH that was searched, so it is compared with the value set
        // above and not with the restored one.
        QCOMPARE(bench.take_messages(),
                 QStringList{" Player not found|No player for the preview was found. Looked for \"mplayer\" in the "
                             "program's folder\r\n" +
                             dir + "\r\nthen for \"mplayer\" and \"mpv\" in the folders of the PATH:\r\n" +
                             QString::fromUtf8(path_value) + "\r\n\r\nInstall mplayer or mpv to preview."});
        QVERIFY(bench.started.isEmpty());
        QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{0});
        QVERIFY(!std::filesystem::exists(bench.folder.video_cache())); // nothing copied for no player
        return;
    }
    QCOMPARE(bench.take_messages(), QStringList());
    QCOMPARE(bench.started.size(), 1);
    const auto player_dir = found == "beside" ? dir : q(bin.path());
    QCOMPARE(bench.started[0].program, player_dir + "/" + (found == "beside" ? QString("mplayer") : found));
    const QStringList expected =
        found == "mpv"
            ? QStringList{cache + "/cache.m1v",
                          "--audio-file=" + cache + "/cache.m2a",
                          "--fps=15",
                          "--quiet",
                          "--osd-level=0",
                          "--monitoraspect=4:3",
                          "--af=lavfi=[volume=-4dB]"}
            : QStringList{cache + "/cache.m1v", "-audiofile", cache + "/cache.m2a", "-fps", "15"} + option_arguments;
    const auto launches_file = QFileInfo(bench.started[0].program).path() + "/launches.txt";
    // The player runs detached and writes its file some time after play() has returned, hence the
    // polling.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(launches_file).size() > 0, 20000);
    QFile launches(launches_file);
    QVERIFY(launches.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(launches.readAll()), expected.join('\n') + "\n--\n");
}

// A short form exists on Windows only, so even a name with blanks and quotes comes back unchanged.
void preview_test::shortPathNameOnLinuxIsThePathItself()
{
    const QString path = "/opt/Velmux \"preview\" 's folder";
    QCOMPARE(preview::Get_ShortPathName(path), path);
}

// The plain case the other tests vary: both streams arrive byte for byte, the player starts once
// and the main window is enabled again.
void preview_test::firstPreviewWritesCacheAndStartsPlayer()
{
    preview_bench bench;
    bench.really_start = true;
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));

    bench.play();

    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(recipe.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(recipe.audio));
    // -1 says that this window counts the cache as holding its file; the tests where a preview
    // fails or is stopped expect 0.
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
    QCOMPARE(bench.started.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.folder.launches().size(), 1, 20000);
    const auto dir = q(bench.folder.dir);
    QCOMPARE(bench.folder.launches().first(),
             QStringList({dir + "/Cache/cache.m1v", "-audiofile", dir + "/Cache/cache.m2a", "-fps", "15"}) +
                 option_arguments);
    // Nothing but the two cache files, their stamp and the lock is left in the cache folder.
    QCOMPARE(QDir(q(bench.folder.cache)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"cache.lock", "cache.m1v", "cache.m2a", "cache.stamp"}));
    QVERIFY(bench.dialogs.messages.empty());
    // Disabled while the worker copies, the window still serving its events.
    QCOMPARE(bench.dialogs.main_window_states, (std::vector<bool>{false, true}));
}

// A cache that still matches its stamp is used as it is. The test compares identities and not only
// contents, because a needless copy would give the same bytes.
void preview_test::secondPreviewStartsPlayerWithoutCopying()
{
    preview_bench bench;
    bench.really_start = true;
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));
    bench.play();
    // The very files, unwritten: same inode, size and modification time.
    const auto video = preview::entry_identity(bench.folder.video_cache());
    const auto audio = preview::entry_identity(bench.folder.audio_cache());
    const auto stamp = velmux_test::read_file((bench.folder.cache / "cache.stamp").string());
    // Drops the calls of the first preview, so the list below shows the second one alone.
    bench.busy.calls.clear();

    bench.play();

    QVERIFY(preview::entry_identity(bench.folder.video_cache()) == video);
    QVERIFY(preview::entry_identity(bench.folder.audio_cache()) == audio);
    QCOMPARE(velmux_test::read_file((bench.folder.cache / "cache.stamp").string()), stamp);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(recipe.video));
    QCOMPARE(bench.busy.calls, QStringList{"hide"}); // the window is never shown
    QCOMPARE(bench.started.size(), 2);
    QCOMPARE(bench.started[1].program, bench.started[0].program);
    QCOMPARE(bench.started[1].arguments, bench.started[0].arguments);
    QTRY_COMPARE_WITH_TIMEOUT(bench.folder.launches().size(), 2, 20000);
    QCOMPARE(bench.folder.launches()[1], bench.folder.launches()[0]);
}

// A cache must follow the file as it is when opened again, not the path, which stays the same here
// while sizes and contents change.
void preview_test::closeAndReopenRebuildsCache()
{
    preview_bench bench;
    const auto first = two_streams(100, 200);
    const auto path = bench.write_dpg(first);
    bench.open(path);
    bench.play();

    // The same file, changed on disk between Close and the next open.
    auto second = two_streams(150, 250);
    second.audio = velmux_test::pattern(150, 0x77);
    velmux_test::write_file(path, velmux_test::build_dpg(second));
    const auto old = an_hour_ago();
    // Dates the old cache file back, so a rewrite shows in its time even if both previews fall
    // into one tick of the file system's clock.
    std::filesystem::last_write_time(bench.folder.video_cache(), old);
    // Closing and opening makes the module read the new header. Without it the preview would
    // refuse the file as changed since it was opened.
    bench.close();
    bench.open(path);
    bench.busy.calls.clear();

    bench.play();

    QVERIFY(bench.busy.calls.contains("show"));
    QVERIFY(std::filesystem::last_write_time(bench.folder.video_cache()) != old);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(second.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(second.audio));
    QCOMPARE(bench.started.size(), 2);
}

// Covers the order of the calls and, through on_caption, the moment at which each cache file gets
// its new content.
void preview_test::stagesShowCaptionsAndValuesInOrder()
{
    preview_bench bench;
    const auto recipe = two_streams();
    // Old content in both files, so the test sees them being replaced and not merely created.
    velmux_test::write_file(bench.folder.video_cache(), bytes{1, 2, 3});
    velmux_test::write_file(bench.folder.audio_cache(), bytes{4, 5, 6});
    bench.open(bench.write_dpg(recipe));
    // What the cache files hold when each caption appears: "v" once the video is cached, "a" the audio.
    QStringList cached;
    bench.busy.on_caption = [&] {
        // Looks at the disk at the very moment a caption is set, before that stage has done its
        // work.
        cached << QString(read_if_there(bench.folder.video_cache()) == recipe.video ? "v" : "") +
                      (read_if_there(bench.folder.audio_cache()) == recipe.audio ? "a" : "");
    };

    bench.play();

    // The original program's own captions, " Velmux 1.2 - " whatever the version built.
    QCOMPARE(bench.busy.calls, (QStringList{
                                   "show",
                                   "caption: Velmux 1.2 - Reading DPG Header",
                                   "value:10",
                                   "repaint",
                                   "caption: Velmux 1.2 - Demuxing Video Stream",
                                   "repaint",
                                   "value:25",
                                   "caption: Velmux 1.2 - Demuxing Audio Stream",
                                   "value:50",
                                   "repaint",
                                   "caption: Velmux 1.2 - Caching Video Stream",
                                   "value:75",
                                   "repaint",
                                   "caption: Velmux 1.2 - Caching Audio Stream",
                                   "value:85",
                                   "repaint",
                                   "hide",
                               }));
    // One entry for each of the five captions. Demuxing leaves the old cache files in place; the
    // video is new once its caching stage is over, at the fifth caption, and the audio only after
    // that, which the next line checks.
    QCOMPARE(cached, (QStringList{"", "", "", "", "v"}));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(recipe.audio));
}

void preview_test::frameRateUsesPointWhateverUserSeparator()
{
    preview_bench bench;
    bench.dialogs.separator = ',';
    auto recipe = two_streams();
    recipe.fields.fps = 12 * 256 + 128;
    bench.open(bench.write_dpg(recipe));

    bench.play();

    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.started[0].arguments.mid(3, 2), (QStringList{"-fps", "12.5"}));
}

// Both rows leave the audio bytes in the file and change only the size in the header, so it is the
// header that decides.
void preview_test::emptyOrNegativeStreamGivesEmptyCacheFile_data()
{
    QTest::addColumn<int>("audio_size");
    QTest::newRow("zero size") << 0;
    QTest::newRow("negative size") << -5;
}

void preview_test::emptyOrNegativeStreamGivesEmptyCacheFile()
{
    QFETCH(int, audio_size);
    preview_bench bench;
    // Three bytes from an earlier preview. Skipping an empty stream would leave them for the
    // player to play along with the new video.
    velmux_test::write_file(bench.folder.audio_cache(), bytes{9, 9, 9});
    auto recipe = two_streams();
    recipe.fields.audio_size = audio_size;
    bench.open(bench.write_dpg(recipe));

    bench.play();

    // An empty value inside the optional: the file must exist and hold nothing, since the player
    // is still given its path.
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(bytes{}));
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(recipe.video));
}

namespace {

// The bytes of a file in a stream's range that the file really has: nothing past its end, and nothing
// for a negative offset or size.
bytes file_bytes(const bytes& content, std::int64_t offset, std::int64_t size)
{
    // The cut is computed as length - offset and not as offset + size, so a huge size needs no
    // sum. For 100 bytes, offset 90 and size 30, it takes min(30, 10), the last 10 bytes.
    const auto length = static_cast<std::int64_t>(content.size());
    if (offset < 0 || size <= 0 || offset >= length) {
        return {};
    }
    return velmux_test::slice(content, static_cast<std::size_t>(offset),
                              static_cast<std::size_t>(std::min(size, length - offset)));
}

// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type. A
// path that cannot be examined gives 0, which matches none of the expected modes.
unsigned mode_of(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777U) : 0U;
}

QStringList cache_entries(const std::filesystem::path& folder)
{
    // Hidden and system entries are listed too, so a leftover temporary with a leading dot or a
    // link to nowhere would show. The list is sorted by name, which the comparisons rely on.
    return QDir(q(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QString io_error_title = " I\\O Error ";
const QString not_started = "\r\n\r\nThe player was not started.";

} // namespace

// Each row puts one or both streams partly or wholly outside the file, or gives one no usable
// range. Where only one is affected, the other must still be copied in full.
void preview_test::shortFileWithHugeStreamsCachesOnlyItsBytes_data()
{
    QTest::addColumn<int>("audio_offset");
    QTest::addColumn<int>("audio_size");
    QTest::addColumn<int>("video_offset");
    QTest::addColumn<int>("video_size");
    constexpr int largest = 2147483647;
    // The file is 100 bytes long in every row.
    QTest::newRow("both sizes 2^31-1") << 36 << largest << 50 << largest;
    QTest::newRow("tail past the end") << 36 << 10 << 90 << 30;
    // Offset 100 is the first position behind the last byte, so the result is empty, just as for
    // an offset far beyond.
    QTest::newRow("range starts at the end") << 36 << 10 << 100 << 5;
    QTest::newRow("range starts past the end") << 5000 << 10 << 50 << 20;
    // A negative offset gives an empty stream even though a range of 20 bytes from -1 would reach
    // into the file.
    QTest::newRow("negative offset") << -1 << 20 << 50 << 10;
    QTest::newRow("negative size") << 36 << -5 << 50 << 10;
}

// Fault: a 100-byte file whose header gave both streams 2147483647 bytes filled the disk with zeros.
void preview_test::shortFileWithHugeStreamsCachesOnlyItsBytes()
{
    QFETCH(int, audio_offset);
    QFETCH(int, audio_size);
    QFETCH(int, video_offset);
    QFETCH(int, video_size);
    preview_bench bench;
    velmux_test::dpg_fields fields;
    fields.fps = 15 * 256;
    fields.audio_offset = audio_offset;
    fields.audio_size = audio_size;
    fields.video_offset = video_offset;
    fields.video_size = video_size;
    auto content = velmux_test::dpg_header(fields);
    // 64 bytes behind the 36 of the header make the 100 the rows are written for. The streams
    // overlap in some rows, so both are compared with the file and not with patterns of their own.
    const auto body = velmux_test::pattern(64, 0x21);
    content.insert(content.end(), body.begin(), body.end());
    QCOMPARE(content.size(), std::size_t{100});
    const auto path = bench.files.file("short.dpg");
    velmux_test::write_file(path, content);
    bench.open(path);

    bench.play();

    // A range that runs past the end is cut without a message, and the preview counts as complete.
    QCOMPARE(bench.take_messages(), QStringList());
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional(file_bytes(content, video_offset, video_size)));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional(file_bytes(content, audio_offset, audio_size)));
    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
}

// Fault: another user's link Cache/cache.m1v -> /home/alice/notes.txt in a shared (1777) Cache folder
// made the preview replace alice's file with the video stream.
void preview_test::linkInSharedCacheFolderIsReplacedNotFollowed()
{
    preview_bench bench;
    // Everyone may create entries here, and the sticky bit lets only the owners of an entry or of
    // the folder remove it, as in /tmp.
    std::filesystem::permissions(bench.folder.cache, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const auto notes = bench.files.file("notes.txt");
    const bytes alice{'a', 'l', 'i', 'c', 'e'};
    velmux_test::write_file(notes, alice);
    // Never created, so the audio link points to nothing. Writing through it would make this file
    // appear.
    const auto nowhere = bench.files.file("nowhere");
    // Another user (nobody) plants the links, as in a shared folder.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first: once the user is nobody, the process may no longer change
        // its group.
        const bool planted = setgid(65534) == 0 && setuid(65534) == 0 &&
                             ::symlink(notes.c_str(), bench.folder.video_cache().c_str()) == 0 &&
                             ::symlink(nowhere.c_str(), bench.folder.audio_cache().c_str()) == 0;
        // _exit skips the exit handlers of the copied process, which share open files and other
        // state with the parent.
        _exit(planted ? 0 : 1);
    }
    int status = 0;
    QVERIFY(child > 0 && waitpid(child, &status, 0) == child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QSKIP("the system refused to let the user nobody make links in the shared folder");
    }
    struct stat link_status {};
    // lstat looks at the link itself; stat would follow it to notes.txt, which belongs to the
    // test's own user.
    QCOMPARE(::lstat(bench.folder.video_cache().c_str(), &link_status), 0);
    QCOMPARE(link_status.st_uid, uid_t{65534});
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));

    bench.play();

    QCOMPARE(bench.take_messages(), QStringList());
    QCOMPARE(velmux_test::read_file(notes), alice);
    // exists() follows links, and this is the target's own path, so it says whether anything was
    // written through the dangling link.
    QVERIFY(!std::filesystem::exists(nowhere));
    QVERIFY(!std::filesystem::is_symlink(bench.folder.video_cache()));
    QVERIFY(!std::filesystem::is_symlink(bench.folder.audio_cache()));
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional(recipe.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional(recipe.audio));
    QCOMPARE(bench.started.size(), 1);
}

// Fault: window 1 previews X, window 2 previews Y, window 1 previews again: the player got Y's streams.
void preview_test::twoWindowsEachGetTheirOwnStreams()
{
    preview_bench bench;
    const auto x = two_streams(3000, 5000);
    auto y = two_streams(2000, 4000);
    y.audio = velmux_test::pattern(2000, 0x33);
    y.video = velmux_test::pattern(4000, 0x66);
    bench.open(bench.write_dpg(x, "x.dpg"));
    // A second module with dialogs of its own acts as the second window. It uses the bench's
    // program folder, and so the same Cache.
    velmux_test::scripted_dialogs other_dialogs;
    flow::mod_dpg other_window{other_dialogs};
    preview_bench::open_in(other_window, bench.write_dpg(y, "y.dpg"));

    bench.play();
    bench.play_as(other_window);
    bench.busy.calls.clear();
    // The module still counts its cache as current from the first preview. Only the stamp, which
    // now names y.dpg, tells that the files belong to someone else.
    bench.play();

    QCOMPARE(bench.take_messages(), QStringList());
    QVERIFY(other_dialogs.messages.empty());
    QCOMPARE(bench.started.size(), 3);
    // The pairs are those the player would have read at each start; at the end the folder holds
    // just the last one.
    QCOMPARE(bench.at_start[0], std::pair(x.video, x.audio));
    QCOMPARE(bench.at_start[1], std::pair(y.video, y.audio));
    QCOMPARE(bench.at_start[2], std::pair(x.video, x.audio));
    QVERIFY(bench.busy.calls.contains("show")); // rebuilt although window 1 counted its cache as current
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
}

// The first row changes a cache file under a good stamp; the others leave the cache files alone
// and spoil the stamp.
void preview_test::changedCacheFileOrStampRebuilds_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("cache file replaced") << "video";
    QTest::newRow("stamp removed") << "remove";
    QTest::newRow("stamp garbled") << "garble";
    QTest::newRow("stamp a link") << "link";
}

// The stamp is trusted only with the very cache files it was written with.
void preview_test::changedCacheFileOrStampRebuilds()
{
    QFETCH(QString, change);
    preview_bench bench;
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));
    bench.play();
    const auto stamp = (bench.folder.cache / "cache.stamp").string();
    if (change == "video") {
        const auto other = (bench.folder.cache / "other").string();
        // The same size as the real video, so the size alone cannot give the change away.
        velmux_test::write_file(other, bytes(recipe.video.size(), 0x99));
        // The rename puts another file, with another inode, under the cached name.
        std::filesystem::rename(other, bench.folder.video_cache());
    } else if (change == "remove") {
        std::filesystem::remove(stamp);
    } else if (change == "garble") {
        auto text = velmux_test::read_file(stamp);
        // Replaces the last byte and adds a line break, so the stamp is still there and readable
        // as text but no longer what was written.
        text.back() = '7';
        text.push_back('\n');
        velmux_test::write_file(stamp, text);
    } else {
        const auto moved = bench.files.file("stamp");
        // The stamp's content stays right and can be read through the link. It must be refused for
        // being a link, and the check below wants a regular file in its place.
        std::filesystem::rename(stamp, moved);
        std::filesystem::create_symlink(moved, stamp);
    }
    bench.busy.calls.clear();

    bench.play();

    QVERIFY(bench.busy.calls.contains("show"));
    QCOMPARE(bench.at_start.size(), 2);
    // The rebuilt pair is checked as the player found it, so a rebuild that came after the start
    // would not pass.
    QCOMPARE(bench.at_start[1], std::pair(recipe.video, recipe.audio));
    QVERIFY(!std::filesystem::is_symlink(stamp));
    QCOMPARE(bench.take_messages(), QStringList());
}

void preview_test::failedRebuildIsReportedAndTriedAgain_data()
{
    QTest::addColumn<bool>("read_only");
    QTest::newRow("full device") << false;
    QTest::newRow("cache folder the user cannot write") << true;
}

// Fault: on a full disk both cache files came out empty in silence and counted as current; in a Cache
// folder the user could not write, the player got the previous user's streams.
void preview_test::failedRebuildIsReportedAndTriedAgain()
{
    QFETCH(bool, read_only);
    preview_bench bench;
    // A small file system of its own is mounted over Cache, so it can be filled up or made
    // read-only without touching anything else.
    velmux_test::tmpfs_mount volume(bench.folder.cache, "size=64k,mode=0755");
    if (!volume.mounted()) {
        QSKIP(qPrintable(QString::fromStdString(volume.refusal())));
    }
    // The previous user's pair.
    auto previous = two_streams(100, 200);
    previous.video = velmux_test::pattern(200, 0xE0);
    velmux_test::scripted_dialogs other_dialogs;
    flow::mod_dpg other_window{other_dialogs};
    preview_bench::open_in(other_window, bench.write_dpg(previous, "previous.dpg"));
    // The previous pair has to be written while there is still room and the folder can be written
    // to.
    bench.play_as(other_window);
    const auto stamp_before = velmux_test::read_file(volume.file("cache.stamp"));
    // The two rows fail at different steps, which the expected texts show: a read-only folder
    // refuses the new file itself, a full one refuses its bytes.
    if (read_only) {
        QCOMPARE(volume.remount_read_only(), 0);
    } else {
        QCOMPARE(velmux_test::fill_up(volume.file("filler")), ENOSPC);
    }
    const auto recipe = two_streams(3000, 5000);
    bench.open(bench.write_dpg(recipe));

    bench.play();

    const auto video_cache = QString::fromStdString(bench.folder.video_cache());
    const QString expected = read_only ? "could not be created:\r\nRead-only file system."
                                       : "could not be written:\r\nNo space left on device.";
    QCOMPARE(bench.take_messages(),
             QStringList{io_error_title + "|The file\r\n" + video_cache + "\r\n" + expected + not_started});
    QCOMPARE(bench.started.size(), 1); // the previous user's start only
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{0});
    QCOMPARE(bench.dialogs.main_window_states.back(), true);
    QCOMPARE(bench.busy.calls.back(), "hide");
    // Nothing partial: the previous pair and its stamp, no temporary.
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional(previous.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional(previous.audio));
    QCOMPARE(velmux_test::read_file(volume.file("cache.stamp")), stamp_before);
    QStringList expected_entries{"cache.lock", "cache.m1v", "cache.m2a", "cache.stamp"};
    if (!read_only) {
        // The list is sorted afterwards, so the place of the insertion does not matter: "filler"
        // ends up behind "cache.stamp".
        expected_entries.insert(1, "filler");
        std::sort(expected_entries.begin(), expected_entries.end());
    }
    QCOMPARE(cache_entries(bench.folder.cache), expected_entries);

    // The next preview tries again rather than trusting the failed one.
    if (!read_only) {
        std::filesystem::remove(volume.file("filler"));
    }
    bench.busy.calls.clear();
    bench.play();
    // "show" means that a copy was attempted. Had the failed preview counted as current, the
    // player would have started at once on the previous user's streams.
    QVERIFY(bench.busy.calls.contains("show"));
    if (read_only) {
        // The folder is still read-only, so the same refusal is told once more and the number of
        // starts stays at one.
        QCOMPARE(bench.take_messages().size(), 1);
        QCOMPARE(bench.started.size(), 1);
    } else {
        QCOMPARE(bench.take_messages(), QStringList());
        QCOMPARE(bench.at_start.back(), std::pair(recipe.video, recipe.audio));
        QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
    }
}

void preview_test::unreadableDpgFileIsReported()
{
    preview_bench bench;
    const auto path = bench.write_dpg(two_streams(300, 500));
    bench.open(path);
    // Removed after opening, so the module has a header while the preview finds no file under its
    // path.
    std::filesystem::remove(path);

    bench.play();

    QCOMPARE(bench.take_messages(),
             QStringList{io_error_title + "|The file\r\n" + QString::fromStdString(path) +
                         "\r\ncould not be opened:\r\nNo such file or directory." + not_started});
    QVERIFY(bench.started.isEmpty());
    // Not even cache.lock is there: the source is opened before anything is made in the cache
    // folder.
    QCOMPARE(cache_entries(bench.folder.cache), QStringList());
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{0});
}

void preview_test::dpgFileChangedSinceOpeningIsReported()
{
    preview_bench bench;
    const auto recipe = two_streams(300, 500);
    const auto path = bench.write_dpg(recipe);
    bench.open(path);
    // Another file of the same size under the same name: its streams must not play as the opened file's.
    auto other = recipe;
    other.video = velmux_test::pattern(500, 0x66);
    const auto other_path = bench.write_dpg(other, "other.dpg");
    // The rename gives the path another inode while name and size stay the same, so neither of
    // those is enough to recognise the opened file.
    std::filesystem::rename(other_path, path);

    bench.play();

    QCOMPARE(bench.take_messages(), QStringList{io_error_title + "|The file\r\n" + QString::fromStdString(path) +
                                                "\r\nhas changed on disk since it was opened." + not_started});
    QVERIFY(bench.started.isEmpty());
    QCOMPARE(cache_entries(bench.folder.cache), QStringList());
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{0});
}

// The opened file lies where the video cache is to be written. Copying would replace the source
// with one of its own streams, so the preview refuses and leaves both names as they were.
void preview_test::dpgFileInCacheFolderIsNeverReplaced()
{
    preview_bench bench;
    const auto recipe = two_streams();
    const auto content = velmux_test::build_dpg(recipe);
    velmux_test::write_file(bench.folder.video_cache(), content);
    bench.open(bench.folder.video_cache());

    bench.play();

    QCOMPARE(bench.take_messages(),
             QStringList{io_error_title + "|The file\r\n" + QString::fromStdString(bench.folder.video_cache()) +
                         "\r\nis the source, which is never overwritten." + not_started});
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(content));
    QVERIFY(!std::filesystem::exists(bench.folder.audio_cache()));
    QVERIFY(bench.started.isEmpty());
}

// Only an absolute path in XDG_CACHE_HOME counts; the other three rows must fall back to .cache in
// the home folder.
void preview_test::perUserCacheFolder_data()
{
    QTest::addColumn<QString>("xdg"); // "absolute", "relative", "empty" or "unset"
    QTest::newRow("XDG_CACHE_HOME") << "absolute";
    QTest::newRow("relative XDG_CACHE_HOME is ignored") << "relative";
    QTest::newRow("empty XDG_CACHE_HOME") << "empty";
    QTest::newRow("no XDG_CACHE_HOME") << "unset";
}

// No Cache folder beside the program (an installed program): a folder of the user's own, made private.
void preview_test::perUserCacheFolder()
{
    QFETCH(QString, xdg);
    // No Cache folder is made beside the program, which is what sends the preview to the per-user
    // folder.
    preview_bench bench(false);
    const velmux_test::temp_dir home;
    const auto saved_home = qgetenv("HOME");
    const auto saved_xdg = qgetenv("XDG_CACHE_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    // The expected base for every row but "absolute", which sets its own, with a blank in the name
    // and not yet on disk.
    std::filesystem::path base = home.path() / ".cache";
    if (xdg == "absolute") {
        base = home.path() / "xdg cache";
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(base.string()));
    } else if (xdg == "relative") {
        qputenv("XDG_CACHE_HOME", "relative/cache");
    } else if (xdg == "empty") {
        qputenv("XDG_CACHE_HOME", "");
    } else {
        qunsetenv("XDG_CACHE_HOME");
    }
    const auto recipe = two_streams();
    bench.open(bench.write_dpg(recipe));

    bench.play();
    // Both variables go back before the checks, which may leave the test early. The expected
    // folder is built from home and not from the environment.
    qputenv("HOME", saved_home);
    qputenv("XDG_CACHE_HOME", saved_xdg);

    const auto folder = base / "velmux" / "Cache";
    QCOMPARE(bench.take_messages(), QStringList());
    QCOMPARE(read_if_there((folder / "cache.m1v").string()), std::optional(recipe.video));
    QCOMPARE(read_if_there((folder / "cache.m2a").string()), std::optional(recipe.audio));
    // Both folders the preview made must be closed to other users, the inner one as well as its
    // parent.
    QCOMPARE(mode_of(base / "velmux"), 0700U);
    QCOMPARE(mode_of(folder), 0700U);
    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.started[0].arguments.mid(0, 3),
             (QStringList{q(folder / "cache.m1v"), "-audiofile", q(folder / "cache.m2a")}));
    QVERIFY(!std::filesystem::exists(bench.folder.cache)); // nothing made beside the program
    // A relative path taken at its word would have made this folder in the directory the test runs
    // in.
    QVERIFY(!std::filesystem::exists("relative"));
}

// A session without HOME (a service, env -i) still has a cache folder of its own, the account's, named
// as it is rather than as "$HOME/...".
void preview_test::perUserCacheFolderWithoutHome()
{
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the cache beside the program");
#else
    const auto saved_home = qgetenv("HOME");
    const auto saved_xdg = qgetenv("XDG_CACHE_HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_CACHE_HOME");
    // Asks for the folder alone, without a preview, so nothing is written to the real account's
    // home.
    const auto folder = preview::per_user_cache_folder();
    qputenv("HOME", saved_home);
    qputenv("XDG_CACHE_HOME", saved_xdg);
    // The expected home comes from the account database, the one source left when HOME is unset.
    const struct passwd* account = getpwuid(getuid());
    QVERIFY(account != nullptr);
    QCOMPARE(folder, (std::filesystem::path(account->pw_dir) / ".cache" / "velmux" / "Cache").string());
#endif
}

void preview_test::stampAndLockFiles()
{
    preview_bench bench;
    const auto recipe = two_streams();
    const auto path = bench.write_dpg(recipe);
    bench.open(path);
    // Another window holds the lock; the preview waits for it, serving its events meanwhile.
    preview::cache_lock other;
    std::atomic<bool> never{false};
    // acquire gives back something only when it fails, so the negation means success. The flag is
    // the caller's wish to stop waiting, and here it stays false.
    QVERIFY(!other.acquire(q(bench.folder.cache).toStdString(), never));
    QVERIFY(other.held());
    bool released = false;
    bool released_at_start = false;
    // This timer can fire only while play() serves events. If waiting for the lock blocked the
    // thread, the lock would never be released and the preview would not end.
    QTimer::singleShot(50, [&] {
        released = true;
        other.release();
    });
    bench.play();
    // Both must hold: the timer ran during play(), and the player was started, which the held lock
    // had kept back.
    released_at_start = released && !bench.at_start.isEmpty();
    QVERIFY(released_at_start);
    QCOMPARE(bench.at_start.first(), std::pair(recipe.video, recipe.audio));

    struct stat status {};
    QCOMPARE(::stat(path.c_str(), &status), 0);
    const auto record = preview::read_stamp(q(bench.folder.cache).toStdString());
    QVERIFY(record.has_value());
    QCOMPARE(record->dpg.device, static_cast<std::uint64_t>(status.st_dev));
    QCOMPARE(record->dpg.inode, static_cast<std::uint64_t>(status.st_ino));
    QCOMPARE(record->dpg.size, static_cast<std::int64_t>(status.st_size));
    // Seconds are widened to 64 bits before the multiplication. The nanoseconds matter, as two
    // writes within one second would otherwise look alike.
    QCOMPARE(record->dpg.modified_ns, std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec);
    // The stamp records the ranges as the header gives them, next to the identity of the file they
    // were cut from.
    QVERIFY((record->video == preview::stream_range{recipe.fields.video_offset, recipe.fields.video_size}));
    QVERIFY((record->audio == preview::stream_range{recipe.fields.audio_offset, recipe.fields.audio_size}));
    QVERIFY(record->video_file == preview::entry_identity(bench.folder.video_cache()));
    QVERIFY(record->audio_file == preview::entry_identity(bench.folder.audio_cache()));
    // Writing and parsing must lose nothing; a field that changed on the way would make a good
    // cache look foreign at the next preview.
    QVERIFY(preview::parse_stamp(preview::stamp_text(*record)) == record);
    // The lock is free again once the player has been started.
    QVERIFY(!other.acquire(q(bench.folder.cache).toStdString(), never));
}

// Two processes rebuild the one cache folder for different files again and again; every player start
// in either finds its own file's pair, and the folder ends with a pair that matches its stamp.
void preview_test::twoProcessesPreviewingAtOnce()
{
    // No bench here: the previews run in the helper processes, so the lock has to work between
    // processes and not merely between objects of one.
    const program_folder folder;
    const velmux_test::temp_dir files;
    // Sizes well above the helper's slice of 128 KiB, so each copy takes several slices in which
    // the other process can step in.
    auto x = two_streams(300000, 1000000);
    auto y = two_streams(200000, 1200000);
    y.audio = velmux_test::pattern(200000, 0x35);
    y.video = velmux_test::pattern(1200000, 0x93);
    const auto x_path = files.file("x.dpg");
    const auto y_path = files.file("y.dpg");
    velmux_test::write_file(x_path, velmux_test::build_dpg(x));
    velmux_test::write_file(y_path, velmux_test::build_dpg(y));

    QList<QProcess*> helpers;
    // Both are started before either is waited for, so their rounds overlap.
    for (const auto& path : {x_path, y_path}) {
        auto* helper = new QProcess(this);
        helper->setProcessChannelMode(QProcess::MergedChannels);
        // The helper ends with 0 only if each of its 12 rounds started a player, each start found
        // the right pair and no message came up.
        helper->start(PREVIEW_RACE_HELPER, {q(folder.dir), QString::fromStdString(path), "12"});
        helpers << helper;
    }
    for (auto* helper : helpers) {
        QVERIFY(helper->waitForFinished(120000));
        const auto output = QString::fromLocal8Bit(helper->readAll());
        // The helper's own output becomes the failure message, since it names the start that found
        // a wrong pair.
        QVERIFY2(helper->exitStatus() == QProcess::NormalExit && helper->exitCode() == 0, qPrintable(output));
        delete helper;
    }

    const auto record = preview::read_stamp(q(folder.cache).toStdString());
    QVERIFY(record.has_value());
    struct stat x_status {};
    QCOMPARE(::stat(x_path.c_str(), &x_status), 0);
    // Either process may have finished last, so the stamp's inode decides which file's streams the
    // folder must hold.
    const bool last_was_x = record->dpg.inode == static_cast<std::uint64_t>(x_status.st_ino);
    const auto& last = last_was_x ? x : y;
    QCOMPARE(read_if_there(folder.video_cache()), std::optional(last.video));
    QCOMPARE(read_if_there(folder.audio_cache()), std::optional(last.audio));
    QVERIFY(record->video_file == preview::entry_identity(folder.video_cache()));
    QVERIFY(record->audio_file == preview::entry_identity(folder.audio_cache()));
    QCOMPARE(cache_entries(folder.cache), (QStringList{"cache.lock", "cache.m1v", "cache.m2a", "cache.stamp"}));
}

// The worker copies while this thread serves its events: each slice of the copy waits until a timer of
// this thread has fired once more, which it could not if the copy blocked the thread.
void preview_test::timerFiresWhileStreamCopies()
{
    preview_bench bench;
    const auto recipe = two_streams(256 * 1024, 512 * 1024);
    bench.open(bench.write_dpg(recipe));
    // Counted on this thread and read on the worker, hence atomic.
    std::atomic<int> ticks{0};
    QStringList captions_at_tick;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const auto captions = bench.busy.calls.filter("caption:");
        // Notes the caption in force at each tick, to show below that ticks came during the
        // demuxing of both streams and not only between stages.
        captions_at_tick << (captions.isEmpty() ? QString() : captions.last());
    });
    timer.start(1);
    int slices = 0;
    int slices_that_saw_a_tick = 0;
    bench.slice_bytes = 64 * 1024;
    bench.after_slice = [&] {
        ++slices;
        const int seen = ticks;
        // Waits up to 2000 times 5 ms, about 10 s. A blocked thread then leaves the slice
        // uncounted and the comparison fails, while the test itself still ends.
        for (int wait = 0; wait < 2000 && ticks == seen; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ticks != seen) {
            ++slices_that_saw_a_tick;
        }
    };

    bench.play();
    timer.stop();

    // 256 KiB of audio in slices of 64 KiB make 4, and 512 KiB of video make 8.
    QCOMPARE(slices, 4 + 8);
    QCOMPARE(slices_that_saw_a_tick, slices);
    QVERIFY(captions_at_tick.contains("caption: Velmux 1.2 - Demuxing Video Stream"));
    QVERIFY(captions_at_tick.contains("caption: Velmux 1.2 - Demuxing Audio Stream"));
    QCOMPARE(bench.at_start.first(), std::pair(recipe.video, recipe.audio));
}

// Quit, a close box or the progress window's close box during a copy: the cache keeps its previous
// pair and stamp, nothing partial is left, the player is not started and nothing is said.
void preview_test::stopDuringCopyLeavesCacheAsItWas()
{
    preview_bench bench;
    auto previous = two_streams(100, 200);
    previous.video = velmux_test::pattern(200, 0xE0);
    velmux_test::scripted_dialogs other_dialogs;
    flow::mod_dpg other_window{other_dialogs};
    preview_bench::open_in(other_window, bench.write_dpg(previous, "previous.dpg"));
    // Fills the cache with another file's pair, so there is something that the stopped copy must
    // leave alone.
    bench.play_as(other_window);
    const auto stamp = (bench.folder.cache / "cache.stamp").string();
    const auto stamp_before = velmux_test::read_file(stamp);
    const auto video_before = preview::entry_identity(bench.folder.video_cache());

    const auto recipe = two_streams(256 * 1024, 1024 * 1024);
    bench.open(bench.write_dpg(recipe));
    // Shared with the preview, which looks at it while copying; the test sets it from a timer as a
    // window would.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> slices{0};
    // The copy waits after its third slice until the window's timer has asked it to stop, however
    // loaded the machine: the stop always comes in the middle of the copy.
    std::promise<void> asked;
    auto stop_asked = asked.get_future();
    bench.stop = stop;
    bench.slice_bytes = 64 * 1024;
    bench.after_slice = [&] {
        // The increment and the test are one atomic step, so exactly one slice waits. After 60 s
        // it goes on anyway, and the test fails at its checks.
        if (++slices == 3) {
            stop_asked.wait_for(std::chrono::seconds(60));
        }
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A promise takes its value once. The flag, already true on later ticks, keeps this branch
        // from running again.
        if (slices >= 3 && !*stop) {
            *stop = true;
            asked.set_value();
        }
    });
    watch.start(1);

    bench.play();
    watch.stop();

    // The whole copy would be 16 slices of video and 4 of audio; staying below 20 shows that the
    // stop ended it early.
    QVERIFY(slices < 16 + 4);
    QCOMPARE(bench.take_messages(), QStringList());
    // The one start is the previous window's; the stopped preview added none.
    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{0});
    QCOMPARE(bench.busy.calls.back(), "hide");
    QCOMPARE(bench.dialogs.main_window_states.back(), true);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional(previous.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional(previous.audio));
    // The same identity as before: the file was not replaced by an equal copy either.
    QVERIFY(preview::entry_identity(bench.folder.video_cache()) == video_before);
    QCOMPARE(velmux_test::read_file(stamp), stamp_before);
    QCOMPARE(cache_entries(bench.folder.cache), (QStringList{"cache.lock", "cache.m1v", "cache.m2a", "cache.stamp"}));

    *stop = false;
    // With the flag lowered, the same bench previews to the end, so a stopped preview leaves no
    // lock or half-done state that would hinder the next.
    bench.play();
    QCOMPARE(bench.at_start.back(), std::pair(recipe.video, recipe.audio));
}

void preview_test::realPlayerPlaysCacheFiles_data()
{
    QTest::addColumn<QString>("player");
    QTest::newRow("mplayer") << "/usr/bin/mplayer";
    QTest::newRow("mpv") << "/usr/bin/mpv";
}

void preview_test::realPlayerPlaysCacheFiles()
{
    QFETCH(QString, player);
    const QString ffmpeg = "/usr/bin/ffmpeg";
    QVERIFY2(QFileInfo(ffmpeg).isExecutable(), "ffmpeg is missing: scripts/setup.sh installs it");
    QVERIFY2(QFileInfo(player).isExecutable(), qPrintable(player + " is missing: scripts/setup.sh installs it"));
    // The player alone on the PATH, so that mpv is found only where no mplayer is.
    const velmux_test::temp_dir bin;
    const auto name = QFileInfo(player).fileName();
    // The link keeps the player's own name, by which the search finds it and tells which kind it
    // is.
    std::filesystem::create_symlink(player.toStdString(), bin.path() / name.toStdString());
    const auto original_path = qgetenv("PATH");

    preview_bench bench(true, false);
    int exit_code = 0;
    const auto video_file = bench.files.file("video.m1v");
    const auto audio_file = bench.files.file("audio.mp2");
    auto log =
        run(ffmpeg,
            {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=256x192:rate=25",
             "-frames:v", "10", "-f", "mpeg1video", QString::fromStdString(video_file)},
            exit_code);
    QVERIFY2(exit_code == 0, qPrintable(log));
    log = run(ffmpeg,
              {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=32000:duration=0.5", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2",
               QString::fromStdString(audio_file)},
              exit_code);
    QVERIFY2(exit_code == 0, qPrintable(log));

    velmux_test::dpg_file_contents recipe;
    recipe.audio = velmux_test::read_file(audio_file);
    recipe.video = velmux_test::read_file(video_file);
    recipe.fields.frames_total = 10;
    // 12.5 in steps of 1/256, half the rate encoded in the video itself.
    recipe.fields.fps = 12 * 256 + 128;
    recipe.fields.audio_sample_rate = 32000;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = static_cast<std::int32_t>(recipe.audio.size());
    recipe.fields.video_offset = static_cast<std::int32_t>(36 + recipe.audio.size());
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    bench.open(bench.write_dpg(recipe));

    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    // The bench only records this start. The player is run further down, where its output can be
    // read and its end awaited.
    bench.play();
    qputenv("PATH", original_path);

    QCOMPARE(bench.take_messages(), QStringList());
    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(recipe.video));
    const auto& command = bench.started[0];
    // The command names the link in the temporary folder, so both paths are resolved to the real
    // program before they are compared.
    QCOMPARE(QFileInfo(command.program).canonicalFilePath(), QFileInfo(player).canonicalFilePath());
    const bool mpv = name == "mpv";
    // Five of the ten pictures without screen or sound device, so the run is short and works on a
    // machine that has neither.
    const QStringList quiet_output = mpv ? QStringList{"--vo=null", "--ao=null", "--frames=5"}
                                         : QStringList{"-vo", "null", "-ao", "null", "-frames", "5"};
    log = run(command.program, command.arguments + quiet_output, exit_code);
    QVERIFY2(exit_code == 0, qPrintable(log));
    QVERIFY2(log.contains("256x192"), qPrintable(log));
    // Both players say when a given rate overrides the stream's own, each in its own words.
    QVERIFY2(log.contains(mpv ? "FPS forced to 12.500" : "FPS forced to be 12.500"), qPrintable(log));
    QVERIFY2(log.contains(mpv ? "32000Hz" : "AUDIO: 32000 Hz"), qPrintable(log));
}

// Makes a QCoreApplication: timers, events and processes work, and no display is needed because
// the progress view is a recorder.
QTEST_GUILESS_MAIN(preview_test)
#include "preview_test.moc"
