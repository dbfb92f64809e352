/*
 * Checks the main window through the main_window fixture, which pairs the real window with
 * scripted dialogs that record the messages and file dialogs asked for. A test builds its own
 * fixture, so no window state passes from one to the next, and finds widgets and actions by object
 * name. Tests that need a file write a small one to a temporary folder, open it through the
 * fixture and then read the labels or the recorded dialogs. Answers to dialogs have to be queued
 * before the action that asks for them, because the action runs to its end inside trigger().
 */
#include "main_window_fixture.h"

// The main window as it starts: captions, menus, layout; and its own commands.
using namespace main_window_support;

// Lets flow::answer travel through the test table: quitAsksFirst_data adds it as a column and
// QFETCH reads it back, and both store the value by its meta type.
Q_DECLARE_METATYPE(flow::answer)

class frm_main_test : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it fills the table for the slot of the same name, which then runs once
    // per row.
    void startsWithNothingOpen();
    void captionLabelsNameTheirValues_data();
    void captionLabelsNameTheirValues();
    void menusHaveTheirCaptionsAndStartStates_data();
    void menusHaveTheirCaptionsAndStartStates();
    void layoutIsFixedWithHalfRowGaps();
    void quitAsksFirst_data();
    void quitAsksFirst();
    void closeBoxEndsTheProgramWithoutAQuestion();
    void command1ShowsTheWholeFrameRate_data();
    void command1ShowsTheWholeFrameRate();
    void command1WorksBeforeAndAfterFiles();
    void demuxerItemsReachTheCore_data();
    void demuxerItemsReachTheCore();
};

// Looks at the window straight after construction, with no event loop run in between, so the first
// half shows the state before the timer has fired.
void frm_main_test::startsWithNothingOpen()
{
    main_window w;
    QCOMPARE(w.window.windowTitle(), QStringLiteral(" Velmux 1.4 - GBA\\NDS-MPEG Demuxer"));
    // The expected list is built to the length of header_values, so a row added there is checked
    // here without a change.
    QCOMPARE(texts_of(w, header_values), QStringList(header_values.size(), "-"));
    QCOMPARE(texts_of(w, additional_values), QStringList(3, "-"));
    QVERIFY(w.ah()->isHidden());
    QCOMPARE(w.ah()->title(), QStringLiteral("DPG Additonal Header"));
    QCOMPARE(w.window.findChild<QGroupBox*>("Frame1")->title(), QStringLiteral("DPG Header :"));
    QCOMPARE(w.window.findChild<QGroupBox*>("Frame2")->title(), QString());

    auto* timer = w.window.findChild<QTimer*>("Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());

    // Close starts enabled and is switched off by the first tick, not by the constructor. Calling
    // timer_tick() directly stands for the 100 ms timer, so the test neither waits nor depends on
    // timing.
    QVERIFY(w.action("mnu_file_close")->isEnabled());
    w.window.timer_tick();
    QVERIFY(!w.action("mnu_file_close")->isEnabled());
    QVERIFY(!menu_enabled(w, "mnu_demuxer"));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.dialogs.messages.empty());
}

// A row gives the caption label's object name, its exact text and the name of the value label it
// belongs to. The value names match those the layout test pairs with an "l_" prefix.
void frm_main_test::captionLabelsNameTheirValues_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::newRow("v") << "l_v"
                       << "DPG Format Version :"
                       << "v";
    QTest::newRow("ft") << "l_ft"
                        << "Frames Total :"
                        << "ft";
    QTest::newRow("fps") << "l_fps"
                         << "Frames Per Second :"
                         << "fps";
    QTest::newRow("af") << "l_af"
                        << "Audio Stream Format :"
                        << "af";
    QTest::newRow("asr") << "l_asr"
                         << "Audio Sample Rate :"
                         << "asr";
    QTest::newRow("ac") << "l_ac"
                        << "Audio Channels :"
                        << "ac";
    // The two spaces before the colon are part of the expected caption, here and in the other
    // offset and size rows. The comparison is exact, so tidying them makes the test fail.
    QTest::newRow("aso") << "l_aso"
                         << "Audio Stream Offset  :"
                         << "aso";
    QTest::newRow("ass") << "l_ass"
                         << "Audio Stream Size  :"
                         << "ass";
    QTest::newRow("vf") << "l_vf"
                        << "Video Format :"
                        << "vf";
    QTest::newRow("vso") << "l_vso"
                         << "Video Stream Offset  :"
                         << "vso";
    QTest::newRow("vss") << "l_vss"
                         << "Video Stream Size  :"
                         << "vss";
    QTest::newRow("ah1") << "l_ah1"
                         << "Pixel File Format :"
                         << "ah1";
    // The same text as the asr row. Captions are therefore not unique in the window, and only the
    // object name and the buddy tell the two apart.
    QTest::newRow("ah2") << "l_ah2"
                         << "Audio Sample Rate :"
                         << "ah2";
    QTest::newRow("ah3") << "l_ah3"
                         << "Audio Channels :"
                         << "ah3";
}

void frm_main_test::captionLabelsNameTheirValues()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, value);
    main_window w;
    QLabel* caption_label = w.label(caption);
    QLabel* value_label = w.label(value);
    // QVERIFY leaves the test when it fails, so a misspelt or missing name ends here instead of
    // being dereferenced below.
    QVERIFY(caption_label && value_label);
    QCOMPARE(caption_label->text(), text);
    QCOMPARE(caption_label->buddy(), value_label);

    // Assistive technology reads the value as labelled by its caption, and by the text it shows.
    QAccessibleInterface* value_interface = QAccessible::queryAccessibleInterface(value_label);
    QVERIFY(value_interface);
    QCOMPARE(value_interface->text(QAccessible::Name), QStringLiteral("-"));
    // The frame around the row labels it too.
    QList<QObject*> labels;
    // relations() gives pairs of an interface and the kind of relation; the first half leads back
    // to the widget that does the labelling.
    for (const auto& relation : value_interface->relations(QAccessible::Label)) {
        labels << relation.first->object();
    }
    // The order counts in this comparison: the caption first, then the frame that holds the value.
    QCOMPARE(labels, (QList<QObject*>{caption_label, value_label->parentWidget()}));
}

// The enabled column is the state at construction, before any timer tick. An empty "under" means
// the item sits on the menu bar itself.
void frm_main_test::menusHaveTheirCaptionsAndStartStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("under");
    QTest::addColumn<bool>("enabled");
    // The item of the same menu that this one comes after, further up the menu: "" for the first.
    QTest::addColumn<QString>("follows");
    QTest::newRow("mnu_file") << "mnu_file"
                              << "File"
                              << "" << true << "";
    QTest::newRow("mnu_file_open") << "mnu_file_open"
                                   << "Open (*.dpg)"
                                   << "mnu_file" << true << "";
    // Enabled here although nothing is open, because no tick has run yet; startsWithNothingOpen
    // checks that the first tick turns it off.
    QTest::newRow("mnu_file_close") << "mnu_file_close"
                                    << "Close"
                                    << "mnu_file" << true << "mnu_file_open";
    QTest::newRow("mnu_file_quit") << "mnu_file_quit"
                                   << "Quit"
                                   << "mnu_file" << true << "mnu_file_close";
    // The menu as a whole is disabled while the entries beneath it keep their own state, so the
    // rows for its submenus and items still expect true.
    QTest::newRow("mnu_demuxer") << "mnu_demuxer"
                                 << "Demuxer"
                                 << "" << false << "mnu_file";
    QTest::newRow("mnu_as") << "mnu_as"
                            << "Audio Stream"
                            << "mnu_demuxer" << true << "";
    QTest::newRow("mnu_as_extract") << "mnu_as_extract"
                                    << "Extract"
                                    << "mnu_as" << true << "";
    QTest::newRow("mnu_vs") << "mnu_vs"
                            << "Video Stream"
                            << "mnu_demuxer" << true << "mnu_as";
    QTest::newRow("mnu_vs_extract_ho") << "mnu_vs_extract_ho"
                                       << "Extract (Header only)"
                                       << "mnu_vs" << true << "";
    QTest::newRow("mnu_vs_extract") << "mnu_vs_extract"
                                    << "Extract"
                                    << "mnu_vs" << true << "mnu_vs_extract_ho";
    QTest::newRow("mnu_vs_details") << "mnu_vs_details"
                                    << "Details (Header)"
                                    << "mnu_vs" << true << "mnu_vs_extract";
    QTest::newRow("mnu_plugins") << "mnu_plugins"
                                 << "Plug-ins"
                                 << "" << false << "mnu_demuxer";
    QTest::newRow("mnu_plugins_mplayer") << "mnu_plugins_mplayer"
                                         << "Mplayer"
                                         << "mnu_plugins" << true << "";
    QTest::newRow("mnu_help") << "mnu_help"
                              << "Help"
                              << "" << true << "mnu_plugins";
    QTest::newRow("mnu_help_about") << "mnu_help_about"
                                    << "About"
                                    << "mnu_help" << true << "";
}

void frm_main_test::menusHaveTheirCaptionsAndStartStates()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, under);
    QFETCH(bool, enabled);
    QFETCH(QString, follows);
    main_window w;
    // Turns a table name into the action that stands in its parent's list. For a menu that is its
    // menuAction(), which replaces whatever the lookup by action name gave; for a plain item it is
    // the action itself.
    const auto item_of = [&w](const QString& item_name) {
        QAction* item = w.action(item_name.toLatin1().constData());
        if (QMenu* menu = w.menu(item_name.toLatin1().constData())) {
            item = menu->menuAction();
        }
        return item;
    };
    QAction* item = item_of(name);
    // A menu has an enabled state as a widget besides that of the entry that opens it. Both are
    // compared, so the two cannot drift apart unnoticed.
    if (QMenu* menu = w.menu(name.toLatin1().constData())) {
        QCOMPARE(menu->isEnabled(), enabled);
    }
    QVERIFY(item);
    QCOMPARE(shown_caption(item->text()), caption);
    QCOMPARE(item->isEnabled(), enabled);

    // Display order follows the table: each item sits in the menu it belongs to, below the item before
    // it in the table (the menus may hold items of their own between them).
    const QList<QAction*> siblings =
        under.isEmpty() ? w.window.menuBar()->actions() : w.menu(under.toLatin1().constData())->actions();
    // Proves the item is in the expected menu, and also that its indexOf() below is not -1.
    QVERIFY(siblings.contains(item));
    if (!follows.isEmpty()) {
        QAction* before = item_of(follows);
        QVERIFY(before);
        // The test for >= 0 is needed because indexOf() gives -1 for an item that is absent, and
        // -1 is less than any real position. Without it a predecessor in the wrong menu would
        // pass. Only the order is checked, not adjacency, so further items may stand between the
        // two.
        QVERIFY2(siblings.indexOf(before) >= 0 && siblings.indexOf(before) < siblings.indexOf(item),
                 qPrintable(follows + " comes after " + name));
    }
}

// Checks geometry on a window that has not been shown, so positions must already be set by the
// constructor.
void frm_main_test::layoutIsFixedWithHalfRowGaps()
{
    main_window w;
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(w.window.minimumSize(), QSize(370, 395));
    QCOMPARE(w.window.maximumSize(), QSize(370, 395));
    const auto flags = w.window.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto* command = w.window.findChild<QPushButton*>("Command1");
    // geometry() is relative to the parent widget, so the position below is only meaningful
    // together with this check.
    QCOMPARE(command->parentWidget()->objectName(), QStringLiteral("Frame1"));
    QCOMPARE(command->geometry(), QRect(232, 112, 17, 25));
    QCOMPARE(command->text(), QStringLiteral("Command1"));
    const QRect rate = w.label("asr")->geometry();
    const QRect channels = w.label("ac")->geometry();
    // The strip starts at x = 0 and is 1000 wide, so only the vertical extent decides. The button
    // spans y 112 to 136 and has to touch both the sample rate row and the channels row.
    QVERIFY(command->geometry().intersects(QRect(0, rate.top(), 1000, rate.height())));
    QVERIFY(command->geometry().intersects(QRect(0, channels.top(), 1000, channels.height())));

    // Rows of one group follow each other at one pitch; groups are separated by half a row more.
    const int pitch = w.label("fps")->y() - w.label("ft")->y();
    // Without this, labels all lying at one y would pass: the pitch would be 0 and every expected
    // step 0 as well.
    QVERIFY(pitch > 0);
    // Indexes into header_values of the rows that open a new group, which makes the groups 0, 1 to
    // 2, 3 to 7, 8, and 9 onwards. Inserting a row in header_values shifts these numbers.
    const QList<int> group_starts = {1, 3, 8, 9};
    for (int row = 1; row < header_values.size(); ++row) {
        const int step = w.label(header_values[row])->y() - w.label(header_values[row - 1])->y();
        // The half row is an integer division: a pitch of 19 gives 19 + 9 = 28 at the start of a
        // group and 19 elsewhere.
        const int expected = group_starts.contains(row) ? pitch + pitch / 2 : pitch;
        QVERIFY2(step == expected, qPrintable(header_values[row]));
        // The caption has to start at the same height as its value, so a caption cannot be left
        // behind when rows move.
        QCOMPARE(w.label("l_" + header_values[row])->y(), w.label(header_values[row])->y());
    }

    for (const auto& name : header_values + additional_values) {
        QLabel* value = w.label(name);
        QCOMPARE(value->palette().color(QPalette::WindowText), QColor(0, 0, 192));
        QVERIFY(!value->autoFillBackground());
    }
    // A caption must not have the value colour; otherwise the loop above would also pass if the
    // whole window were painted dark blue.
    QVERIFY(w.label("l_v")->palette().color(QPalette::WindowText) != QColor(0, 0, 192));
}

// The "ends" column is how many times the program is expected to have been ended after the answer:
// 1 for yes, 0 for no.
void frm_main_test::quitAsksFirst_data()
{
    QTest::addColumn<flow::answer>("answer");
    QTest::addColumn<int>("ends");
    QTest::newRow("yes") << flow::answer::yes << 1;
    QTest::newRow("no") << flow::answer::no << 0;
}

// Runs with a file open, so that it can also show that asking the question leaves the displayed
// file alone, whichever answer is given.
void frm_main_test::quitAsksFirst()
{
    QFETCH(flow::answer, answer);
    QFETCH(int, ends);
    velmux_test::temp_dir dir;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '1', true));
    const QStringList before = texts_of(w, header_values);
    // Queued before the trigger because the question is put and answered while trigger() is still
    // running.
    w.dialogs.message_answers.push_back(answer);
    w.action("mnu_file_quit")->trigger();

    // The cast gives both sides of QCOMPARE the same type. Exactly one message also rules out a
    // second question or an error.
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(message.prompt, std::string("Do you really want to quit ?"));
    QCOMPARE(message.title, std::string(" Quit ?"));
    QCOMPARE(message.shown, flow::buttons::yes_no);
    QCOMPARE(message.kind, flow::icon::none);
    QCOMPARE(w.program_ends, ends);
    QCOMPARE(texts_of(w, header_values), before);
    // With a file open the title has no leading space, unlike the title at startup.
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
}

// The counterpart of quitAsksFirst: closing the window itself ends the program once and leaves the
// message list empty. No answer is queued because none should be needed.
void frm_main_test::closeBoxEndsTheProgramWithoutAQuestion()
{
    main_window w;
    w.window.show();
    QVERIFY(w.window.close());
    QCOMPARE(w.program_ends, 1);
    QVERIFY(w.dialogs.messages.empty());
}

// The header stores the frame rate in 1/256ths, so the table gives raw values and the whole number
// the button should show.
void frm_main_test::command1ShowsTheWholeFrameRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("shown");
    QTest::newRow("24") << 24 * 256 << "24";
    // 23 * 256 + 112 = 6000, and 112 / 256 = 0.4375, so the fraction is dropped and not rounded.
    QTest::newRow("23.4375") << 23 * 256 + 112 << "23";
    // The largest value of the 16-bit field: 32767 / 256 is just under 128 and must still show
    // 127.
    QTest::newRow("127.99") << 32767 << "127";
    // This row and the next tell truncation from rounding down: a right shift by 8 would typically
    // turn -1 into -1 instead of 0, and -257 into -2 instead of -1.
    QTest::newRow("-1/256 truncates toward zero") << -1 << "0";
    QTest::newRow("-1 - 1/256") << -257 << "-1";
}

void frm_main_test::command1ShowsTheWholeFrameRate()
{
    QFETCH(int, fps);
    QFETCH(QString, shown);
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    // The column is an int for ease of writing; the rows lie between -257 and 32767, so the cast
    // to the 16-bit field loses nothing.
    fields.fps = static_cast<std::int16_t>(fps);
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '0', false, fields));
    w.window.show();
    // mouseClick sends the click to the window as shown, so the test waits until it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTest::mouseClick(w.window.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QCOMPARE(w.dialogs.messages.size(), std::size_t(1));
    const auto& message = w.dialogs.messages[0];
    QCOMPARE(QString::fromStdString(message.prompt), shown);
    QCOMPARE(message.title, std::string()); // the dialog service gives its default title
    QCOMPARE(message.shown, flow::buttons::ok);
    QCOMPARE(message.kind, flow::icon::none);
}

// Follows one value through four steps, each of which adds one message: a click before any file,
// opening a bad file, a click after it, and a click after closing.
void frm_main_test::command1WorksBeforeAndAfterFiles()
{
    velmux_test::temp_dir dir;
    main_window w;
    auto* command = w.window.findChild<QPushButton*>("Command1");
    command->click();

    velmux_test::dpg_fields fields;
    // A wrong magic makes the open report an error, yet the frame rate of 30 * 256 = 7680 is
    // expected to show as 30 afterwards. The value is thus taken over even from a file that is
    // complained about.
    fields.magic = "DPX";
    fields.fps = 30 * 256;
    velmux_test::write_file(dir.file("bad.dpg"), velmux_test::dpg_header(fields));
    w.open(dir.file("bad.dpg"));
    command->click();
    w.close();
    command->click();

    // Checked first because the indexes below rely on there being four entries, in the order of
    // the steps.
    QCOMPARE(w.dialogs.messages.size(), std::size_t(4));
    QCOMPARE(w.dialogs.messages[0].prompt, std::string("0"));
    QCOMPARE(w.dialogs.messages[1].title, std::string(" I\\O Error "));
    QCOMPARE(w.dialogs.messages[2].prompt, std::string("30"));
    // The original program's own behaviour: Close leaves the last file's value behind for Command1.
    QCOMPARE(w.dialogs.messages[3].prompt, std::string("30"));
}

// The initial names are built from the opened file: clip.dpg loses its extension and gains a
// suffix for the kind of stream.
void frm_main_test::demuxerItemsReachTheCore_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("initial_name");
    QTest::newRow("audio") << "mnu_as_extract"
                           << "*.mp2"
                           << "clip_AudioStream.mp2";
    QTest::newRow("video") << "mnu_vs_extract"
                           << "*.avi"
                           << "clip_VideoStream.avi";
    QTest::newRow("header only") << "mnu_vs_extract_ho"
                                 << "*.hdr"
                                 << "clip_VideoHeader.bin";
}

// Follows a menu item as far as the save dialog and stops there: the empty answer cancels it, so
// the test covers the wiring and the dialog's settings, not the extraction.
void frm_main_test::demuxerItemsReachTheCore()
{
    QFETCH(QString, item);
    QFETCH(QString, filter);
    QFETCH(QString, initial_name);
    velmux_test::temp_dir dir;
    velmux_test::dpg_fields fields;
    fields.fps = 24 * 256;
    main_window w;
    w.open(make_dpg(dir, "clip.dpg", '0', true, fields));
    w.dialogs.file_answers.push_back(""); // cancel the save dialog
    w.action(item.toLatin1().constData())->trigger();
    // Opening the file was the first dialog, so the save dialog is the second and sits at index 1.
    QCOMPARE(w.dialogs.file_dialogs.size(), std::size_t(2));
    const auto& dialog = w.dialogs.file_dialogs[1];
    QVERIFY(dialog.save);
    QCOMPARE(QString::fromStdString(dialog.settings.filter), filter);
    QCOMPARE(QString::fromStdString(dialog.settings.initial_file_name), initial_name);
}

// Supplies main() with a QApplication and runs the slots above. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(frm_main_test)
#include "frm_main_test.moc"
