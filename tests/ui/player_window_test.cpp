// The player window offscreen, without a sound device: play, pause, step and seek, through its keys
// and its slider, on clips that ffmpeg encodes.

#include "media_fixtures.h"
#include "shared_clips.h"

#include "media/player_streams.h"
#include "ui/frm_player.h"
#include "ui/player_views.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// Each test attaches a spy to picture_shown, sends input and waits for a picture number. The spy
// keeps old emissions, so it has to be cleared before input whose target may have been shown
// already.
class player_window_test : public QObject {
    Q_OBJECT

private:
    // Shared by all tests, which write the same two names again; each test's window is gone by the
    // time the next one opens its file.
    velmux_test::temp_dir dir_;

    // 5 fps, 65 pictures, an I picture every 12: 0, 12, 24, 36, 48, 60.
    std::unique_ptr<frm_player> open(bool with_list = true)
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file(with_list ? "listed.dpg" : "bare.dpg");
        velmux_test::write_file(path, with_list ? media_test::build_dpg2(clip, media_test::gop_entries(clip.video))
                                                : velmux_test::build_dpg(media_test::dpg_recipe(clip)));
        auto opened = media::open_player_streams(path);
        if (!opened.streams) {
            // Ends the run at once: the QVERIFY macros return without a value, so they cannot be
            // used in a function that returns a window.
            qFatal("%s", opened.problem.c_str());
        }
        // The window takes over the opened streams. Without sound, playback does not depend on an
        // audio device of the machine.
        auto window =
            std::make_unique<frm_player>(std::move(*opened.streams), QStringLiteral("clip"), frm_player::sound::none);
        window->show();
        return window;
    }

    // Waits for the picture `number` to be shown.
    static bool shows(frm_player& window, QSignalSpy& spy, qint64 number)
    {
        // Emissions already recorded are searched first, then one more is awaited and the whole
        // list searched again. Five seconds without a signal give up, and the 200 rounds bound a
        // player that keeps showing other pictures.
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
        // Labels are found by their accessible name, not their object name. A missing one gives an
        // empty text, so the caller's comparison fails instead of crashing.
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
        // 65 pictures at 5 per second make the 13 seconds.
        QCOMPARE(label(*window, "Position"), QStringLiteral("frame 0 of 65 · 0:00.000 / 0:13.000"));
        QVERIFY(label(*window, "Status").startsWith(QStringLiteral("No sound output")));
        auto* picture = window->findChild<picture_view*>();
        QVERIFY(picture != nullptr);
        QCOMPARE(picture->accessibleName(), QStringLiteral("Picture"));
        // The zoom is kept apart from the picture, which stays at its own 256 by 192 pixels.
        QCOMPARE(picture->zoom(), 2);
        QCOMPARE(picture->picture().size(), QSize(256, 192));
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
        // Starts below picture 0, which is still in the spy. The strict comparison catches a
        // repeat or a step back but lets a skipped picture pass.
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
        // Without this, the 2 recorded on the way forward would satisfy the wait before the key
        // had any effect.
        spy.clear();
        QTest::keyClick(window.get(), Qt::Key_Comma);
        QVERIFY(shows(*window, spy, 2));
        // Picture 2 at 5 per second starts at 2 / 5 = 0.4 s.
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
            // The jumps build on each other, so their order matters; clearing also keeps the
            // opening picture 0 from answering for Home.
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
        // Stands for holding the handle: while it is down, a new position only previews, and
        // letting go settles the jump.
        slider->setSliderDown(true);
        spy.clear();
        slider->setSliderPosition(30);
        QVERIFY(shows(*window, spy, 30));
        spy.clear();
        slider->setSliderDown(false);
        // 30 is as far from entry 24 as from 36; the release takes the earlier one.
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
};

QTEST_MAIN(player_window_test)
#include "player_window_test.moc"
