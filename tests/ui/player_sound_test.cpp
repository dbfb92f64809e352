// The player window with a real sound device: a PulseAudio server of the test's own with a null sink,
// on a private runtime folder, started before anything asks Qt Multimedia for a device. The window is opened, played,
// sought and closed again and again; closing it while its sound plays and its decoder works must not
// deliver anything to the window being destroyed.

#include "media_fixtures.h"
#include "player_fixtures.h"
#include "run_program.h"

#include "streams/player_streams.h"
#include "ui/frm_player.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/wait.h>

namespace sound_device {

// pulseaudio as a daemon on a folder of its own; stopped by the process id it writes there.
class pulse_server {
public:
    pulse_server()
    {
        const auto runtime = folder_.path() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (runtime / "pulse").c_str(), 1);
        // Its cookie and state stay in the folder too.
        setenv("PULSE_STATE_PATH", (folder_.path() / "state").c_str(), 1);
        setenv("PULSE_COOKIE", (folder_.path() / "cookie").c_str(), 1);
        // Stopped by the destructor; should the test crash, it ends by itself once idle.
        const auto started = velmux_test::run({"pulseaudio", "--daemonize=yes", "--exit-idle-time=30", "-n",
                                               "--load=module-null-sink", "--load=module-native-protocol-unix",
                                               "--log-target=file:" + (folder_.path() / "log").string()});
        running_ = started.exit_code == 0;
        pid_file_ = runtime / "pulse" / "pid";
    }
    ~pulse_server()
    {
        std::ifstream in(pid_file_);
        pid_t pid = 0;
        if (in >> pid && pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    bool running() const { return running_; }

private:
    velmux_test::temp_dir folder_;
    std::filesystem::path pid_file_;
    bool running_ = false;
};

} // namespace sound_device

class player_sound_test : public QObject {
    Q_OBJECT

private:
    velmux_test::temp_dir dir_;
    std::optional<sound_device::pulse_server> server_;

    // 90 s at 15 fps with sound, whose GOP list holds only its first entry: End decodes every picture
    // on the way.
    std::string long_file()
    {
        media_test::clip clip;
        clip.recipe.rate_num = 15;
        clip.recipe.frames = 1350;
        clip.video_path = dir_.file("long.m1v");
        clip.audio_path = dir_.file("long.mp2");
        media_test::encode_m1v(clip.video_path, "testsrc=size=256x192:rate=15", clip.recipe.frames,
                               {"-q:v", "12", "-g", "15", "-bf", "2"});
        media_test::encode_mp2(clip.audio_path, "sine=frequency=440:sample_rate=32000", 90, 32000);
        clip.video = velmux_test::read_file(clip.video_path);
        clip.audio = velmux_test::read_file(clip.audio_path);
        const auto path = dir_.file("long.dpg");
        velmux_test::write_file(path, media_test::build_dpg2(clip, {media_test::gop_entry{0, 0}}));
        return path;
    }

private slots:
    void initTestCase() { server_.emplace(); }
    void cleanupTestCase() { server_.reset(); }

    // The keys that crashed the program in 7 of 11 runs, then Escape, fifty times.
    void openPlaySeekAndCloseFiftyTimes()
    {
        if (!server_->running()) {
            QSKIP("pulseaudio could not be started");
        }
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            QSKIP("Qt Multimedia finds no sound device on the test's PulseAudio server");
        }
        const auto path = long_file();
        for (int round = 0; round < 50; ++round) {
            auto opened = streams::open_player_streams(path);
            QVERIFY(opened.streams);
            auto* window =
                new frm_player(std::move(*opened.streams), QStringLiteral("long"), frm_player::sound::device);
            window->setAttribute(Qt::WA_DeleteOnClose);
            QSignalSpy shown(window, &frm_player::picture_shown);
            QSignalSpy gone(window, &QObject::destroyed);
            window->show();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QVERIFY(!shown.isEmpty() || shown.wait(10000));
            // Space plays, . . step (and pause), End goes to the last picture, Home to the first, Right
            // Right Left skip, Space plays, End, Space pauses, PgDn PgUp (nothing): the keys that crashed
            // the program in 7 of 11 runs before Escape. It waits for a picture where one must come.
            struct press {
                Qt::Key key;
                bool picture;
            };
            for (const auto [key, picture] :
                 {press{Qt::Key_Space, true}, press{Qt::Key_Period, true}, press{Qt::Key_Period, false},
                  press{Qt::Key_End, false}, press{Qt::Key_Home, true}, press{Qt::Key_Right, false},
                  press{Qt::Key_Right, false}, press{Qt::Key_Left, false}, press{Qt::Key_Space, false},
                  press{Qt::Key_End, false}, press{Qt::Key_Space, false}, press{Qt::Key_PageDown, false},
                  press{Qt::Key_PageUp, false}}) {
                shown.clear();
                QTest::keyClick(window, key);
                if (picture) {
                    QVERIFY2(!shown.isEmpty() || shown.wait(10000),
                             qPrintable(QStringLiteral("round %1, key %2").arg(round).arg(key)));
                }
            }
            // Closed while the decoder passes over the pictures before the last.
            QTest::keyClick(window, Qt::Key_Escape);
            // Its deletion, posted outside any event loop, is delivered here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(!gone.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
};

QTEST_MAIN(player_sound_test)
#include "player_sound_test.moc"
