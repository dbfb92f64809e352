// The player window offscreen, without a sound device: play, pause, step and seek, through its keys
// and its slider, on clips that ffmpeg encodes.

#include "media_fixtures.h"
#include "shared_clips.h"

#include "media/player_decoder.h"
#include "media/player_rgb.h"
#include "outcomes/words.h"
#include "streams/player_streams.h"
#include "ui/frm_player.h"
#include "ui/player_views.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <memory>
#include <mutex>

class player_window_test : public QObject {
    Q_OBJECT

private:
    velmux_test::temp_dir dir_;

    // Holds a scan at its first read past the stream's start until released.
    class scan_gate {
    public:
        bool pass(std::int64_t done)
        {
            std::unique_lock lock(mutex_);
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                on_window_thread_ = true; // held here, it would never be let go
                return true;
            }
            if (done > 0) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
            return true;
        }
        void wait_held()
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return held_; });
        }
        bool on_window_thread()
        {
            std::lock_guard lock(mutex_);
            return on_window_thread_;
        }
        void release()
        {
            {
                std::lock_guard lock(mutex_);
                released_ = true;
            }
            changed_.notify_all();
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool held_ = false;
        bool released_ = false;
        bool on_window_thread_ = false;
    };

    // 5 fps, 65 pictures, an I picture every 12: 0, 12, 24, 36, 48, 60.
    std::unique_ptr<frm_player> open(bool with_list = true)
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file(with_list ? "listed.dpg" : "bare.dpg");
        velmux_test::write_file(path, with_list ? media_test::build_dpg2(clip, media_test::gop_entries(clip.video))
                                                : velmux_test::build_dpg(media_test::dpg_recipe(clip)));
        auto opened = streams::open_player_streams(path);
        if (!opened.streams) {
            qFatal("%s", outcomes::line(*opened.failure).c_str());
        }
        auto window =
            std::make_unique<frm_player>(std::move(*opened.streams), QStringLiteral("clip"), frm_player::sound::none);
        window->show();
        return window;
    }

    // Waits for the picture `number` to be shown.
    static bool shows(frm_player& window, QSignalSpy& spy, qint64 number)
    {
        for (int i = 0; i < 200; ++i) {
            for (const auto& arguments : spy) {
                if (arguments.at(0).toLongLong() == number) {
                    return true;
                }
            }
            if (!spy.wait(5000)) {
                return false;
            }
        }
        return window.shown_frame() == number;
    }

    static QString label(frm_player& window, const char* name)
    {
        for (auto* found : window.findChildren<QLabel*>()) {
            if (found->accessibleName() == QLatin1String(name)) {
                return found->text();
            }
        }
        return {};
    }

private slots:
    void showsTheFirstPictureAndSaysThereIsNoSound()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        QCOMPARE(label(*window, "Position"), QStringLiteral("frame 0 of 65 · 0:00.000 / 0:13.000"));
        QVERIFY(label(*window, "Status").startsWith(QStringLiteral("No sound output")));
        auto* picture = window->findChild<picture_view*>();
        QVERIFY(picture != nullptr);
        QCOMPARE(picture->accessibleName(), QStringLiteral("Picture"));
        QCOMPARE(picture->zoom(), 2);
        QCOMPARE(picture->picture().size(), QSize(256, 192));
        // At the window's own size the volume is a slider to drag, not its handle alone, squeezed out
        // by the controls beside it.
        auto* volume = window->findChild<QSlider*>(QStringLiteral("volume"));
        QVERIFY(volume != nullptr && volume->isVisible());
        QVERIFY2(volume->width() >= 3 * volume->height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(volume->width()).arg(volume->height())));
    }

    void playsInOrderOnTheSystemClockAndPauses()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        QTest::keyClick(window.get(), Qt::Key_Space);
        QVERIFY(window->playing());
        QVERIFY(shows(*window, spy, 3));
        QTest::keyClick(window.get(), Qt::Key_Space);
        QVERIFY(!window->playing());
        qint64 previous = -1;
        for (const auto& arguments : spy) {
            QVERIFY(arguments.at(0).toLongLong() > previous);
            previous = arguments.at(0).toLongLong();
        }
        QCOMPARE(window->findChild<QToolButton*>(QStringLiteral("cmd_play"))->text(), QStringLiteral("Play"));
    }

    void stepsOnePictureExactly()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        for (const qint64 expected : {1, 2, 3}) {
            spy.clear();
            QTest::keyClick(window.get(), Qt::Key_Period);
            QVERIFY(shows(*window, spy, expected));
        }
        spy.clear();
        QTest::keyClick(window.get(), Qt::Key_Comma);
        QVERIFY(shows(*window, spy, 2));
        QCOMPARE(label(*window, "Position"), QStringLiteral("frame 2 of 65 · 0:00.400 / 0:13.000"));
    }

    void secondsAndEndsLandWhereTheConsoleLands()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        struct step {
            Qt::Key key;
            qint64 lands;
        };
        // Right from 0: 5 s is picture 25, the entry before it 24; from 24, picture 49 and entry 48;
        // Left from 48: picture 23, entry 12. End is the last picture itself, Home the first.
        for (const auto [key, lands] : {step{Qt::Key_Right, 24}, step{Qt::Key_Right, 48}, step{Qt::Key_Left, 12},
                                        step{Qt::Key_End, 64}, step{Qt::Key_Home, 0}}) {
            spy.clear();
            QTest::keyClick(window.get(), key);
            QVERIFY2(shows(*window, spy, lands), qPrintable(QString::number(lands)));
        }
    }

    void sliderPreviewsExactlyAndLandsOnTheEntry()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        auto* slider = window->findChild<gop_slider*>();
        QVERIFY(slider != nullptr);
        slider->setSliderDown(true);
        spy.clear();
        slider->setSliderPosition(30);
        QVERIFY(shows(*window, spy, 30));
        spy.clear();
        slider->setSliderDown(false);
        QVERIFY(shows(*window, spy, 24));
    }

    void fileWithoutListTellsTheConsoleCannotSeek()
    {
        auto window = open(false);
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        QVERIFY(label(*window, "Status").contains(QStringLiteral("the console cannot seek in it")));
        spy.clear();
        QTest::keyClick(window.get(), Qt::Key_Right);
        QVERIFY(shows(*window, spy, 24));
    }

    // A file without a GOP list whose video is the clip 400 times over (several buffers of the scan), its
    // scan held midway: the window shows its first picture and answers its events meanwhile, and a seek
    // past what the scan has found waits for the scan, not the window.
    void windowAnswersWhileTheScanOfALargeFileRuns()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        auto recipe = media_test::dpg_recipe(clip);
        constexpr int copies = 400;
        recipe.video.clear();
        for (int i = 0; i < copies; ++i) {
            recipe.video.insert(recipe.video.end(), clip.video.begin(), clip.video.end());
        }
        QVERIFY(recipe.video.size() > 2 * io::copy_buffer_size);
        recipe.fields.frames_total = 65 * copies;
        recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
        const auto path = dir_.file("large.dpg");
        velmux_test::write_file(path, velmux_test::build_dpg(recipe));

        scan_gate gate;
        auto opened =
            streams::open_player_streams(path, [&](std::int64_t done, std::int64_t) { return gate.pass(done); });
        QVERIFY(opened.streams && opened.streams->scan);
        const auto scan = opened.streams->scan;
        const auto let_go = qScopeGuard([&] { gate.release(); }); // before the scan is joined
        frm_player window(std::move(*opened.streams), QStringLiteral("large"), frm_player::sound::none);
        QSignalSpy shown(&window, &frm_player::picture_shown);
        QSignalSpy found(&window, &frm_player::seek_points_found);
        window.show();
        QVERIFY2(!gate.on_window_thread(), "the scan runs on the window's thread");
        gate.wait_held();
        QVERIFY(shows(window, shown, 0));

        // The last copy's second I picture, 65 x 39 + 12: far past the scan's first buffer.
        constexpr qint64 target = 65 * (copies - 1) + 12;
        shown.clear();
        window.seek_to(target + 3, media::seek_mode::console);
        bool answered = false;
        QTimer::singleShot(0, &window, [&] { answered = true; });
        QTRY_VERIFY(answered);
        QVERIFY(!scan->finished());
        QCOMPARE(found.count(), 0);
        QVERIFY(shown.isEmpty());

        gate.release();
        if (found.isEmpty()) {
            QVERIFY(found.wait(30000));
        }
        QCOMPARE(found.count(), 1);
        QVERIFY(shows(window, shown, target));
        QCOMPARE(window.shown_frame(), target);
        QVERIFY(scan->problem().empty());
    }

    // The window shows the pixels `velmux-cli frame` writes.
    void showsThePixelsTheFrameCommandWrites()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file("pixels.dpg");
        velmux_test::write_file(path, media_test::build_dpg2(clip, media_test::gop_entries(clip.video)));
        auto opened = streams::open_player_streams(path);
        QVERIFY(opened.streams);
        media::player_decoder decoder(*opened.streams, {.audio = false});
        QCOMPARE(decoder.seek(30, media::seek_mode::exact), 30);
        const auto picture = decoder.next_picture(true);
        QVERIFY(picture && picture->number == 30);
        const auto expected = media::picture_rgb(*picture);

        frm_player window(std::move(*opened.streams), QStringLiteral("clip"), frm_player::sound::none);
        QSignalSpy shown(&window, &frm_player::picture_shown);
        window.show();
        QVERIFY(shows(window, shown, 0));
        shown.clear();
        window.seek_to(30, media::seek_mode::exact);
        QVERIFY(shows(window, shown, 30));
        const auto& image = window.findChild<picture_view*>()->picture();
        QCOMPARE(image.size(), QSize(expected.width, expected.height));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const auto* rgb = &expected.pixels[(static_cast<std::size_t>(y) * expected.width + x) * 3];
                const QRgb pixel = image.pixel(x, y);
                if (qRed(pixel) != rgb[0] || qGreen(pixel) != rgb[1] || qBlue(pixel) != rgb[2]) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
                }
            }
        }
    }
};

QTEST_MAIN(player_window_test)
#include "player_window_test.moc"
