#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "dpg/mod_dpg.h"
#include "preview/command_line.h"
#include "preview/mplayer_play.h"
#include "preview/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

using velmux_test::bytes;

namespace {

const QString options_tail =
    QStringLiteral(" -mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3");
const QStringList option_arguments{
    "-mc",       "0", "-quiet",         "-vc", "+mpeg12", "-af", "resample=48000:1:2,volume=-4:1",
    "-osdlevel", "0", "-monitoraspect", "4:3"};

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
        if (on_caption) {
            on_caption();
        }
    }
    void set_value(int value) override { calls << "value:" + QString::number(value); }
    void repaint() override { calls << "repaint"; }
};

// A stand-in for the player that appends its arguments, one a line, and then "--" to a file beside it.
const char* const recording_player = "#!/bin/sh\n"
                                     "{ printf '%s\\n' \"$@\"; echo --; } >> \"$(dirname \"$0\")/launches.txt\"\n";

// The program's folder of a test, with a name that a shell would split and unquote.
struct program_folder {
    velmux_test::temp_dir root;
    std::filesystem::path dir = root.path() / "Velmux \"preview\" 's folder";
    std::filesystem::path cache = dir / "Cache";

    explicit program_folder(bool with_cache = true, bool with_player = true)
    {
        std::filesystem::create_directory(dir);
        if (with_cache) {
            std::filesystem::create_directory(cache);
        }
        if (with_player) {
            const auto player = (dir / "mplayer").string();
            velmux_test::write_file(player, bytes(recording_player, recording_player + std::strlen(recording_player)));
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
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        QStringList current;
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
    program_folder folder;
    velmux_test::temp_dir files;
    velmux_test::scripted_dialogs dialogs;
    dpg::mod_dpg module{dialogs};
    recording_view busy;
    QList<preview::player_command> started;
    bool really_start = false; // hand each start on to the system as well as recording it

    explicit preview_bench(bool with_cache = true, bool with_player = true) : folder(with_cache, with_player) {}

    std::string write_dpg(const velmux_test::dpg_file_spec& spec, const std::string& name = "clip.dpg")
    {
        auto path = files.file(name);
        velmux_test::write_file(path, velmux_test::build_dpg(spec));
        return path;
    }

    void open(const std::string& path)
    {
        dpg::io_status failure;
        QCOMPARE(module.DPG_Open(path, failure), std::int16_t{0});
        module.CurrentDpg.CurrentFileTitle = std::filesystem::path(path).filename().string();
        module.CurrentDpg.CurrentFilePath = path;
        module.DPG_Close();
        module.CurrentDpg.PreviewCached = 0;
    }

    void close()
    {
        module.CurrentDpg.CurrentFileTitle.clear();
        module.CurrentDpg.CurrentFilePath.clear();
        module.CurrentDpg.PreviewCached = 0;
    }

    void play()
    {
        const preview::player_environment environment{q(folder.dir), [this](const preview::player_command& command) {
                                                          started << command;
                                                          if (really_start) {
                                                              preview::start_detached(command);
                                                          }
                                                      }};
        preview::Mplayer_Play(module.CurrentDpg.CurrentFilePath, module, busy, environment);
    }
};

velmux_test::dpg_file_spec two_streams(std::size_t audio_size = 3000, std::size_t video_size = 5000)
{
    velmux_test::dpg_file_spec spec;
    spec.fields.fps = 15 * 256;
    spec.fields.audio_offset = 36;
    spec.fields.audio_size = static_cast<std::int32_t>(audio_size);
    spec.fields.video_offset = static_cast<std::int32_t>(36 + audio_size + 7);
    spec.fields.video_size = static_cast<std::int32_t>(video_size);
    spec.audio = velmux_test::pattern(audio_size, 0x11);
    spec.video = velmux_test::pattern(video_size, 0x5C);
    spec.tail = 9;
    return spec;
}

std::optional<bytes> read_if_there(const std::string& path)
{
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return velmux_test::read_file(path);
}

std::filesystem::file_time_type an_hour_ago()
{
    return std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
}

QString run(const QString& program, const QStringList& arguments, int& exit_code)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        exit_code = -1;
    } else {
        exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace

class preview_test : public QObject {
    Q_OBJECT

private slots:
    void commandLineCarriesFrameRate_data();
    void commandLineCarriesFrameRate();
    void argumentsKeepEachCachePathWhole();
    void playerFoundBesideProgramElseOnPath();
    void shortPathNameOnLinuxIsThePathItself();

    void firstPreviewWritesCacheAndStartsPlayer();
    void secondPreviewStartsPlayerWithoutCopying();
    void closeAndReopenRebuildsCache();
    void stagesShowCaptionsAndValuesInOrder();
    void frameRateUsesPointWhateverUserSeparator();
    void emptyOrNegativeStreamGivesEmptyCacheFile_data();
    void emptyOrNegativeStreamGivesEmptyCacheFile();
    void rangePastEndGetsOnlyTheBytesThere();
    void unreadableDpgFileInventsNoBytes();
    void missingCacheFolderIsSkippedSilently();
    void missingPlayerIsSkippedSilently();
    void dpgFileInCacheFolderIsNeverReplaced();

    void realPlayerPlaysCacheFiles();
};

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
    const auto value = static_cast<std::int16_t>(fps);

    const auto windows = preview::windows_command_line("C:\\TOOLS", value);
    QCOMPARE(windows, "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                      "\"C:\\TOOLS\\cache\\cache.m2a\" -fps " +
                          text + options_tail);

    const auto command = preview::player_command_for("/opt/velmux", value);
    QCOMPARE(command.arguments.mid(3, 2), (QStringList{"-fps", text}));
}

void preview_test::argumentsKeepEachCachePathWhole()
{
    const program_folder folder;
    const auto dir = q(folder.dir);
    const auto command = preview::player_command_for(dir, 23 * 256 + 112);
    QCOMPARE(command.program, dir + "/mplayer");
    QCOMPARE(command.arguments,
             QStringList({dir + "/Cache/cache.m1v", "-audiofile", dir + "/Cache/cache.m2a", "-fps", "23.4375"}) +
                 option_arguments);
}

void preview_test::playerFoundBesideProgramElseOnPath()
{
    const program_folder without_player(true, false);
    const auto dir = q(without_player.dir);
    const auto original_path = qgetenv("PATH");

    const velmux_test::temp_dir bin;
    const auto on_path = bin.file("mplayer");
    velmux_test::write_file(on_path, bytes(recording_player, recording_player + std::strlen(recording_player)));
    std::filesystem::permissions(on_path, std::filesystem::perms::owner_all);
    // A file named like the player that may not be run is no player.
    velmux_test::write_file((without_player.dir / "mplayer").string(), bytes{'x'});
    std::filesystem::permissions(without_player.dir / "mplayer", std::filesystem::perms::owner_read);

    qputenv("PATH", QByteArray::fromStdString(bin.path().string()));
    const auto found_on_path = preview::player_program(dir);
    qputenv("PATH", QByteArray::fromStdString((bin.path() / "nothing").string()));
    const auto nowhere = preview::player_program(dir);
    qputenv("PATH", original_path);

    QCOMPARE(found_on_path, QString::fromStdString(on_path));
    QCOMPARE(nowhere, dir + "/mplayer");
}

void preview_test::shortPathNameOnLinuxIsThePathItself()
{
    const QString path = "/opt/Velmux \"preview\" 's folder";
    QCOMPARE(preview::Get_ShortPathName(path), path);
}

void preview_test::firstPreviewWritesCacheAndStartsPlayer()
{
    preview_bench bench;
    bench.really_start = true;
    const auto spec = two_streams();
    bench.open(bench.write_dpg(spec));

    bench.play();

    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(spec.audio));
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
    QCOMPARE(bench.started.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(bench.folder.launches().size(), 1, 20000);
    const auto dir = q(bench.folder.dir);
    QCOMPARE(bench.folder.launches().first(),
             QStringList({dir + "/Cache/cache.m1v", "-audiofile", dir + "/Cache/cache.m2a", "-fps", "15"}) +
                 option_arguments);
    // Nothing but the two cache files is left in the cache folder.
    QCOMPARE(QDir(q(bench.folder.cache)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"cache.m1v", "cache.m2a"}));
    QVERIFY(bench.dialogs.messages.empty());
    QCOMPARE(bench.dialogs.main_window_states, std::vector<bool>{true});
}

void preview_test::secondPreviewStartsPlayerWithoutCopying()
{
    preview_bench bench;
    bench.really_start = true;
    const auto spec = two_streams();
    bench.open(bench.write_dpg(spec));
    bench.play();
    const auto old = an_hour_ago();
    std::filesystem::last_write_time(bench.folder.video_cache(), old);
    std::filesystem::last_write_time(bench.folder.audio_cache(), old);
    bench.busy.calls.clear();

    bench.play();

    QCOMPARE(std::filesystem::last_write_time(bench.folder.video_cache()), old);
    QCOMPARE(std::filesystem::last_write_time(bench.folder.audio_cache()), old);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
    QCOMPARE(bench.busy.calls, QStringList{"hide"}); // the window is never shown
    QCOMPARE(bench.started.size(), 2);
    QCOMPARE(bench.started[1].program, bench.started[0].program);
    QCOMPARE(bench.started[1].arguments, bench.started[0].arguments);
    QTRY_COMPARE_WITH_TIMEOUT(bench.folder.launches().size(), 2, 20000);
    QCOMPARE(bench.folder.launches()[1], bench.folder.launches()[0]);
}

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
    std::filesystem::last_write_time(bench.folder.video_cache(), old);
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

void preview_test::stagesShowCaptionsAndValuesInOrder()
{
    preview_bench bench;
    const auto spec = two_streams();
    velmux_test::write_file(bench.folder.video_cache(), bytes{1, 2, 3});
    velmux_test::write_file(bench.folder.audio_cache(), bytes{4, 5, 6});
    bench.open(bench.write_dpg(spec));
    // What the cache files hold when each caption appears: "v" once the video is cached, "a" the audio.
    QStringList cached;
    bench.busy.on_caption = [&] {
        cached << QString(read_if_there(bench.folder.video_cache()) == spec.video ? "v" : "") +
                      (read_if_there(bench.folder.audio_cache()) == spec.audio ? "a" : "");
    };

    bench.play();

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
    QCOMPARE(cached, (QStringList{"", "", "", "", "v"}));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(spec.audio));
}

void preview_test::frameRateUsesPointWhateverUserSeparator()
{
    preview_bench bench;
    bench.dialogs.separator = ',';
    auto spec = two_streams();
    spec.fields.fps = 12 * 256 + 128;
    bench.open(bench.write_dpg(spec));

    bench.play();

    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.started[0].arguments.mid(3, 2), (QStringList{"-fps", "12.5"}));
}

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
    velmux_test::write_file(bench.folder.audio_cache(), bytes{9, 9, 9});
    auto spec = two_streams();
    spec.fields.audio_size = audio_size;
    bench.open(bench.write_dpg(spec));

    bench.play();

    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(bytes{}));
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
}

void preview_test::rangePastEndGetsOnlyTheBytesThere()
{
    preview_bench bench;
    auto spec = two_streams(3000, 5000);
    spec.tail = 0;
    spec.fields.video_size = 5000 + 1234; // the file ends 1234 bytes early
    const auto path = bench.write_dpg(spec);
    bench.open(path);

    bench.play();

    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(spec.audio));
}

void preview_test::unreadableDpgFileInventsNoBytes()
{
    preview_bench bench;
    const auto spec = two_streams(300, 500);
    const auto path = bench.write_dpg(spec);
    bench.open(path);
    std::filesystem::remove(path);

    bench.play();

    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(bytes()));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(bytes()));
    QVERIFY(bench.dialogs.messages.empty());
    QCOMPARE(bench.started.size(), 1);
}

void preview_test::missingCacheFolderIsSkippedSilently()
{
    preview_bench bench(false);
    bench.open(bench.write_dpg(two_streams()));

    bench.play();

    QCOMPARE(QDir(q(bench.folder.dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"mplayer"});
    QVERIFY(bench.dialogs.messages.empty());
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.started[0].arguments.first(), q(bench.folder.dir) + "/Cache/cache.m1v");
    QVERIFY(bench.busy.calls.contains("caption: Velmux 1.2 - Caching Audio Stream"));
}

void preview_test::missingPlayerIsSkippedSilently()
{
    preview_bench bench(true, false);
    bench.really_start = true;
    const auto spec = two_streams();
    bench.open(bench.write_dpg(spec));
    const velmux_test::temp_dir empty_bin;
    const auto original_path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(empty_bin.path().string()));

    bench.play();
    qputenv("PATH", original_path);

    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(bench.started[0].program, q(bench.folder.dir) + "/mplayer");
    QVERIFY(bench.dialogs.messages.empty());
    QCOMPARE(bench.module.CurrentDpg.PreviewCached, std::int16_t{-1});
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
}

void preview_test::dpgFileInCacheFolderIsNeverReplaced()
{
    preview_bench bench;
    const auto spec = two_streams();
    const auto content = velmux_test::build_dpg(spec);
    velmux_test::write_file(bench.folder.video_cache(), content);
    bench.open(bench.folder.video_cache());

    bench.play();

    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(content));
    QCOMPARE(read_if_there(bench.folder.audio_cache()), std::optional<bytes>(spec.audio));
    QCOMPARE(bench.started.size(), 1);
}

void preview_test::realPlayerPlaysCacheFiles()
{
    const QString ffmpeg = "/usr/bin/ffmpeg";
    const QString mplayer = "/usr/bin/mplayer";
    QVERIFY2(QFileInfo(ffmpeg).isExecutable(), "ffmpeg is missing: scripts/setup.sh installs it");
    QVERIFY2(QFileInfo(mplayer).isExecutable(), "mplayer is missing: scripts/setup.sh installs it");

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

    velmux_test::dpg_file_spec spec;
    spec.audio = velmux_test::read_file(audio_file);
    spec.video = velmux_test::read_file(video_file);
    spec.fields.frames_total = 10;
    spec.fields.fps = 12 * 256 + 128;
    spec.fields.audio_sample_rate = 32000;
    spec.fields.audio_offset = 36;
    spec.fields.audio_size = static_cast<std::int32_t>(spec.audio.size());
    spec.fields.video_offset = static_cast<std::int32_t>(36 + spec.audio.size());
    spec.fields.video_size = static_cast<std::int32_t>(spec.video.size());
    bench.open(bench.write_dpg(spec));

    bench.play();

    QCOMPARE(bench.started.size(), 1);
    QCOMPARE(read_if_there(bench.folder.video_cache()), std::optional<bytes>(spec.video));
    const auto& command = bench.started[0];
    QCOMPARE(QFileInfo(command.program).canonicalFilePath(), QFileInfo(mplayer).canonicalFilePath());
    log =
        run(command.program, command.arguments + QStringList{"-vo", "null", "-ao", "null", "-frames", "5"}, exit_code);
    QVERIFY2(exit_code == 0, qPrintable(log));
    QVERIFY2(log.contains("256x192"), qPrintable(log));
    QVERIFY2(log.contains("FPS forced to be 12.500"), qPrintable(log));
    QVERIFY2(log.contains("AUDIO: 32000 Hz"), qPrintable(log));
}

QTEST_GUILESS_MAIN(preview_test)
#include "preview_test.moc"
