/*
 * Drives the main window's New and Rebuild commands against a fake converter and scripted dialogs,
 * so that no media is ever decoded. A test hands its engine and rebuild function to the window,
 * queues the dialog answers, triggers a menu action, then checks row status, window title and
 * files on disk. The engine's hold flag freezes a conversion midway, which lets a test start a
 * rebuild or quit while it runs. Services are set before New is triggered, and answers are queued
 * before the action that asks for them.
 */
#include "fake_convert_engine.h"
#include "main_window_fixture.h"
#include "threaded_dialogs.h"

#include "ui/frm_create.h"

#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

// File > New DPG from Video and Plug-ins > Rebuild in the main window: where they sit, their keys, and
// the way their results come back through the main window's open path.
using namespace main_window_support;

namespace {

// Keeps the menu's own order, since the tests compare whole lists or the last items.
QStringList shown_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << shown_caption(action->text());
    }
    return texts;
}

// Returns the bytes and not the path, because the temporary folder goes out of scope with this
// function.
std::string valid_dpg_bytes()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "made.dpg", '0', false);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// New DPG from Video, opened in `window`, converting first.mkv and second.mkv of `dir`: the first
// row's conversion goes on until the test clears the converter's hold.
struct conversion {
    // Both pointers are found as children of the main window, so the window owns them; they are
    // null until start_conversion fills them.
    frm_create* create = nullptr;
    QTreeWidget* sources = nullptr;
    // Column 3 of a row shows its status. The row must exist, as topLevelItem returns null outside
    // the list.
    QString status(int row) const { return sources->topLevelItem(row)->text(3); }
};

// Fills run through a reference because the QTRY macros need a void function. A failed check only
// leaves this function, so callers must test QTest::currentTestFailed() before they use run.
void start_conversion(frm_main& window, const velmux_test::temp_dir& dir, fake_convert_engine& engine, conversion& run)
{
    window.findChild<QAction*>(QStringLiteral("mnu_file_new"))->trigger();
    run.create = window.findChild<frm_create*>();
    run.sources = run.create->findChild<QTreeWidget*>(QStringLiteral("sources"));
    for (const auto* name : {"first.mkv", "second.mkv"}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // add_sources sees it. Adding in this order makes first.mkv row 0 and second.mkv row 1.
        std::ofstream(dir.file(name)) << "video";
        run.create->add_sources({QString::fromStdString(dir.file(name))});
    }
    QTRY_COMPARE(run.status(1), QStringLiteral("Ready"));
    // The hold must be in place before start, or the first conversion could finish before the test
    // has acted on it.
    engine.hold = true;
    run.create->start();
    QTRY_VERIFY(run.status(0).startsWith(QStringLiteral("Converting")));
}

} // namespace

// Qt Test runs each private slot as a test of its own, apart from the _data one, which supplies
// rows to its namesake. Each test builds its own window, so no order between them matters.
class create_menu_test : public QObject {
    Q_OBJECT

private slots:
    void newIsTheFirstItemOfFileWithCtrlN();
    void rebuildSitsInPlugInsWhichNeedsAnOpenFile();
    void aConvertedFileOpensInTheMainWindow();
    void aRebuiltFileOpensInTheMainWindowWhenTheUserSaysSo();
    void aConversionAndARebuildOfTheSameDpgNeverRunAtOnce();
    void quittingDuringAConversionAsksFirst_data();
    void quittingDuringAConversionAsksFirst();
};

void create_menu_test::newIsTheFirstItemOfFileWithCtrlN()
{
    main_window w;
    w.window.timer_tick();
    QCOMPARE(shown_texts(w.menu("mnu_file")),
             QStringList({"New DPG from Video...", "Open (*.dpg)", "Open Folder...", "Close", "Quit"}));
    QAction* item = w.action("mnu_file_new");
    QCOMPARE(w.menu("mnu_file")->actions().first(), item);
    QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QVERIFY(item->isEnabled());
    QVERIFY(menu_enabled(w, "mnu_file"));

    auto engine = std::make_unique<fake_convert_engine>();
    // The rebuild function is left empty, as this test only opens the create window.
    w.window.set_create_services(std::move(engine), {});
    item->trigger();
    auto* create = w.window.findChild<frm_create*>();
    QVERIFY(create != nullptr);
    QVERIFY(create->isVisible());
    // It is a child of the main window, which is how findChild reaches it, and still a top-level
    // window of its own.
    QVERIFY(create->isWindow());
    // A second New shows the same window with its queue.
    item->trigger();
    QCOMPARE(w.window.findChildren<frm_create*>().size(), 1);
}

void create_menu_test::rebuildSitsInPlugInsWhichNeedsAnOpenFile()
{
    main_window w;
    w.window.timer_tick();
    // Rebuild, then Play, close the menu after the original program's items.
    const auto texts = shown_texts(w.menu("mnu_plugins"));
    // Guards the subtraction below: with fewer than two items the start position would be
    // negative.
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("Rebuild..."), QStringLiteral("Play")}));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));

    velmux_test::temp_dir dir;
    w.open(make_dpg(dir, "clip.dpg", '2', false));
    // The tick is called by hand after opening, before the menu's enabled state is read again.
    w.window.timer_tick();
    QVERIFY(menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_plugins_rebuild")->isEnabled());
}

void create_menu_test::aConvertedFileOpensInTheMainWindow()
{
    main_window w;
    velmux_test::temp_dir dir;
    auto engine = std::make_unique<fake_convert_engine>();
    // The fake writes these bytes as its result. They have to form a real DPG, because the main
    // window opens the file at the end of the test.
    engine->written = valid_dpg_bytes();
    w.window.set_create_services(std::move(engine), {});
    w.action("mnu_file_new")->trigger();
    auto* create = w.window.findChild<frm_create*>();
    const auto source = dir.file("holiday.mkv");
    std::ofstream(source) << "video";
    create->add_sources({QString::fromStdString(source)});
    auto* sources = create->findChild<QTreeWidget*>(QStringLiteral("sources"));
    QTRY_COMPARE(sources->topLevelItem(0)->text(3), QStringLiteral("Ready"));
    create->start();
    QTRY_COMPARE(sources->topLevelItem(0)->text(3), QStringLiteral("Done"));
    // The click names no row, so the converted one is made current first.
    sources->setCurrentItem(sources->topLevelItem(0));
    create->findChild<QPushButton*>(QStringLiteral("open_result"))->click();

    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - holiday.dpg"));
    // The result lies beside its source with the extension replaced: holiday.mkv gives
    // holiday.dpg.
    QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, dir.file("holiday.dpg"));
    QVERIFY(w.dialogs.messages.empty());
}

void create_menu_test::aRebuiltFileOpensInTheMainWindowWhenTheUserSaysSo()
{
    main_window w;
    velmux_test::temp_dir dir;
    std::vector<flow::rebuild_request> requests;
    // Stands in for the rebuild by copying input to output. copy_file throws when the output
    // exists, so every round below needs a fresh name.
    w.window.set_create_services(std::make_unique<fake_convert_engine>(),
                                 [&](const flow::rebuild_request& request, const io::copy_observer&) {
                                     requests.push_back(request);
                                     std::filesystem::copy_file(request.input, request.output);
                                     return flow::rebuild_outcome{false, {}, {"GOP list made"}, {}, {}};
                                 });
    const auto opened = make_dpg(dir, "clip.dpg", '2', false);
    w.open(opened);
    w.window.timer_tick();

    // No comes first on purpose: it leaves clip.dpg open, so the second round also rebuilds
    // clip.dpg. After a Yes the open file would be again.dpg, and the comparison with opened would
    // fail.
    for (const auto answer : {flow::answer::no, flow::answer::yes}) {
        const auto output = dir.file(answer == flow::answer::yes ? "again.dpg" : "kept.dpg");
        w.dialogs.file_answers = {output};
        w.dialogs.message_answers = {answer};
        w.action("mnu_plugins_rebuild")->trigger();
        QVERIFY(std::filesystem::exists(output));
        QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, answer == flow::answer::yes ? output : opened);
    }
    // Looks at the last round's file dialog, which was shown while clip.dpg was still open, hence
    // clip_rebuilt.dpg.
    QCOMPARE(w.dialogs.file_dialogs.back().settings.initial_file_name, std::string("clip_rebuilt.dpg"));
    QCOMPARE(requests.size(), 2u);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - again.dpg"));
}

// The main window's commands run on the program's job layer as the create window's conversions do:
// while a conversion writes first.dpg a Rebuild into it is refused, and a Rebuild into second.dpg,
// which the run comes to meanwhile, keeps that row from converting until the next Convert.
void create_menu_test::aConversionAndARebuildOfTheSameDpgNeverRunAtOnce()
{
    // Built by hand instead of with the main_window fixture, because the dialogs must be the
    // threaded ones. Each object holds on to the one before it, so the declaration order also
    // gives the right order of destruction.
    velmux_test::threaded_dialogs dialogs;
    flow::mod_dpg dpg(dialogs);
    frm_main window(dpg);
    window.set_end_program([] {});
    velmux_test::temp_dir dir;
    auto owned_engine = std::make_unique<fake_convert_engine>();
    // Taken before the pointer is moved away. The window keeps the engine alive, so the reference
    // serves for the rest of the test.
    auto& engine = *owned_engine;
    // Atomic because the test clears it while the rebuild job is polling it.
    std::atomic<bool> rebuild_waits{true};
    std::vector<std::string> rebuilt;
    window.set_create_services(std::move(owned_engine),
                               [&](const flow::rebuild_request& request, const io::copy_observer& observer) {
                                   // Keeps the rebuild unfinished, looking every 5 ms, until the
                                   // flag is cleared or the observer returns false.
                                   while (rebuild_waits && observer(0, 1)) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                   }
                                   std::filesystem::copy_file(request.input, request.output);
                                   rebuilt.push_back(request.output);
                                   return flow::rebuild_outcome{false, {}, {"GOP list made"}, {}, {}};
                               });
    conversion run;
    start_conversion(window, dir, engine, run);
    // start_conversion may have returned early with run only partly filled.
    if (QTest::currentTestFailed()) {
        return;
    }
    auto* create = run.create;
    const auto status = [&](int row) { return run.status(row); };

    dialogs.file_answers = {make_dpg(dir, "clip.dpg", '2', false)};
    window.findChild<QAction*>(QStringLiteral("mnu_file_open"))->trigger();
    const auto rebuild_into = [&](const std::string& output) {
        dialogs.file_answers = {output};
        window.findChild<QAction*>(QStringLiteral("mnu_plugins_rebuild"))->trigger();
    };
    // first.dpg is what row 0 is being converted into at this moment, so the command is refused
    // before a job starts and jobs_run stays 0.
    rebuild_into(dir.file("first.dpg"));
    QCOMPARE(dialogs.messages.size(), 1u);
    QCOMPARE(dialogs.messages[0].prompt, "The file\r\n" + dir.file("first.dpg") +
                                             "\r\nis in use by another command, which has not finished yet."
                                             "\r\n\r\nNothing was written.");
    QCOMPARE(dialogs.jobs_run, 0);

    // This trigger returns with the rebuild still waiting in its loop, so second.dpg stays in use
    // from here until rebuild_waits is cleared.
    rebuild_into(dir.file("second.dpg"));
    QCOMPARE(dialogs.jobs_run, 1);
    // Lets row 0 finish. The run then comes to row 1, whose DPG the rebuild still holds, and skips
    // it; the engine has therefore been called once, not twice.
    engine.hold = false;
    QTRY_VERIFY(!create->converting());
    QCOMPARE(status(0), QStringLiteral("Done"));
    QCOMPARE(status(1),
             QStringLiteral("Skipped: Another command is working on its source or its DPG; it is not converted."));
    QCOMPARE(engine.converted().size(), 1u);

    // The answer has to be queued before the rebuild is released, because the question about
    // opening the result comes when it ends.
    dialogs.message_answers = {flow::answer::no};
    rebuild_waits = false;
    // Only after this wait is the job done with rebuilt, which has no lock of its own.
    QVERIFY(dialogs.wait_idle());
    QCOMPARE(rebuilt, std::vector<std::string>{dir.file("second.dpg")});
    // Once the Rebuild is done, the next Convert takes the row, and asks before it replaces the DPG.
    dialogs.message_answers = {flow::answer::yes};
    create->start();
    QTRY_VERIFY(!create->converting());
    QCOMPARE(status(1), QStringLiteral("Done"));
    QCOMPARE(engine.converted().back().output, dir.file("second.dpg"));
}

// Gives two runs of the test below, one for each way to quit, since both must ask the same
// question.
void create_menu_test::quittingDuringAConversionAsksFirst_data()
{
    QTest::addColumn<bool>("close_box");
    QTest::newRow("the close box") << true;
    QTest::newRow("File > Quit") << false;
}

// The create window may be hidden behind its menu item while it converts: quitting asks about the
// conversion, No keeps the program and the conversion, Yes stops the conversion and quits once it has
// stopped, leaving nothing beside the sources.
void create_menu_test::quittingDuringAConversionAsksFirst()
{
    QFETCH(bool, close_box);
    main_window w;
    velmux_test::temp_dir dir;
    auto owned_engine = std::make_unique<fake_convert_engine>();
    auto& engine = *owned_engine;
    w.window.set_create_services(std::move(owned_engine), {});
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    conversion run;
    start_conversion(w.window, dir, engine, run);
    if (QTest::currentTestFailed()) {
        return;
    }
    auto* create = run.create;
    const auto status = [&](int row) { return run.status(row); };
    // Closing the create window only hides it; the conversion goes on, as the check after No
    // confirms.
    create->close();
    const auto quit = [&] {
        if (close_box) {
            w.window.close();
        } else {
            w.action("mnu_file_quit")->trigger();
        }
    };

    w.dialogs.message_answers = {flow::answer::no};
    quit();
    QCOMPARE(w.dialogs.messages.size(), 1u);
    QCOMPARE(w.dialogs.messages[0].title, std::string(" Quit ?"));
    QCOMPARE(w.dialogs.messages[0].prompt,
             std::string("A conversion is running in New DPG from Video.\r\nDo you really want to stop it and quit ?"));
    QVERIFY(w.window.isVisible());
    QVERIFY(create->converting());
    QCOMPARE(w.program_ends, 0);

    w.dialogs.message_answers = {flow::answer::yes};
    quit();
    // Waited for, because the program ends only after the conversion has stopped, which may be
    // later than the return of quit().
    QTRY_COMPARE(w.program_ends, 1);
    QCOMPARE(w.dialogs.messages.size(), 2u);
    QVERIFY(!create->converting());
    // Row 1 had not begun, yet it is marked Cancelled as well; the engine's count of 1 shows that
    // only first.mkv reached it.
    QCOMPARE(status(0), QStringLiteral("Cancelled"));
    QCOMPARE(status(1), QStringLiteral("Cancelled"));
    QCOMPARE(engine.converted().size(), 1u);
    QCOMPARE(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"first.mkv", "second.mkv"}));
}

// Supplies main() with a QApplication. The test class is defined in a .cpp file, so its moc output
// is included after it.
QTEST_MAIN(create_menu_test)
#include "create_menu_test.moc"
