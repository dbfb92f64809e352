#include "dpg/mod_dpg.h"
#include "dpg_fixture.h"
#include "ui/frm_main.h"
#include "ui/qt_dialog_service.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

// The extraction commands through the main window's menus, with the program's own dialogs.
namespace {

using velmux_test::bytes;

// What a user met in each modal dialog of one command, in order: the kind of dialog, what it offered
// and whether the main window took input at that moment.
struct sighting {
    QString what; // "save:<proposed name>" or "box:<title>"
    bool main_window_enabled;
};

// Answers the modal dialogs of a command one after the other from a script; each answer runs once the
// next modal dialog is shown. A dialog left open is rejected after a while, so a failing check never
// leaves the test waiting.
class dialog_script : public QObject {
public:
    explicit dialog_script(QWidget& main_window) : main_window_(main_window) {}

    std::vector<sighting> seen;

    void choose(const QString& path) { steps_.push_back({true, path, {}}); }
    void press(QMessageBox::StandardButton button) { steps_.push_back({false, {}, button}); }

    // Runs `command` while the script answers its dialogs.
    void run(const std::function<void()>& command)
    {
        auto* poll = new QTimer(this);
        QPointer<QWidget> handled;
        auto deadline = std::make_shared<QDeadlineTimer>(10000);
        connect(poll, &QTimer::timeout, this, [this, poll, handled, deadline]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == handled) {
                if (deadline->hasExpired()) {
                    poll->stop();
                }
                return;
            }
            handled = modal;
            answer(modal);
        });
        poll->start(10);
        command();
        poll->stop();
        poll->deleteLater();
        QVERIFY2(steps_.empty(), "a scripted dialog was never shown");
    }

private:
    struct step {
        bool save;
        QString path;
        QMessageBox::StandardButton button;
    };

    void answer(QWidget* modal)
    {
        const bool enabled = main_window_.isEnabled();
        QTimer::singleShot(3000, modal, [left = QPointer<QWidget>(modal)] {
            if (left && left->isVisible()) {
                static_cast<QDialog*>(left.data())->reject();
            }
        });
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
            seen.push_back({"save:" + (field ? field->text() : QString()), enabled});
            if (steps_.empty() || !steps_.front().save) {
                dialog->reject();
                return;
            }
            QVERIFY(field);
            // The whole path in the name field, as a user may type it; the completer stays out of the way.
            field->setText(steps_.front().path);
            steps_.pop_front();
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back({"box:" + box->windowTitle(), enabled});
            if (steps_.empty() || steps_.front().save) {
                // An unscripted box: OK dismisses a notice; a question is left to the timeout.
                if (auto* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                }
                return;
            }
            auto* button = box->button(steps_.front().button);
            steps_.pop_front();
            QVERIFY(button);
            button->click();
        }
    }

    QWidget& main_window_;
    std::deque<step> steps_;
};

QStringList sightings(const std::vector<sighting>& seen)
{
    QStringList out;
    for (const auto& s : seen) {
        out << s.what + (s.main_window_enabled ? " (window enabled)" : " (window disabled)");
    }
    return out;
}

struct program {
    qt_dialog_service dialogs;
    dpg::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    dialog_script script{window};
    velmux_test::temp_dir dir;
    bytes content;

    program()
    {
        dialogs.set_native_file_dialogs(false);
        dialogs.set_main_window(&window);
        window.show();
    }

    QString path(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

    // Opens movie.dpg through File > Open; the timer then enables the menus.
    void open(const velmux_test::dpg_file_contents& spec)
    {
        content = velmux_test::build_dpg(spec);
        velmux_test::write_file(dir.file("movie.dpg"), content);
        script.choose(path("movie.dpg"));
        script.run([&] { trigger("mnu_file", "mnu_file_open"); });
        QCOMPARE(dpg.CurrentDpg.CurrentFileTitle, std::string("movie.dpg"));
        script.seen.clear();
        window.timer_tick();
    }

    // A menu item as a user reaches it: its menu is opened first, which decides whether it is enabled.
    void trigger(const char* menu, const char* item)
    {
        emit window.findChild<QMenu*>(menu)->aboutToShow();
        auto* action = window.findChild<QAction*>(item);
        QVERIFY2(action->isEnabled(), item);
        action->trigger();
    }

    bytes video() const
    {
        const auto offset = static_cast<std::size_t>(dpg.DpgHeader.VideoStreamOffset);
        return bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                     content.begin() + static_cast<std::ptrdiff_t>(offset) + dpg.DpgHeader.VideoStreamSize);
    }
};

// Audio at 36, then a video stream that begins with an AVI header of `rate` / `scale` frames per second.
velmux_test::dpg_file_contents riff_file(std::int16_t fps, std::int32_t scale, std::int32_t rate)
{
    velmux_test::dpg_file_contents spec;
    spec.fields.fps = fps;
    spec.fields.audio_offset = 36;
    spec.audio = velmux_test::pattern(64, 0x10);
    spec.fields.audio_size = 64;
    spec.fields.video_offset = 100;
    spec.video = velmux_test::avi_header_block(scale, rate);
    const auto data = velmux_test::pattern(40, 0xA0);
    spec.video.insert(spec.video.end(), data.begin(), data.end());
    spec.fields.video_size = static_cast<std::int32_t>(spec.video.size());
    return spec;
}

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
    QCOMPARE(sightings(p.script.seen),
             QStringList({"save:movie_AudioStream.mp2 (window disabled)", closing + " (window enabled)"}));
    QVERIFY(p.window.isEnabled());
    QCOMPARE(velmux_test::read_file(p.dir.file("audio.mp2")), velmux_test::pattern(64, 0x10));

    // A cancelled dialog ends the command with the window enabled as well.
    p.script.seen.clear();
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:audio_VideoStream.avi (window disabled)"}));
    QVERIFY(p.window.isEnabled());

    // The header export leaves the window as it is.
    p.script.seen.clear();
    p.script.choose(p.path("movie.hdr"));
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract_ho"); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_VideoHeader.bin (window enabled)"}));
    const auto video = p.video();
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
    QCOMPARE(p.dpg.CurrentDpg.VideoOutputPath, p.dir.file("old.avi"));
}

void extraction_ui_test::framerateQuestionComesFirst()
{
    program p;
    p.open(riff_file(30 * 256, 4, 125));
    p.script.press(QMessageBox::Yes);
    p.script.choose(p.path("out.avi"));
    p.script.run([&] { p.trigger("mnu_vs", "mnu_vs_extract"); });
    QCOMPARE(sightings(p.script.seen),
             QStringList({"box: Correct Framerate Difference of 31.25 to 30 FPS ? (window enabled)",
                          "save:movie_VideoStream.avi (window disabled)", closing + " (window enabled)"}));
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
    auto spec = riff_file(15 * 256, 1, 15);
    spec.fields.audio_offset = 37;
    spec.audio = velmux_test::pattern(8 << 20, 0x31);
    spec.fields.audio_size = static_cast<std::int32_t>(spec.audio.size());
    spec.fields.video_offset = 37 + spec.fields.audio_size;
    return spec;
}

// Runs `act` on the progress dialog once it shows, and counts the ticks of a timer meanwhile.
struct progress_watch : QObject {
    int ticks = 0;
    QString label;
    std::function<void(QProgressDialog*)> act;

    progress_watch()
    {
        auto* ticker = new QTimer(this);
        connect(ticker, &QTimer::timeout, this, [this] { ++ticks; });
        ticker->start(10);
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("progress")) {
                    poll->stop();
                    // The label is set at the next update of the bar.
                    QTimer::singleShot(120, this, [this, dialog = QPointer<QProgressDialog>(dialog)] {
                        if (dialog) {
                            label = dialog->labelText();
                            act(dialog);
                        }
                    });
                }
            }
        });
        poll->start(20);
    }
};

} // namespace

void extraction_ui_test::longCopyShowsProgressAndCancelLeavesEveryByte()
{
    program p;
    p.open(long_audio_file());
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    const bytes old = velmux_test::pattern(300, 0x99);
    velmux_test::write_file(p.dir.file("old.mp2"), old);
    p.script.choose(p.path("old.mp2"));
    p.script.press(QMessageBox::Yes);
    progress_watch watch;
    bool window_enabled_during_copy = true;
    watch.act = [&](QProgressDialog* dialog) {
        window_enabled_during_copy = p.window.isEnabled();
        QVERIFY(dialog->isEnabled());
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
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), (std::vector<std::string>{"movie.dpg", "old.mp2"}));
    QVERIFY(p.window.isEnabled());
}

void extraction_ui_test::closingDuringALongCopyCancelsItAndEnds()
{
    program p;
    int ends = 0;
    p.window.set_end_program([&] { ++ends; });
    p.open(long_audio_file());
    p.dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
    p.script.choose(p.path("new.mp2"));
    progress_watch watch;
    watch.act = [&](QProgressDialog*) { p.window.close(); };
    p.script.run([&] { p.trigger("mnu_as", "mnu_as_extract"); });

    QTRY_COMPARE(ends, 1);
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_AudioStream.mp2 (window disabled)"}));
    QCOMPARE(velmux_test::folder_entries(p.dir.path()), (std::vector<std::string>{"movie.dpg"}));
}

QTEST_MAIN(extraction_ui_test)
#include "extraction_ui_test.moc"
