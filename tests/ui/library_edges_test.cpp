// The library window's rough edges, each as a user meets it: the mnemonics, the commands that need a
// selection, the counts, the columns at the desktop's font, the search, Repair's version, the check
// window's Repair, the rebuild's warnings, and where its questions and progress stand.

#include "application_font.h"
#include "collection_tree.h"
#include "dpg_fixture.h"
#include "library_window_fixture.h"
#include "scripted_dialogs.h"

#include "flow/create_texts.h"
#include "flow/media_rebuild.h"
#include "flow/mod_dpg.h"
#include "ui/frm_check.h"
#include "ui/frm_library.h"
#include "ui/frm_main.h"
#include "ui/library_model.h"
#include "ui/qt_dialog_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <filesystem>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using library_window_support::library_window;

const std::string data_dir = VELMUX_TEST_DATA_DIR;

// Answers each question as it comes (Yes, else OK; a choice as it is offered), and notes the window it
// stands over and its text, and the window the first progress dialog stands over.
class answering_machine {
public:
    QStringList owners;
    QStringList texts;
    QStringList progress_owners;

    answering_machine()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(10);
    }

private:
    static QString owner(const QWidget* shown)
    {
        return shown->parentWidget() != nullptr ? shown->parentWidget()->objectName() : QStringLiteral("none");
    }
    void look()
    {
        for (auto* shown : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(shown);
                progress && progress->isVisible() && progress_owners.isEmpty()) {
                progress_owners << owner(progress);
            }
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == handled_) {
            return;
        }
        handled_ = modal;
        owners << owner(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            auto* yes = box->button(QMessageBox::Yes);
            (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
        } else if (auto* choice = qobject_cast<QInputDialog*>(modal)) {
            choice->accept();
        }
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
};

} // namespace

class library_edges_test : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<velmux_test::temp_dir> dir_;
    std::unique_ptr<velmux_test::temp_dir> outside_;

private slots:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }

    void init()
    {
        dir_ = std::make_unique<velmux_test::temp_dir>();
        outside_ = std::make_unique<velmux_test::temp_dir>();
        velmux_test::make_collection_tree(dir_->path(), outside_->path(), data_dir);
    }
    void cleanup()
    {
        dir_.reset();
        outside_.reset();
    }

    // Alt and a letter reaches one control only: every button and box has a letter of its own.
    void everyControlHasAMnemonicOfItsOwn()
    {
        library_window w;
        std::map<int, QString> taken;
        QList<QAbstractButton*> controls;
        for (auto* button : w.window.findChildren<QPushButton*>()) {
            controls << button;
        }
        for (auto* box : w.window.findChildren<QCheckBox*>()) {
            controls << box;
        }
        QStringList problems;
        for (const auto* control : controls) {
            const auto key = QKeySequence::mnemonic(control->text());
            if (key.isEmpty()) {
                problems << control->text() + " has none";
                continue;
            }
            const auto [at, free] = taken.emplace(key[0].toCombined(), control->text());
            if (!free) {
                problems << control->text() + " and " + at->second + " share " + key.toString();
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY(taken.size() >= 7);
    }

    // Open, Play, Check, Repair and Remux act on the selected rows, and wait for one.
    void commandsWaitForASelection()
    {
        library_window w;
        w.window.show();
        w.open(dir_->path());
        const char* commands[] = {"open_button", "play_button", "check_button", "repair_button", "remux_button"};
        for (const char* name : commands) {
            QVERIFY2(!w.button(name)->isEnabled(), name);
        }
        w.select({"v2.dpg"});
        for (const char* name : commands) {
            QVERIFY2(w.button(name)->isEnabled(), name);
        }
        w.files()->clearSelection();
        for (const char* name : commands) {
            QVERIFY2(!w.button(name)->isEnabled(), name);
        }
    }

    void oneFileIsCountedAsOne()
    {
        velmux_test::temp_dir single;
        velmux_test::mux_clip(single.file("only.dpg"), 2, data_dir);
        library_window w;
        w.open(single.path());
        QVERIFY2(w.total().startsWith("1 file, 0:00, "), qPrintable(w.total()));
    }

    // "cafe" finds "Café" and the other way round, whatever the case, and a name typed with a combining
    // accent finds the one written with the accented letter.
    void searchIgnoresAccentsAndCase_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        const QStringList cafes{QStringLiteral("CAFÉ NOIR.dpg"), QStringLiteral("Café.dpg"),
                                QStringLiteral("cafe au lait.dpg")};
        QTest::newRow("plain") << QStringLiteral("cafe") << cafes;
        QTest::newRow("accented") << QStringLiteral("Café") << cafes;
        QTest::newRow("capitals") << QStringLiteral("CAFÉ") << cafes;
        QTest::newRow("combining accent") << QStringLiteral("cafe\u0301") << cafes;
        QTest::newRow("inner word") << QStringLiteral("NOIR") << QStringList{QStringLiteral("CAFÉ NOIR.dpg")};
        QTest::newRow("none") << QStringLiteral("caffe") << QStringList{};
    }
    void searchIgnoresAccentsAndCase()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        velmux_test::temp_dir names;
        for (const char* name : {"Café.dpg", "cafe au lait.dpg", "CAFÉ NOIR.dpg", "Tea.dpg"}) {
            velmux_test::mux_clip((names.path() / fs::u8path(name)).string(), 2, data_dir);
        }
        library_window w;
        w.open(names.path());
        w.window.findChild<QLineEdit*>("search")->setText(typed);
        auto shown = w.names();
        shown.sort();
        QCOMPARE(shown, found);
    }

    // At the desktop's font, the window opens wide enough that every column shows what its cells hold,
    // on one line, with no scrolling sideways.
    void columnsShowTheirCellsWhole_data()
    {
        QTest::addColumn<int>("point_size");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt") << 12;
    }
    void columnsShowTheirCellsWhole()
    {
        QFETCH(int, point_size);
        const application_font font(point_size);
        library_window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.open(dir_->path());
        QCoreApplication::processEvents();
        auto* view = w.files();
        const auto* model = view->model();
        QVERIFY(model->rowCount() > 0);
        QStringList problems;
        if (view->wordWrap()) {
            problems << "a cell wraps when its column is narrower than its text";
        }
        for (int column = 0; column < model->columnCount(); ++column) {
            int needed = view->horizontalHeader()->sectionSizeHint(column);
            for (int row = 0; row < model->rowCount(); ++row) {
                needed = std::max(needed, view->sizeHintForIndex(model->index(row, column)).width() +
                                              (view->showGrid() ? 1 : 0));
            }
            const auto header = model->headerData(column, Qt::Horizontal).toString();
            if (view->columnWidth(column) < needed) {
                problems
                    << QStringLiteral("%1: %2 of %3 pixels").arg(header).arg(view->columnWidth(column)).arg(needed);
            }
        }
        if (view->horizontalScrollBar()->maximum() > 0) {
            problems << QStringLiteral("%1 pixels scroll out of sight").arg(view->horizontalScrollBar()->maximum());
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    // Repair asks for the version as Rebuild does, the file's own by default, and its question and the
    // repair follow the answer.
    void repairAsksForTheVersion()
    {
        std::vector<std::optional<int>> versions;
        library_window w([&](const flow::rebuild_request& request, const io::copy_observer& observer) {
            versions.push_back(request.version);
            return flow::media_rebuild()(request, observer);
        });
        w.open(dir_->path());
        w.select({"v0.dpg"});
        auto* repair = w.button("repair_button");

        w.dialogs.choice_answers.push_back(std::nullopt); // cancelled: nothing asked after it
        repair->click();
        QCOMPARE(w.dialogs.choices_offered.size(), std::size_t{1});
        QVERIFY(w.dialogs.choices_offered[0] == flow::text::version_choices());
        QVERIFY(w.dialogs.messages.empty());

        w.dialogs.choice_answers.push_back(0); // the file's own
        w.dialogs.message_answers.push_back(flow::answer::yes);
        repair->click();
        QCOMPARE(w.dialogs.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(w.dialogs.messages[0].prompt),
                 QStringLiteral("Repair this file in place? It is written anew with the same sound and picture "
                                "bytes, and replaces the file only once complete:\n\n"
                                "v0.dpg: the frame count and the stream ranges are made right"));
        QTRY_COMPARE(versions.size(), std::size_t{1});
        QCOMPARE(versions[0], std::optional<int>());
        QCOMPARE(velmux_test::read_file((dir_->path() / "v0.dpg").string())[3], std::uint8_t{'0'});

        w.dialogs.choice_answers.push_back(4);
        w.dialogs.message_answers.push_back(flow::answer::yes);
        repair->click();
        QCOMPARE(w.dialogs.messages.size(), std::size_t{2});
        QVERIFY2(w.dialogs.messages[1].prompt.find("v0.dpg: version 0 becomes 4; a GOP list is made") !=
                     std::string::npos,
                 w.dialogs.messages[1].prompt.c_str());
        QTRY_COMPARE(versions.size(), std::size_t{2});
        QCOMPARE(versions[1], std::optional<int>(4));
        QCOMPARE(velmux_test::read_file((dir_->path() / "v0.dpg").string())[3], std::uint8_t{'4'});
    }

    // The check window the library opens offers Repair where a rebuild mends what was found, and its
    // Repair is the library's, of that file.
    void checkWindowRepairsItsFile()
    {
        library_window w;
        w.window.show();
        w.open(dir_->path());
        w.select({"badgop.dpg"});
        w.button("check_button")->click();
        QTRY_COMPARE(w.window.findChildren<frm_check*>().size(), 1);
        auto* check = w.window.findChildren<frm_check*>().front();
        auto* repair = check->findChild<QPushButton*>("cmd_repair");
        QVERIFY(repair->isVisibleTo(check));

        w.dialogs.message_answers.push_back(flow::answer::no);
        repair->click();
        QCOMPARE(w.dialogs.choices_offered.size(), std::size_t{1});
        QCOMPARE(w.dialogs.messages.size(), std::size_t{1});
        QVERIFY2(w.dialogs.messages[0].prompt.find("\n\nbadgop.dpg: a GOP list is made, so it seeks") !=
                     std::string::npos,
                 w.dialogs.messages[0].prompt.c_str());
    }

    // What the rebuild says of a file it wrote all the same (a rate above the console's) and of a file it
    // left (one with another name) is in Repair's closing message.
    void repairTellsWhatTheRebuildWarnsOf()
    {
        const auto fast = (dir_->path() / "fast.dpg").string();
        const auto linked = (dir_->path() / "v1.dpg").string();
        QCOMPARE(::link(linked.c_str(), (outside_->path() / "other name.dpg").c_str()), 0);
        library_window w;
        w.open(dir_->path());
        w.select({"fast.dpg", "v1.dpg"});
        w.dialogs.message_answers = {flow::answer::yes, flow::answer::ok};
        w.button("repair_button")->click();
        QTRY_COMPARE(w.dialogs.messages.size(), std::size_t{2});
        const auto told = QString::fromStdString(w.dialogs.messages[1].prompt);
        QVERIFY2(
            told.contains(QString::fromStdString(
                linked + ": has another name (a hard link), which would keep the old bytes; it was left as it is")),
            qPrintable(told));
        QVERIFY2(told.contains(QString::fromStdString(
                     fast + ": The header plays the video at 30 FPS; the console plays up to 24 FPS.")),
                 qPrintable(told));
    }

    // The library's questions, messages and progress stand over the library window, not over the main
    // window, which stays where it is; once they are answered, the library has the focus again.
    void questionsAndProgressStandOverTheLibrary()
    {
        QWidget main_window;
        main_window.setObjectName("main window");
        qt_dialog_service dialogs;
        dialogs.set_main_window(&main_window);
        dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));
        frm_library window{dialogs, flow::media_rebuild()};
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const answering_machine answers;

        QSignalSpy finished(&window, &frm_library::scan_finished);
        window.open_folder(dir_->path().string());
        QVERIFY(finished.wait(10000));
        auto* files = window.findChild<QTableView*>("files");
        for (int row = 0; row < files->model()->rowCount(); ++row) {
            const auto name = files->model()->index(row, library_model::name).data().toString();
            if (name == "v0.dpg" || name == "v1.dpg") {
                files->selectionModel()->select(files->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
        window.findChild<QPushButton*>("repair_button")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!answers.owners.isEmpty() && !dialogs.progress().running(), 20000);
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        for (const auto& owner : answers.owners) {
            QCOMPARE(owner, window.objectName());
        }
        QCOMPARE(answers.progress_owners, QStringList{window.objectName()});
    }

    // A command that meets a file cut short since its row was made tells so over the library, which
    // keeps the focus: Play and Open as well, which the main window carries out; the main window stays
    // behind, empty.
    void failuresOfTheCommandsStandOverTheLibrary_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("file");
        QTest::newRow("Play") << "play_button"
                              << "v2.dpg";
        QTest::newRow("Open") << "open_button"
                              << "v4.dpg";
        QTest::newRow("Check") << "check_button"
                               << "v1.dpg";
    }
    void failuresOfTheCommandsStandOverTheLibrary()
    {
        QFETCH(QString, button);
        QFETCH(QString, file);
        qt_dialog_service dialogs;
        flow::mod_dpg dpg{dialogs};
        frm_main main_window{dpg};
        main_window.setObjectName("main window");
        dialogs.set_main_window(&main_window);
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));
        const QString main_title = main_window.windowTitle();
        main_window.open_library(dir_->path().string());
        frm_library* library = main_window.library();
        QVERIFY(library != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!library->scanning() && !library->checking(), 10000);
        library->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(library));

        const answering_machine answers;

        auto* files = library->findChild<QTableView*>("files");
        std::string path;
        for (int row = 0; row < files->model()->rowCount(); ++row) {
            if (files->model()->index(row, library_model::name).data().toString() == file) {
                files->selectionModel()->select(files->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
        for (const auto& row : library->model().rows()) {
            if (fs::path(row.path).filename() == file.toStdString()) {
                path = row.path;
            }
        }
        QVERIFY(!path.empty());
        // Cut before the watcher can tell the window: the row is as the scan found it.
        fs::resize_file(path, 20);
        library->findChild<QPushButton*>(button)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!answers.owners.isEmpty() && !dialogs.progress().running(), 20000);
        QCOMPARE(answers.owners, QStringList{library->objectName()});
        QVERIFY2(!answers.texts.front().isEmpty(), qPrintable(answers.texts.join('|')));
        QTRY_COMPARE(QApplication::activeWindow(), library);
        QCOMPARE(main_window.windowTitle(), main_title);
    }
};

QTEST_MAIN(library_edges_test)
#include "library_edges_test.moc"
