// The main window on a desktop: files given on the command line or dropped on it, the keyboard, and
// the place it reopens at.
#include "isolated_settings.h"
#include "shown_caption.h"

#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
#include "scripted_dialogs.h"
#include "ui/frm_main.h"
#include "ui/frm_video_header.h"
#include "ui/window_place.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QtTest>

#include <filesystem>

namespace {

// Test bench that wires scripted dialogs, the demuxer state and the main window together. Each
// member is constructed from the one before it, so the declaration order must stay. Every test
// builds its own, and two can live side by side, which is how one test compares two ways of
// opening a file.
struct main_window {
    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    int program_ends = 0;

    main_window()
    {
        // Counts the requests to end the program instead of ending it, so the test process
        // survives a confirmed quit and the test can check how many there were. The lambda holds
        // this, so the struct has to stay at one address.
        window.set_end_program([this] { ++program_ends; });
    }

    // The name must be the object name of a QLabel inside the window, because the result of
    // findChild is dereferenced without a null check.
    QString text(const char* name) const { return window.findChild<QLabel*>(name)->text(); }
    QAction* action(const char* name) const { return window.findChild<QAction*>(name); }
    QMenu* menu(const char* name) const { return window.findChild<QMenu*>(name); }
    // Needed before sending keys, since Qt matches shortcuts only against the active window.
    // QVERIFY leaves the enclosing function with a plain return, so this has to return void; a
    // failure here marks the test as failed but does not stop the caller.
    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// What a user can see of the window, and what the open leaves behind for later commands.
QStringList state_of(const main_window& w)
{
    // The entries are positional, so two windows compare equal only when each value agrees at the
    // same index, and a failed QCOMPARE points at the first index that differs.
    QStringList state{w.window.windowTitle()};
    for (const char* name : {"v", "ft", "fps", "af", "asr", "ac", "aso", "ass", "vf", "vso", "vss"}) {
        state << w.text(name);
    }
    const auto* ah = w.window.findChild<QGroupBox*>("ah");
    // isHidden rather than isVisible, because some tests never show the window. Every child of an
    // unshown window reports as not visible, while isHidden still tells an explicitly hidden group
    // apart.
    state << (ah->isHidden() ? "ah hidden" : "ah shown");
    for (const char* name : {"l_ah1", "ah1", "l_ah2", "ah2", "l_ah3", "ah3"}) {
        auto* label = w.window.findChild<QLabel*>(name);
        // A hidden label counts only as hidden, so text left over behind it makes no difference to
        // the comparison.
        state << (label->isHidden() ? QStringLiteral("hidden") : label->text());
    }
    for (const auto& message : w.dialogs.messages) {
        state << QString::fromStdString(message.title + "|" + message.prompt);
    }
    const auto& current = w.dpg.CurrentDpg;
    state << QString::fromStdString(current.CurrentFileTitle) << QString::fromStdString(current.CurrentFilePath)
          << QString::number(current.PreviewCached) << QString::fromStdString(w.dialogs.last_title());
    return state;
}

// Writes a small file whose header matches its contents and returns its path. Versions '1' and '2'
// get an extra header; other versions, '3' included, get none. The magic is written as given, so a
// caller can produce a file that is not a DPG.
std::string write_dpg(const velmux_test::temp_dir& dir, const std::string& name, const QByteArray& magic, char version,
                      bool riff)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.magic = magic.toStdString();
    recipe.fields.version = version;
    recipe.fields.frames_total = 240;
    // The rate is stored multiplied by 256, so 15 frames per second becomes 3840.
    recipe.fields.fps = 15 * 256;
    recipe.fields.audio_sample_rate = 32000;
    if (version == '1') {
        recipe.extra_header.resize(4);
        velmux_test::put_le32(recipe.extra_header, 0, 3);
    } else if (version == '2') {
        recipe.extra_header.resize(12);
        velmux_test::put_le32(recipe.extra_header, 0, 900);
        velmux_test::put_le32(recipe.extra_header, 4, 24);
        velmux_test::put_le32(recipe.extra_header, 8, 3);
    }
    recipe.audio = velmux_test::pattern(48, 0x20);
    recipe.video = riff ? velmux_test::avi_header_block(1, 15) : velmux_test::pattern(100, 0x60);
    // The offsets can be worked out only once the extra header has its final size. Audio starts
    // right after both headers: at 36 for version '0', 36 + 4 = 40 for '1' and 36 + 12 = 48 for
    // '2'. Video follows the audio without a gap.
    recipe.fields.audio_offset = static_cast<std::int32_t>(36 + recipe.extra_header.size());
    recipe.fields.audio_size = static_cast<std::int32_t>(recipe.audio.size());
    recipe.fields.video_offset = recipe.fields.audio_offset + recipe.fields.audio_size;
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto path = dir.file(name);
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    return path;
}

// The caller owns the data and must keep it alive until the drag is over, as the drag events hold
// only a raw pointer to it.
std::unique_ptr<QMimeData> dragged(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Sends a drag over the whole window and, when the window takes it, the drop. Returns whether the
// window accepted the drag.
bool drag_and_drop(frm_main& window, const QMimeData& data)
{
    const QPoint point = window.rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // A refused drag ends here without a drop, as in a real drag, where a widget that did not
    // accept the enter event gets no drop.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace

class frm_main_desktop_test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void givenFileTakesTheOpenDialogsWay_data();
    void givenFileTakesTheOpenDialogsWay();
    void givenFileReplacesTheOpenFile();
    void droppedFileOpens();
    void dragsOtherThanOneLocalFileAreRefused_data();
    void dragsOtherThanOneLocalFileAreRefused();
    void shortcutsRunTheirCommands();
    void quitShortcutStillAsks();
    void altKeysOpenTheMenus_data();
    void altKeysOpenTheMenus();
    void mnemonicsLeaveTheCaptionsAsTheyWere();
    void escapeClosesDetails();
    void windowReopensWhereItWas_data();
    void windowReopensWhereItWas();

private:
    // One instance serves all the tests of the class, so stored values carry over from one test to
    // the next unless a test clears them.
    isolated_settings settings_;
};

void frm_main_desktop_test::initTestCase()
{
    // When initTestCase fails, Qt Test runs none of the test functions, so no window is tested
    // without the settings being ready.
    QVERIFY(settings_.ready());
}

void frm_main_desktop_test::givenFileTakesTheOpenDialogsWay_data()
{
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("riff");
    QTest::addColumn<bool>("exists");
    QTest::newRow("version 0") << QByteArray("DPG") << '0' << false << true;
    QTest::newRow("version 1") << QByteArray("DPG") << '1' << true << true;
    QTest::newRow("version 2") << QByteArray("DPG") << '2' << true << true;
    QTest::newRow("version 3 with its notice") << QByteArray("DPG") << '3' << true << true;
    QTest::newRow("not a DPG file") << QByteArray("DPX") << '1' << false << true;
    // Nothing is written for this row, so its magic, version and riff values play no part beyond
    // the choice of the expected outcome.
    QTest::newRow("missing file") << QByteArray("DPG") << '0' << false << false;
}

// The file named on the command line and the file chosen in the open dialog end in the same window,
// the same messages and the same remembered title.
void frm_main_desktop_test::givenFileTakesTheOpenDialogsWay()
{
    QFETCH(QByteArray, magic);
    QFETCH(char, version);
    QFETCH(bool, riff);
    QFETCH(bool, exists);
    velmux_test::temp_dir dir;
    std::string path = dir.file("clip.dpg");
    if (exists) {
        path = write_dpg(dir, "clip.dpg", magic, version, riff);
    }

    main_window by_dialog;
    // The answer has to be queued before the trigger, because the action runs and asks for its
    // file before trigger returns.
    by_dialog.dialogs.file_answers.push_back(path);
    by_dialog.action("mnu_file_open")->trigger();

    main_window given;
    given.window.open_given_path(path);

    // A given path must open without any file dialog. This is checked separately because state_of
    // does not record file dialogs.
    QVERIFY(given.dialogs.file_dialogs.empty());
    QCOMPARE(state_of(given), state_of(by_dialog));
    // Version 3 belongs to this branch too: it opens despite its notice. That notice is covered by
    // the state comparison above, which includes the messages.
    if (exists && magic == "DPG") {
        QCOMPARE(given.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
        QCOMPARE(given.text("ft"), QStringLiteral("240"));
        QCOMPARE(given.dialogs.last_title(), std::string("clip.dpg"));
    } else {
        // The leading space is part of the title shown while no file is open; the close command
        // brings back the same text.
        QCOMPARE(given.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
        QCOMPARE(given.dialogs.messages.size(), std::size_t(1));
    }
}

void frm_main_desktop_test::givenFileReplacesTheOpenFile()
{
    velmux_test::temp_dir dir;
    main_window w;
    // The first file has an extra header and the second has none, so the group ah must disappear
    // again rather than keep showing values of the first file.
    w.window.open_given_path(write_dpg(dir, "first.dpg", "DPG", '2', true));
    w.window.open_given_path(write_dpg(dir, "second.dpg", "DPG", '0', false));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - second.dpg"));
    QVERIFY(w.window.findChild<QGroupBox*>("ah")->isHidden());
    QCOMPARE(w.dialogs.last_title(), std::string("second.dpg"));

    // The default output names follow the file opened last.
    w.dialogs.file_answers.push_back({});
    w.action("mnu_as_extract")->trigger();
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(1));
    // The suggested name is the title without its extension plus a suffix: second.dpg gives
    // second_AudioStream.mp2.
    QCOMPARE(w.dialogs.file_dialogs[0].settings.initial_file_name, std::string("second_AudioStream.mp2"));
}

void frm_main_desktop_test::droppedFileOpens()
{
    velmux_test::temp_dir dir;
    const auto path = write_dpg(dir, "dropped.dpg", "DPG", '1', false);
    main_window w;
    w.show();
    QVERIFY(w.window.acceptDrops());
    const auto data = dragged({QUrl::fromLocalFile(QString::fromStdString(path))});
    QVERIFY(drag_and_drop(w.window, *data));
    // Polls the title, so the file may also be opened after the drop event has returned. The
    // checks below depend on this wait having succeeded.
    QTRY_COMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - dropped.dpg"));
    QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, path);
    QCOMPARE(w.text("v"), QStringLiteral("1.0"));
    QCOMPARE(w.dialogs.last_title(), std::string("dropped.dpg"));
    QVERIFY(w.dialogs.file_dialogs.empty());
}

void frm_main_desktop_test::dragsOtherThanOneLocalFileAreRefused_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("text_only");
    const QString folder = QDir::tempPath();
    // Neither file is created, since the drag is expected to be refused for the number of URLs.
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(folder + "/a.dpg"),
                                              QUrl::fromLocalFile(folder + "/b.dpg")}
                               << false;
    QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.org/clip.dpg")} << false;
    QTest::newRow("plain text") << QList<QUrl>{} << true;
}

void frm_main_desktop_test::dragsOtherThanOneLocalFileAreRefused()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, text_only);
    main_window w;
    w.show();
    auto data = dragged(urls);
    if (text_only) {
        // Starts from a fresh object instead of adding text to the old one, so that the drag
        // carries no URL list at all, not even an empty one.
        data = std::make_unique<QMimeData>();
        data->setText(QDir::tempPath() + "/clip.dpg");
    }
    const QStringList before = state_of(w);
    QVERIFY(!drag_and_drop(w.window, *data));
    // Lets the event loop run for a moment, so an open that was merely postponed would show up in
    // the comparison.
    QTest::qWait(20);
    QCOMPARE(state_of(w), before);
}

void frm_main_desktop_test::shortcutsRunTheirCommands()
{
    velmux_test::temp_dir dir;
    const auto path = write_dpg(dir, "clip.dpg", "DPG", '2', true);
    main_window w;
    w.show();
    QCOMPARE(w.action("mnu_file_open")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));

    w.dialogs.file_answers.push_back(path);
    QTest::keyClick(&w.window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(1));
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));

    // The tick is called by hand rather than waiting for a timer, before using a command that
    // needs an open file. Other tests here do the same after opening one.
    w.window.timer_tick();
    QTest::keyClick(&w.window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    QCOMPARE(w.text("v"), QStringLiteral("-"));
    QVERIFY(w.dpg.CurrentDpg.CurrentFilePath.empty());
}

void frm_main_desktop_test::quitShortcutStillAsks()
{
    main_window w;
    w.show();
    // The answers are used in order: the first Ctrl+Q is declined and must leave program_ends at
    // 0, the second is confirmed and raises it to 1.
    w.dialogs.message_answers = {flow::answer::no, flow::answer::yes};
    QTest::keyClick(&w.window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(w.dialogs.messages[0].prompt, std::string("Do you really want to quit ?"));
    QCOMPARE(w.dialogs.messages[0].shown, flow::buttons::yes_no);
    QCOMPARE(w.program_ends, 0);
    QTest::keyClick(&w.window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(w.dialogs.messages.size(), std::size_t(2));
    QCOMPARE(w.program_ends, 1);
}

void frm_main_desktop_test::altKeysOpenTheMenus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << "mnu_file";
    QTest::newRow("Alt+D") << int(Qt::Key_D) << "mnu_demuxer";
    QTest::newRow("Alt+P") << int(Qt::Key_P) << "mnu_plugins";
    QTest::newRow("Alt+H") << int(Qt::Key_H) << "mnu_help";
}

void frm_main_desktop_test::altKeysOpenTheMenus()
{
    QFETCH(int, key);
    QFETCH(QString, menu);
    velmux_test::temp_dir dir;
    main_window w;
    // Demuxer and Plug-ins open only while a file is open.
    w.window.open_given_path(write_dpg(dir, "clip.dpg", "DPG", '2', true));
    w.window.timer_tick();
    w.show();
    QMenu* popup = w.menu(menu.toLatin1().constData());
    QVERIFY(!popup->isVisible());
    QTest::keyClick(&w.window, static_cast<Qt::Key>(key), Qt::AltModifier);
    QTRY_VERIFY(popup->isVisible());
    // Closes the popup so that it does not stay open, holding the input, when the window is
    // destroyed and the next row starts.
    popup->close();
}

// An ampersand in a title marks the Alt key; the title a user reads stays the same.
void frm_main_desktop_test::mnemonicsLeaveTheCaptionsAsTheyWere()
{
    main_window w;
    QStringList shown;
    QStringList keys;
    for (QAction* item : w.window.menuBar()->actions()) {
        shown << shown_caption(item->text());
        // PortableText gives the same spelling on every platform and in every language, so the
        // result can be compared with fixed strings such as Alt+F.
        keys << QKeySequence::mnemonic(item->text()).toString(QKeySequence::PortableText);
    }
    QCOMPARE(shown, (QStringList{"File", "Demuxer", "Plug-ins", "Help"}));
    QCOMPARE(keys, (QStringList{"Alt+F", "Alt+D", "Alt+P", "Alt+H"}));
    for (const char* item : {"mnu_file_open", "mnu_file_close", "mnu_file_quit"}) {
        QVERIFY2(!w.action(item)->text().contains(QLatin1Char('&')), item);
    }

    // The bar looks exactly like one whose titles have no mnemonics: no underlined letters.
    QMenuBar* bar = w.window.menuBar();
    QMenuBar plain;
    // Style, enabled state and size are all copied from the real bar, because each affects the
    // painted pixels. Only the ampersands are left to make a difference.
    plain.setStyle(bar->style());
    for (QAction* item : bar->actions()) {
        plain.addMenu(shown_caption(item->text()))->setEnabled(item->isEnabled());
    }
    // The window is shown first so that its layout has given the bar its final size before that
    // size is copied.
    w.window.show();
    plain.resize(bar->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // Both images are brought to one pixel format, so the comparison is about colours and not
    // about how each grab stores them.
    QCOMPARE(bar->grab().toImage().convertToFormat(QImage::Format_RGB32),
             plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void frm_main_desktop_test::escapeClosesDetails()
{
    velmux_test::temp_dir dir;
    main_window w;
    w.window.open_given_path(write_dpg(dir, "clip.dpg", "DPG", '2', true));
    w.show();
    w.window.timer_tick();
    w.action("mnu_vs_details")->trigger();
    // A QPointer turns null when its object is deleted, so the later check proves that Escape
    // destroyed the details window and did not just hide it.
    QPointer<frm_video_header> details;
    // The details window is a separate top-level window, so it is looked up by type among all
    // those of the application.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<frm_video_header*>(widget)) {
            details = found;
        }
    }
    QVERIFY(details);
    QVERIFY(QTest::qWaitForWindowActive(details));
    QTest::keyClick(details, Qt::Key_Escape);
    QTRY_VERIFY(details.isNull());
    QCOMPARE(w.program_ends, 0);
    QVERIFY(w.window.isVisible());
}

void frm_main_desktop_test::windowReopensWhereItWas_data()
{
    QTest::addColumn<QPoint>("left_at");
    QTest::addColumn<bool>("on_a_screen");
    QTest::newRow("near the top left") << QPoint(10, 20) << true;
    QTest::newRow("lower right") << QPoint(300, 150) << true;
    QTest::newRow("on a screen no longer there") << QPoint(5000, 4000) << false;
    // Horizontally this is within reach of a screen, but the title bar would lie above it and
    // could not be grabbed with the mouse, so the position must not be restored.
    QTest::newRow("title bar above every screen") << QPoint(10, -200) << false;
}

void frm_main_desktop_test::windowReopensWhereItWas()
{
    QFETCH(QPoint, left_at);
    QFETCH(bool, on_a_screen);
    // Removes the place saved by the previous row; otherwise the first window would start there
    // and first_start would not be the default position.
    settings_.clear();
    QPoint first_start;
    {
        // The first window is gone before the next one is built, so the place can reach it only
        // through the stored settings.
        main_window first;
        restore_window_place(first.window);
        first_start = first.window.pos();
        first.window.move(left_at);
        save_window_place(first.window);
    }
    main_window next;
    restore_window_place(next.window);
    // A reachable position comes back exactly, such as (300, 150). For (5000, 4000) the window
    // must instead stand where it did with nothing stored.
    QCOMPARE(next.window.pos(), on_a_screen ? left_at : first_start);
}

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(frm_main_desktop_test)
#include "frm_main_desktop_test.moc"
