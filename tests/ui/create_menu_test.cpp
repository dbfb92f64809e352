#include "fake_convert_engine.h"
#include "main_window_fixture.h"

#include "ui/frm_create.h"

#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

// File > New DPG from Video and Plug-ins > Rebuild in the main window: where they sit, their keys, and
// the way their results come back through the main window's open path.
using namespace main_window_support;

namespace {

QStringList shown_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << shown_caption(action->text());
    }
    return texts;
}

std::string valid_dpg_bytes()
{
    velmux_test::temp_dir dir;
    const auto path = make_dpg(dir, "made.dpg", '0', false);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

class create_menu_test : public QObject {
    Q_OBJECT

private slots:
    void newIsTheFirstItemOfFileWithCtrlN();
    void rebuildSitsInPlugInsWhichNeedsAnOpenFile();
    void aConvertedFileOpensInTheMainWindow();
    void aRebuiltFileOpensInTheMainWindowWhenTheUserSaysSo();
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
    w.window.set_create_services(std::move(engine), {});
    item->trigger();
    auto* create = w.window.findChild<frm_create*>();
    QVERIFY(create != nullptr);
    QVERIFY(create->isVisible());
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
    QVERIFY(texts.size() >= 2);
    QCOMPARE(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("Rebuild..."), QStringLiteral("Play")}));
    QVERIFY(!menu_enabled(w, "mnu_plugins"));

    velmux_test::temp_dir dir;
    w.open(make_dpg(dir, "clip.dpg", '2', false));
    w.window.timer_tick();
    QVERIFY(menu_enabled(w, "mnu_plugins"));
    QVERIFY(w.action("mnu_plugins_rebuild")->isEnabled());
}

void create_menu_test::aConvertedFileOpensInTheMainWindow()
{
    main_window w;
    velmux_test::temp_dir dir;
    auto engine = std::make_unique<fake_convert_engine>();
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
    sources->setCurrentItem(sources->topLevelItem(0));
    create->findChild<QPushButton*>(QStringLiteral("open_result"))->click();

    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - holiday.dpg"));
    QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, dir.file("holiday.dpg"));
    QVERIFY(w.dialogs.messages.empty());
}

void create_menu_test::aRebuiltFileOpensInTheMainWindowWhenTheUserSaysSo()
{
    main_window w;
    velmux_test::temp_dir dir;
    std::vector<flow::rebuild_request> requests;
    w.window.set_create_services(std::make_unique<fake_convert_engine>(),
                                 [&](const flow::rebuild_request& request, const io::copy_observer&) {
                                     requests.push_back(request);
                                     std::filesystem::copy_file(request.input, request.output);
                                     return flow::rebuild_outcome{false, {}, {"GOP list made"}, {}, {}};
                                 });
    const auto opened = make_dpg(dir, "clip.dpg", '2', false);
    w.open(opened);
    w.window.timer_tick();

    for (const auto answer : {flow::answer::no, flow::answer::yes}) {
        const auto output = dir.file(answer == flow::answer::yes ? "again.dpg" : "kept.dpg");
        w.dialogs.file_answers = {output};
        w.dialogs.message_answers = {answer};
        w.action("mnu_plugins_rebuild")->trigger();
        QVERIFY(std::filesystem::exists(output));
        QCOMPARE(w.dpg.CurrentDpg.CurrentFilePath, answer == flow::answer::yes ? output : opened);
    }
    QCOMPARE(w.dialogs.file_dialogs.back().settings.initial_file_name, std::string("clip_rebuilt.dpg"));
    QCOMPARE(requests.size(), 2u);
    QCOMPARE(w.window.windowTitle(), QStringLiteral("Velmux 1.4 - again.dpg"));
}

QTEST_MAIN(create_menu_test)
#include "create_menu_test.moc"
