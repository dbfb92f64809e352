// The player window offscreen, without a sound device: play, pause, step and seek, through its keys
// and its slider, on clips that ffmpeg encodes.

#include "main_window_fixture.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "start_codes.h"
#include "threaded_dialogs.h"

#include "dpg/text_forms.h"
#include "outcomes/words.h"

#include "media/player_decoder.h"
#include "media/player_rgb.h"
#include "streams/player_streams.h"
#include "ui/frm_library.h"
#include "ui/library_model.h"
#include "ui/frm_player.h"
#include "ui/player_views.h"

#include <QAccessible>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class player_window_test : public QObject {
    Q_OBJECT

private:
    // Shared by all tests, which write the same two names again; each test's window is gone by the
    // time the next one opens its file.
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

    // A window over the file at `path`, without a sound device.
    static std::unique_ptr<frm_player> open_path(const std::string& path)
    {
        auto opened = streams::open_player_streams(path);
        if (!opened.streams) {
            qFatal("%s", outcomes::line(*opened.failure).c_str());
        }
        auto window =
            std::make_unique<frm_player>(std::move(*opened.streams), QStringLiteral("file"), frm_player::sound::none);
        window->show();
        // Its keys are the active window's.
        if (!QTest::qWaitForWindowActive(window.get())) {
            qFatal("the player's window did not become active");
        }
        return window;
    }

    // 5 fps, 65 pictures, an I picture every 12: 0, 12, 24, 36, 48, 60.
    std::unique_ptr<frm_player> open(bool with_list = true)
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file(with_list ? "listed.dpg" : "bare.dpg");
        velmux_test::write_file(path, with_list ? media_test::build_dpg2(clip, media_test::gop_entries(clip.video))
                                                : velmux_test::build_dpg(media_test::dpg_recipe(clip)));
        return open_path(path);
    }

    // Waits for the picture `number` to be shown.
    static bool shows(frm_player& window, QSignalSpy& spy, qint64 number)
    {
        // Shown already, before the spy listened (while the window became active).
        if (spy.isEmpty() && window.shown_frame() == number && !window.findChild<picture_view*>()->picture().isNull()) {
            return true;
        }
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

    static QLabel* label_named(frm_player& window, const char* name)
    {
        for (auto* found : window.findChildren<QLabel*>()) {
            if (found->accessibleName() == QLatin1String(name)) {
                return found;
            }
        }
        return nullptr;
    }

    static QString label(frm_player& window, const char* name)
    {
        const auto* found = label_named(window, name);
        return found != nullptr ? found->text() : QString();
    }

    // The clip of 5 fps as a version 2 file with its GOP list, changed by `change` (the file's bytes and
    // the video stream's offset in them).
    std::string listed_file(const char* name, const std::function<void(velmux_test::bytes&, std::size_t)>& change)
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        auto contents = media_test::build_dpg2(clip, media_test::gop_entries(clip.video));
        change(contents, static_cast<std::size_t>(velmux_test::le32(contents, 28)));
        const auto path = dir_.file(name);
        velmux_test::write_file(path, contents);
        return path;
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

    void notesReadAsSentences()
    {
        auto window = open(false);
        QCOMPARE(label(*window, "Status"),
                 QStringLiteral("No sound output: the picture runs on the system clock. The file has no GOP list "
                                "(version 0): the console cannot seek in it."));
    }

    // A header count of 0 beside a usable GOP list: the pictures are counted, as without a list.
    void framesTotalZeroIsCountedForTheSlider()
    {
        auto window =
            open_path(listed_file("count0.dpg", [](auto& bytes, std::size_t) { velmux_test::put_le32(bytes, 4, 0); }));
        auto* slider = window->findChild<gop_slider*>();
        QTRY_COMPARE_WITH_TIMEOUT(slider->maximum(), 64, 20000);
        QTRY_COMPARE(label(*window, "Position"), QStringLiteral("frame 0 of 65 · 0:00.000 / 0:13.000"));
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QTest::keyClick(window.get(), Qt::Key_Right);
        QVERIFY(shows(*window, spy, 24)); // the list's entry, not a scan's
    }

    // The second GOP's sequence header gives the width 0, so libavcodec refuses its pictures 12 to 23:
    // playing through, the window passes them over, keeps the last good picture and says what went wrong.
    void refusedPicturesAreToldAndPassedOver()
    {
        auto window = open_path(listed_file("refused.dpg", [](auto& bytes, std::size_t video) {
            std::size_t seen = 0;
            for (std::size_t at = video; at + 4 < bytes.size(); ++at) {
                if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == 0xB3 &&
                    seen++ == 1) {
                    bytes[at + 4] = 0;
                    bytes[at + 5] &= 0x0F;
                    break;
                }
            }
        }));
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        window->seek_to(9, media::seek_mode::exact);
        QVERIFY(shows(*window, spy, 9));
        spy.clear();
        window->play();
        QVERIFY(shows(*window, spy, 25));
        window->pause();
        for (const auto& arguments : spy) {
            const auto number = arguments.at(0).toLongLong();
            QVERIFY2(number < 12 || number > 23, qPrintable(QString::number(number)));
        }
        QVERIFY2(label(*window, "Status")
                     .contains(QStringLiteral(
                         " was refused by the MPEG-1 video decoder (Invalid data found when processing input).")),
                 qPrintable(label(*window, "Status")));
    }

    // Half of the video stream is in the file: the window plays what is there and says the file is cut.
    void cutFilePlaysUpToWhereItEnds()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        std::size_t present = 0;
        const auto path = listed_file("cut.dpg", [&](auto& bytes, std::size_t video) {
            present = clip.video.size() / 2;
            bytes.resize(video + present);
        });
        auto window = open_path(path);
        QVERIFY2(label(*window, "Status")
                     .contains(QStringLiteral("The file is cut: %1 of the video stream's %2 bytes are in it; it plays "
                                              "up to where that ends.")
                                   .arg(QString::fromStdString(dpg::integer_text(static_cast<std::int64_t>(present))),
                                        QString::fromStdString(
                                            dpg::integer_text(static_cast<std::int64_t>(clip.video.size()))))),
                 qPrintable(label(*window, "Status")));
        // Every picture but the one the cut runs through.
        const auto whole =
            static_cast<qint64>(velmux_test::oracle_pictures(velmux_test::slice(clip.video, 0, present)).size()) - 1;
        // Once the scan has counted them (perhaps while the window became active).
        QTRY_COMPARE_WITH_TIMEOUT(window->findChild<gop_slider*>()->maximum(), whole - 1, 20000);
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QTest::keyClick(window.get(), Qt::Key_End);
        QVERIFY(shows(*window, spy, whole - 1));
    }

    // The position's text reaches a screen reader as the label's description, its name staying
    // "Position": at once when it settles, and once a second while playing rather than with each picture.
    void positionIsDescribedWhenItSettles()
    {
        static QList<QAccessible::Event> descriptions;
        static QObject* watched = nullptr;
        QAccessible::setActive(true);
        const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->object() == watched && event->type() == QAccessible::DescriptionChanged) {
                descriptions << event->type();
            }
        });
        const auto restore = qScopeGuard([&] {
            QAccessible::installUpdateHandler(previous);
            QAccessible::setActive(false);
        });
        auto window = open();
        auto* position = label_named(*window, "Position");
        watched = position;
        auto* accessible = QAccessible::queryAccessibleInterface(position);
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        spy.clear();
        QTest::keyClick(window.get(), Qt::Key_Period);
        QVERIFY(shows(*window, spy, 1));
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Position"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("frame 1 of 65 · 0:00.200 / 0:13.000"));
        descriptions.clear();
        spy.clear();
        window->play();
        QVERIFY(shows(*window, spy, 16)); // 15 pictures, 3 s at 5 fps
        window->pause();
        // Seconds 1, 2 and 3 while playing, and the pause.
        QVERIFY2(descriptions.size() <= 4, qPrintable(QString::number(descriptions.size())));
        QCOMPARE(accessible->text(QAccessible::Description), label(*window, "Position"));
        watched = nullptr;
    }

    // At a whole zoom the screen grows with the window by whole multiples; Fit scales it to the window.
    void pictureGrowsWithTheWindow()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        auto* zoom = window->findChild<QComboBox*>(QStringLiteral("zoom"));
        auto* picture = window->findChild<picture_view*>();
        QTest::keyClick(window.get(), Qt::Key_1);
        QCOMPARE(zoom->currentIndex(), 0);
        QCOMPARE(picture->screen_rect().size(), QSize(256, 192));
        window->resize(1100, 900);
        QTRY_VERIFY(picture->height() > 600);
        const int whole = std::min(picture->width() / 256, picture->height() / 192);
        QVERIFY(whole >= 3);
        QCOMPARE(picture->screen_rect().size(), QSize(256 * whole, 192 * whole));
        // Sharp: each of the picture's pixels is a square of whole x whole pixels.
        const auto drawn = picture->grab().toImage();
        const auto screen = picture->screen_rect();
        const auto& source = picture->picture();
        for (int y = 0; y < source.height(); y += 17) {
            for (int x = 0; x < source.width(); x += 13) {
                for (int dy = 0; dy < whole; ++dy) {
                    for (int dx = 0; dx < whole; ++dx) {
                        const QPoint at(screen.left() + x * whole + dx, screen.top() + y * whole + dy);
                        QCOMPARE(drawn.pixel(at), source.pixel(x, y));
                    }
                }
            }
        }
        QTest::keyClick(window.get(), Qt::Key_0);
        QCOMPARE(zoom->currentIndex(), 3);
        const auto fitted = picture->screen_rect();
        QVERIFY(fitted.width() == picture->width() || fitted.height() == picture->height());
        QVERIFY(fitted.width() > 256 * whole || fitted.height() > 192 * whole);
    }

    void fullScreenByF11OrDoubleClickAndEscapeLeavesIt()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        auto* slider = window->findChild<gop_slider*>();
        auto* picture = window->findChild<picture_view*>();
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY(window->isFullScreen());
        QVERIFY(!slider->isVisible());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!window->isFullScreen());
        QVERIFY(window->isVisible());
        QVERIFY(slider->isVisible());
        QTest::mouseDClick(picture, Qt::LeftButton);
        QTRY_VERIFY(window->isFullScreen());
        QTest::keyClick(window.get(), Qt::Key_F11);
        QTRY_VERIFY(!window->isFullScreen());
        // Out of full screen, Escape closes the player as before.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
    }

    void volumeKeysAndMute()
    {
        auto window = open();
        auto* volume = window->findChild<QSlider*>(QStringLiteral("volume"));
        auto* mute = window->findChild<QToolButton*>(QStringLiteral("cmd_mute"));
        QCOMPARE(volume->value(), 80);
        QTest::keyClick(window.get(), Qt::Key_Up);
        QCOMPARE(volume->value(), 85);
        QTest::keyClick(window.get(), Qt::Key_Down);
        QTest::keyClick(window.get(), Qt::Key_Down);
        QCOMPARE(volume->value(), 75);
        QTest::keyClick(window.get(), Qt::Key_M);
        QVERIFY(mute->isChecked());
        QTest::keyClick(window.get(), Qt::Key_M);
        QVERIFY(!mute->isChecked());
    }

    // The console's screen has 5 bits for each of red, green and blue.
    void consoleColoursKeepFiveBitsOfEachChannel()
    {
        auto window = open();
        QSignalSpy spy(window.get(), &frm_player::picture_shown);
        QVERIFY(shows(*window, spy, 0));
        auto* picture = window->findChild<picture_view*>();
        const auto full = picture->picture().copy();
        QTest::keyClick(window.get(), Qt::Key_C);
        QVERIFY(window->findChild<QToolButton*>(QStringLiteral("cmd_console_colours"))->isChecked());
        const auto& console = picture->picture();
        QCOMPARE(console.size(), full.size());
        const auto five_bits = [](int channel) { return (channel & 0xF8) | (channel >> 5); };
        int changed = 0;
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const QRgb was = full.pixel(x, y);
                const QRgb now = console.pixel(x, y);
                changed += was != now ? 1 : 0;
                if (qRed(now) != five_bits(qRed(was)) || qGreen(now) != five_bits(qGreen(was)) ||
                    qBlue(now) != five_bits(qBlue(was))) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
                }
            }
        }
        QVERIFY(changed > 0);
        QTest::keyClick(window.get(), Qt::Key_C);
        QCOMPARE(picture->picture(), full);
    }

    // Plug-ins > Play reads the file off the window's thread: the menu command returns before the
    // player's window is there, which comes once the header and the GOP list are read.
    void playFromTheMainWindowOpensOffItsThread()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file("main.dpg");
        velmux_test::write_file(path, media_test::build_dpg2(clip, media_test::gop_entries(clip.video)));
        main_window_support::basic_main_window<velmux_test::threaded_dialogs> w;
        w.open(path);
        w.action("mnu_plugins_play")->trigger();
        QVERIFY(w.window.findChild<frm_player*>() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(w.window.findChild<frm_player*>() != nullptr, 20000);
        QVERIFY(w.dialogs.messages.empty());
        delete w.window.findChild<frm_player*>();
    }

    // Play in the library window opens the player over the library, not over the main window behind it.
    void playFromTheLibraryStandsOverTheLibrary()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        velmux_test::temp_dir folder;
        velmux_test::write_file(folder.file("listed.dpg"),
                                media_test::build_dpg2(clip, media_test::gop_entries(clip.video)));
        main_window_support::basic_main_window<velmux_test::threaded_dialogs> w;
        w.window.open_library(folder.path().string());
        frm_library* library = w.window.library();
        QTRY_VERIFY_WITH_TIMEOUT(!library->scanning() && library->model().rowCount() == 1, 20000);
        auto* files = library->findChild<QTableView*>("files");
        files->selectionModel()->select(files->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        library->findChild<QPushButton*>("play_button")->click();
        QTRY_VERIFY_WITH_TIMEOUT(library->findChild<frm_player*>() != nullptr, 20000);
        QVERIFY(w.dialogs.messages.empty());
        delete library->findChild<frm_player*>();
    }

    // The file written over since the main window opened it is refused, as the other commands refuse it.
    void playFromTheMainWindowRefusesAFileChangedSinceItWasOpened()
    {
        const auto& clip = media_test::shared_clip("fps5_13s");
        const auto path = dir_.file("changed.dpg");
        auto contents = media_test::build_dpg2(clip, media_test::gop_entries(clip.video));
        velmux_test::write_file(path, contents);
        main_window_support::basic_main_window<velmux_test::threaded_dialogs> w;
        w.open(path);
        contents.push_back(0);
        velmux_test::write_file(path, contents);
        w.action("mnu_plugins_play")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.dialogs.messages.empty(), 20000);
        QCOMPARE(w.dialogs.messages.back().prompt,
                 "The file\r\n" + path + "\r\nhas changed on disk since it was opened.");
        QVERIFY(w.window.findChild<frm_player*>() == nullptr);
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
