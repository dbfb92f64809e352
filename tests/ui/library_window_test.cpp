// The library window driven over its widget tree on the offscreen platform: the rows of a made
// folder as the scan delivers them, the filter and the search box, the watcher, and Repair's question.

#include "collection_tree.h"
#include "dpg_fixture.h"
#include "library_window_fixture.h"
#include "main_window_fixture.h"
#include "run_program.h"
#include "scripted_dialogs.h"

#include "flow/media_rebuild.h"
#include "ui/frm_library.h"
#include "ui/library_model.h"
#include "ui/qt_dialog_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using library_window_support::library_window;

// The kinds of the streams ffprobe finds in a file, sorted.
QStringList stream_kinds(const fs::path& path)
{
    const auto probed = velmux_test::run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path.string()});
    auto kinds = QString::fromStdString(probed.output).split('\n', Qt::SkipEmptyParts);
    kinds.sort();
    return kinds;
}

// The library window with the program's own dialogs and job runner, each report of a job's progress
// slowed down so that a job outlasts a second click; its modal dialogs are answered as a user would:
// Yes to a question, OK to a notice, `folder` in the folder dialog. Every rebuild is counted by file.
struct program_library {
    qt_dialog_service dialogs;
    std::mutex mutex;
    std::map<std::string, int> rebuilds; // written on the jobs' threads
    frm_library window{dialogs, [this](const flow::rebuild_request& request, const io::copy_observer& observer) {
                           {
                               const std::lock_guard lock(mutex);
                               ++rebuilds[request.input];
                           }
                           return flow::media_rebuild()(request, observer);
                       }};
    QString folder;
    QStringList box_texts;
    QTimer answering;

    program_library()
    {
        dialogs.set_native_file_dialogs(false);
        dialogs.progress().set_step_delay(std::chrono::milliseconds(250));
        QPointer<QWidget> handled;
        QObject::connect(&answering, &QTimer::timeout, [this, handled]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == handled) {
                return;
            }
            handled = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box_texts << box->text();
                auto* button = box->button(QMessageBox::Yes) != nullptr ? box->button(QMessageBox::Yes)
                                                                        : box->button(QMessageBox::Ok);
                button->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(folder);
                static_cast<QDialog*>(dialog)->accept();
            } else if (auto* choice = qobject_cast<QInputDialog*>(modal)) {
                choice->accept();
            }
        });
        answering.start(10);
        window.show();
    }

    QPushButton* button(const char* name) const { return window.findChild<QPushButton*>(name); }

    // The folder listed, then the rows `wanted` selected.
    void open(const fs::path& folder, const QStringList& wanted)
    {
        QSignalSpy finished(&window, &frm_library::scan_finished);
        window.open_folder(folder.string());
        QVERIFY(finished.wait(10000));
        select(wanted);
    }

    void select(const QStringList& wanted) const
    {
        auto* files = window.findChild<QTableView*>("files");
        files->clearSelection();
        for (int row = 0; row < files->model()->rowCount(); ++row) {
            if (wanted.contains(files->model()->index(row, library_model::name).data().toString())) {
                files->selectionModel()->select(files->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
    }

    // Clicks `name` as a user would, and once its job runs, clicks it again; whether the button took the
    // second click (was enabled) is returned, and the test goes on once no job runs.
    bool click_twice(const char* name)
    {
        bool second_enabled = false;
        bool clicked_again = false;
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, [&] {
            if (!clicked_again && dialogs.progress().running()) {
                clicked_again = true;
                second_enabled = button(name)->isEnabled();
                QTest::mouseClick(button(name), Qt::LeftButton);
            }
        });
        again.start(5);
        QTest::mouseClick(button(name), Qt::LeftButton);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(clicked_again, 20000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialogs.progress().running(), 60000); }();
        return second_enabled;
    }
};

// The tree's files, its subfolders' too: nested/deeper.dpg, and far/far.dpg once, through the first of the
// two links to it that the walk meets (nested/out1).
const QStringList every_name{"NotReally.DPG", "badgop.dpg", "cut.dpg",  "dangling.dpg", "deeper.dpg",
                             "empty.dpg",     "far.dpg",    "fast.dpg", "v0.dpg",       "v1.dpg",
                             "v2.dpg",        "v3.dpg",     "v4.dpg"};

} // namespace

class library_window_test : public QObject {
    Q_OBJECT

private:
    velmux_test::temp_dir* dir_ = nullptr;
    velmux_test::temp_dir* outside_ = nullptr;

private slots:
    // Each test gets a newly made tree because some of them add, delete, cut or repair files in
    // it.
    void init()
    {
        dir_ = new velmux_test::temp_dir;
        outside_ = new velmux_test::temp_dir;
        velmux_test::make_collection_tree(dir_->path(), outside_->path(), VELMUX_TEST_DATA_DIR);
    }
    // Runs after each test, failed ones too. The window is a local of the test and is already gone
    // when its folders are deleted.
    void cleanup()
    {
        delete dir_;
        delete outside_;
    }

    void rowsOfTheFolderWithTheirFactsAndATotal()
    {
        const auto v4 = dir_->path() / "v4.dpg";
        const auto when = QDateTime(QDate(2026, 7, 14), QTime(9, 30));
        fs::last_write_time(v4, fs::file_time_type::clock::now() +
                                    std::chrono::seconds(QDateTime::currentDateTime().secsTo(when)));
        library_window w;
        w.window.show();
        w.open(dir_->path());
        QCOMPARE(w.files()->accessibleName(), QStringLiteral("Files"));
        QCOMPARE(w.names(), every_name);
        QCOMPARE(w.cell("v4.dpg", library_model::length), QStringLiteral("0:00"));
        QCOMPARE(w.cell("v4.dpg", library_model::version), QStringLiteral("4"));
        QCOMPARE(w.cell("v4.dpg", library_model::picture), QStringLiteral("256x192"));
        QCOMPARE(w.cell("v4.dpg", library_model::audio), QStringLiteral("32 kHz mono"));
        QCOMPARE(w.cell("v4.dpg", library_model::date), QLocale().toString(when, QLocale::ShortFormat));
        QCOMPARE(w.cell("v4.dpg", library_model::folder), QString());
        QCOMPARE(w.cell("deeper.dpg", library_model::folder), QStringLiteral("nested"));
        QCOMPARE(w.cell("far.dpg", library_model::folder), QStringLiteral("nested/out1"));
        QCOMPARE(w.cell("fast.dpg", library_model::fps), QStringLiteral("30"));
        QCOMPARE(w.cell("badgop.dpg", library_model::seeking), QStringLiteral("broken"));
        QCOMPARE(w.cell("v0.dpg", library_model::seeking), QStringLiteral("none"));
        QCOMPARE(w.cell("fast.dpg", library_model::health), QStringLiteral("warning"));
        QCOMPARE(w.cell("cut.dpg", library_model::health), QStringLiteral("error"));
        QCOMPARE(w.cell("cut.dpg", library_model::version), QStringLiteral("-"));
        QCOMPARE(w.cell("cut.dpg", library_model::audio), QStringLiteral("-"));
        // clip: 10 pictures at 24 fps, 7,586 bytes of streams (tests/support/collection_tree.h).
        QVERIFY2(w.total().startsWith("13 files, 0:03, 162.8 KiB; "), qPrintable(w.total()));
        QVERIFY2(w.total().endsWith(" free on the volume"), qPrintable(w.total()));
    }

    // The health a file's header shows comes first; the full check's replaces it once the file has been
    // read whole. A FramesTotal twice the pictures there are shows in the video stream alone.
    void fullCheckReplacesTheHealthTheHeaderShows()
    {
        velmux_test::temp_dir folder;
        const auto doubled = folder.file("doubled.dpg");
        velmux_test::mux_clip(doubled, 2, VELMUX_TEST_DATA_DIR);
        auto content = velmux_test::read_file(doubled);
        velmux_test::put_le32(content, 4, 20); // FramesTotal: 20 for the clip's 10 pictures
        velmux_test::write_file(doubled, content);
        library_window w;
        QSignalSpy checked(&w.window, &frm_library::check_finished);
        w.open(folder.path());
        const auto* model = w.files()->model();
        const auto health = [model](int role) { return model->index(0, library_model::health).data(role); };
        QCOMPARE(health(Qt::DisplayRole).toString(), QStringLiteral("ok"));
        QVERIFY2(health(Qt::ToolTipRole).toString().contains("From the header alone"),
                 qPrintable(health(Qt::ToolTipRole).toString()));
        QCOMPARE(health(Qt::ForegroundRole).value<QColor>(), QApplication::palette().color(QPalette::PlaceholderText));
        QVERIFY2(
            w.window.findChild<QLabel*>("progress_line")->text().startsWith("Checking each file whole: 0 of 1 file"),
            qPrintable(w.window.findChild<QLabel*>("progress_line")->text()));
        QVERIFY(checked.wait(10000));
        QCOMPARE(health(Qt::DisplayRole).toString(), QStringLiteral("warning"));
        QVERIFY2(health(Qt::ToolTipRole).toString().contains("20"), qPrintable(health(Qt::ToolTipRole).toString()));
        QVERIFY(!health(Qt::ForegroundRole).isValid());
        QCOMPARE(w.window.findChild<QLabel*>("progress_line")->text(), QString());
        w.problems_only()->setChecked(true);
        QCOMPARE(w.names(), QStringList{"doubled.dpg"});
    }

    // Cancel while the files are checked: the rows keep the health their headers show, and say so, until
    // the folder is opened again.
    void cancelledCheckLeavesTheHealthTheHeaderShows()
    {
        library_window w;
        QSignalSpy checked(&w.window, &frm_library::check_finished);
        w.open(dir_->path());
        auto* cancel = w.window.findChild<QPushButton*>("cancel");
        QVERIFY(w.window.checking());
        QVERIFY(cancel->isVisibleTo(&w.window));
        cancel->click();
        QVERIFY(checked.wait(10000));
        QVERIFY(!w.window.checking());
        QVERIFY(!cancel->isVisibleTo(&w.window));
        // Nine of the rows are DPG files; the other four have nothing more to check.
        QCOMPARE(w.window.findChild<QLabel*>("progress_line")->text(),
                 QStringLiteral("Check cancelled: 9 files show the health their headers tell"));
        int provisional = 0;
        for (const auto& row : w.window.model().rows()) {
            provisional += row.is_dpg && !row.checked ? 1 : 0;
        }
        QCOMPARE(provisional, 9);
        w.open(dir_->path());
        w.wait_for_checks();
        QCOMPARE(w.window.findChild<QLabel*>("progress_line")->text(), QString());
    }

    // "Only files with problems" keeps the files with a warning or an error by the full check; a file
    // whose only note is that it has no GOP list (versions 0 and 1) plays, and is not one of them.
    void filterAndSearchKeepTheirRows()
    {
        library_window w;
        w.open(dir_->path());
        w.wait_for_checks();
        w.problems_only()->setChecked(true);
        QCOMPARE(w.names(),
                 (QStringList{"NotReally.DPG", "badgop.dpg", "cut.dpg", "dangling.dpg", "empty.dpg", "fast.dpg"}));
        QVERIFY2(w.total().startsWith("6 files, "), qPrintable(w.total()));
        w.search()->setText("A");
        QCOMPARE(w.names(), (QStringList{"NotReally.DPG", "badgop.dpg", "dangling.dpg", "fast.dpg"}));
        w.problems_only()->setChecked(false);
        w.search()->setText("nest");
        QCOMPARE(w.names(), (QStringList{"deeper.dpg", "far.dpg"}));
        w.search()->clear();
        QCOMPARE(w.names(), every_name);
    }

    void watcherAddsRemovesAndRefreshesRows()
    {
        library_window w;
        w.open(dir_->path());
        // The folder changes behind the window's back, and no rescan is asked for. The QTRY macros
        // keep the event loop running so that the watcher's notice can arrive.
        fs::copy_file(dir_->path() / "v2.dpg", dir_->path() / "added.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(w.names().contains("added.dpg"), 10000);
        // Compared at once, without another wait, so a new row has to appear with its facts
        // already read.
        QCOMPARE(w.cell("added.dpg", library_model::seeking), QStringLiteral("ok"));
        fs::remove(dir_->path() / "empty.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(!w.names().contains("empty.dpg"), 10000);
        // Cut inside its header where it lies.
        const auto v0 = (dir_->path() / "v0.dpg").string();
        // Keeps 20 bytes of a header that takes 36. The name stays the same, so this tests that a
        // changed file is read again, not just that names come and go. The bytes are read fully
        // before the same path is written.
        velmux_test::write_file(v0, velmux_test::slice(velmux_test::read_file(v0), 0, 20));
        QTRY_COMPARE_WITH_TIMEOUT(w.cell("v0.dpg", library_model::health), QStringLiteral("error"), 10000);
    }

    // The watch follows the tree: a folder made with files in it, a file into it and into a folder the
    // scan walked, a file changed there, a folder moved within the tree and one removed.
    void watcherFollowsSubfolders()
    {
        library_window w;
        w.open(dir_->path());
        fs::create_directories(dir_->path() / "Series" / "Season 1");
        fs::copy_file(dir_->path() / "v2.dpg", dir_->path() / "Series" / "Season 1" / "first.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(w.has_row("Series/Season 1", "first.dpg"), 10000);
        fs::copy_file(dir_->path() / "v4.dpg", dir_->path() / "Series" / "Season 1" / "second.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(w.has_row("Series/Season 1", "second.dpg"), 10000);
        fs::copy_file(dir_->path() / "v1.dpg", dir_->path() / "nested" / "inner" / "inside.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(w.has_row("nested/inner", "inside.dpg"), 10000);
        const auto deeper = (dir_->path() / "nested" / "deeper.dpg").string();
        velmux_test::write_file(deeper, velmux_test::slice(velmux_test::read_file(deeper), 0, 20));
        QTRY_COMPARE_WITH_TIMEOUT(w.cell("deeper.dpg", library_model::health), QStringLiteral("error"), 10000);

        fs::rename(dir_->path() / "nested", dir_->path() / "moved");
        QTRY_VERIFY_WITH_TIMEOUT(w.has_row("moved/inner", "inside.dpg") && w.has_row("moved", "deeper.dpg") &&
                                     w.has_row("moved/out1", "far.dpg"),
                                 10000);
        fs::remove_all(dir_->path() / "Series");
        QTRY_VERIFY_WITH_TIMEOUT(!w.names().contains("first.dpg") && !w.names().contains("second.dpg"), 10000);
        w.wait_for_checks();
        QCOMPARE(w.names().size(), every_name.size() + 1);
        // A file into the moved folder, which is watched where it is now.
        fs::copy_file(dir_->path() / "v2.dpg", dir_->path() / "moved" / "inner" / "late.dpg");
        QTRY_VERIFY_WITH_TIMEOUT(w.has_row("moved/inner", "late.dpg"), 10000);
    }

    void repairAsksOnceListingWhatChangesThenRefreshesRows()
    {
        library_window w;
        w.open(dir_->path());
        const auto v0 = (dir_->path() / "v0.dpg").string();
        const auto before = velmux_test::read_file(v0);
        w.select({"v0.dpg", "NotReally.DPG"});
        w.dialogs.choice_answers = {4, 4}; // version 4, of keep, 0, 1, 2, 4
        w.dialogs.message_answers.push_back(flow::answer::no);
        w.window.findChild<QPushButton*>("repair_button")->click();
        QCOMPARE(w.dialogs.messages.size(), std::size_t{1});
        QCOMPARE(w.dialogs.messages[0].shown, flow::buttons::yes_no);
        QCOMPARE(QString::fromStdString(w.dialogs.messages[0].prompt),
                 QStringLiteral("Repair this file in place? It is written anew with the same sound and picture "
                                "bytes, and replaces the file only once complete:\n\n"
                                "v0.dpg: version 0 becomes 4; a GOP list is made, so it seeks; a thumbnail is taken "
                                "from the video; the frame count and the stream ranges are made right\n\n"
                                "Not a DPG file, left as it is:\nNotReally.DPG"));
        QVERIFY(velmux_test::read_file(v0) == before);

        w.dialogs.message_answers.push_back(flow::answer::yes);
        w.window.findChild<QPushButton*>("repair_button")->click();
        QCOMPARE(w.dialogs.messages.size(), std::size_t{2}); // the question only: nothing failed
        // The row is looked at again off the window's thread.
        QTRY_COMPARE(w.cell("v0.dpg", library_model::version), QStringLiteral("4"));
        QCOMPARE(w.cell("v0.dpg", library_model::seeking), QStringLiteral("ok"));
        QCOMPARE(w.cell("v0.dpg", library_model::health), QStringLiteral("ok"));
        QCOMPARE(w.cell("NotReally.DPG", library_model::health), QStringLiteral("error"));
    }

    // Open and Play act on the selected row through the windows the main window gives them.
    void openAndPlayHandTheSelectedFileOn()
    {
        library_window w;
        std::vector<std::string> opened;
        std::vector<std::string> played;
        w.window.set_open_file([&](const std::string& path, flow::dialog_service&) { opened.push_back(path); });
        w.window.set_play_file([&](const std::string& path, flow::dialog_service&) { played.push_back(path); });
        w.open(dir_->path());
        w.select({"v2.dpg"});
        w.window.findChild<QPushButton*>("play_button")->click();
        w.window.findChild<QPushButton*>("open_button")->click();
        const auto v2 = (dir_->path() / "v2.dpg").string();
        QCOMPARE(played, std::vector<std::string>{v2});
        QCOMPARE(opened, std::vector<std::string>{v2});
    }

    // Remux to Matroska: the selected rows into a folder asked for once; an output already there is
    // asked about once with the others, kept on No and replaced on Yes; a file that is not a DPG file
    // gets its line and the rest go on.
    void remuxWritesMatroskaIntoOneFolderAskingBeforeReplacing()
    {
        library_window w;
        w.open(dir_->path());
        auto* remux = w.window.findChild<QPushButton*>("remux_button");
        QCOMPARE(QKeySequence::mnemonic(remux->text()), QKeySequence(Qt::ALT | Qt::Key_M));
        velmux_test::temp_dir out;
        const auto folder = QString::fromStdString(out.path().string());
        const auto v2 = out.path() / "v2.mkv";
        const auto v4 = out.path() / "v4.mkv";
        const velmux_test::bytes old_bytes{'o', 'l', 'd'};
        velmux_test::write_file(v4.string(), old_bytes);

        w.remux({"NotReally.DPG", "v2.dpg", "v4.dpg"}, out.path(), flow::answer::no);
        QCOMPARE(w.dialogs.folder_dialogs.size(), std::size_t{1});
        QCOMPARE(w.dialogs.messages.size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(w.dialogs.messages[0].prompt),
                 QStringLiteral("This file is in the folder already:\n\nv4.mkv\n\n"
                                "Replace it? No keeps it and remuxes the other file."));
        QCOMPARE(w.dialogs.messages[0].shown, flow::buttons::yes_no);
        QCOMPARE(QString::fromStdString(w.dialogs.messages[1].prompt),
                 QStringLiteral("Remuxed 1 of 3 files to Matroska in\n%1\n\nNot remuxed:\n%2: is not a DPG file: "
                                "Fileformat not DPG (NDS-MPEG) or invalid File Header\n"
                                "%3: already exists and was kept as it is")
                     .arg(folder, QString::fromStdString((dir_->path() / "NotReally.DPG").string()),
                          QString::fromStdString(v4.string())));
        QCOMPARE(stream_kinds(v2), (QStringList{"audio", "video"}));
        QVERIFY(velmux_test::read_file(v4.string()) == old_bytes);

        w.remux({"v2.dpg", "v4.dpg"}, out.path(), flow::answer::yes);
        QCOMPARE(w.dialogs.folder_dialogs.size(), std::size_t{2});
        QCOMPARE(w.dialogs.messages.size(), std::size_t{4});
        QCOMPARE(QString::fromStdString(w.dialogs.messages[2].prompt),
                 QStringLiteral("These files are in the folder already:\n\nv2.mkv\nv4.mkv\n\n"
                                "Replace them? No keeps them."));
        QCOMPARE(QString::fromStdString(w.dialogs.messages[3].prompt),
                 QStringLiteral("Remuxed 2 of 2 files to Matroska in\n%1").arg(folder));
        QCOMPARE(stream_kinds(v2), (QStringList{"audio", "video"}));
        QCOMPARE(stream_kinds(v4), (QStringList{"audio", "video"}));
        QCOMPARE(velmux_test::folder_entries(out.path()), (std::vector<std::string>{"v2.mkv", "v4.mkv"}));
    }

    // An output that cannot be replaced (a folder of that name) gets one line, as the terminal's lines
    // read, with what was kept after a semicolon.
    void remuxRefusesAnOutputThatIsAFolderInOneLine()
    {
        library_window w;
        w.open(dir_->path());
        velmux_test::temp_dir out;
        const auto v2 = out.path() / "v2.mkv";
        std::filesystem::create_directory(v2);

        w.remux({"v2.dpg"}, out.path(), flow::answer::no);
        QCOMPARE(w.dialogs.messages.size(), std::size_t{1});
        const auto reason = std::make_error_code(std::errc::is_a_directory).message();
        QCOMPARE(QString::fromStdString(w.dialogs.messages[0].prompt),
                 QStringLiteral("Remuxed 0 of 1 file to Matroska in\n%1\n\nNot remuxed:\n%2: could not be written: %3; "
                                "nothing was written")
                     .arg(QString::fromStdString(out.path().string()), QString::fromStdString(v2.string()),
                          QString::fromStdString(reason)));
        QVERIFY(std::filesystem::is_directory(v2));
    }

    // Cancel in the first file's progress: nothing of it is left, the second is not started, and the
    // closing message says so.
    void remuxCancelledLeavesNothingAndStopsTheRest()
    {
        velmux_test::scripted_dialogs dialogs;
        dialogs.cancel_at_first_report = true;
        frm_library window(dialogs, {});
        QSignalSpy finished(&window, &frm_library::scan_finished);
        window.open_folder(dir_->path().string());
        QVERIFY(finished.wait(10000));
        auto* files = window.findChild<QTableView*>("files");
        files->selectAll();
        velmux_test::temp_dir out;
        dialogs.file_answers.push_back(out.path().string());
        window.findChild<QPushButton*>("remux_button")->click();
        QCOMPARE(dialogs.jobs_run, 1);
        QVERIFY(velmux_test::folder_entries(out.path()).empty());
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        const auto told = QString::fromStdString(dialogs.messages[0].prompt);
        QVERIFY2(told.startsWith(QStringLiteral("Remuxed 0 of 13 files to Matroska in\n%1\n\nCancelled: the file in "
                                                "progress and those after it were not remuxed.\n\nNot remuxed:\n")
                                     .arg(QString::fromStdString(out.path().string()))),
                 qPrintable(told));
    }

    // Cancelling the folder dialog asks and writes nothing more.
    void remuxWithoutAFolderDoesNothing()
    {
        library_window w;
        w.open(dir_->path());
        w.select({"v2.dpg"});
        w.dialogs.file_answers.push_back({});
        w.window.findChild<QPushButton*>("remux_button")->click();
        QCOMPARE(w.dialogs.folder_dialogs.size(), std::size_t{1});
        QVERIFY(w.dialogs.messages.empty());
    }

    // A second click on Repair while the repair runs starts no second repair: the button is disabled
    // while its files are in use, each file is rebuilt once, and nothing is told as having failed.
    void repairCannotRunTwiceAtOnce()
    {
        program_library p;
        p.open(dir_->path(), {"v0.dpg", "v1.dpg"});

        const bool second_enabled = p.click_twice("repair_button");

        QVERIFY(!second_enabled);
        const std::map<std::string, int> once{{(dir_->path() / "v0.dpg").string(), 1},
                                              {(dir_->path() / "v1.dpg").string(), 1}};
        QVERIFY(p.rebuilds == once);
        QCOMPARE(p.box_texts.size(), 1); // the question alone
        QVERIFY2(p.box_texts[0].startsWith("Repair these files in place?"), qPrintable(p.box_texts[0]));
        QTRY_COMPARE(p.button("repair_button")->isEnabled(), true);
    }

    // The same for Remux to Matroska: one remux of the selected files, told once.
    void remuxCannotRunTwiceAtOnce()
    {
        program_library p;
        velmux_test::temp_dir out;
        p.folder = QString::fromStdString(out.path().string());
        p.open(dir_->path(), {"v2.dpg", "v4.dpg"});

        const bool second_enabled = p.click_twice("remux_button");

        QVERIFY(!second_enabled);
        QCOMPARE(p.box_texts, QStringList{QStringLiteral("Remuxed 2 of 2 files to Matroska in\n%1").arg(p.folder)});
        QCOMPARE(velmux_test::folder_entries(out.path()), (std::vector<std::string>{"v2.mkv", "v4.mkv"}));
        QTRY_COMPARE(p.button("remux_button")->isEnabled(), true);
    }

    void mainWindowOpensAFolderFromItsMenuPlaceAndByPath()
    {
        main_window_support::main_window w;
        const auto actions = w.menu("mnu_file")->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[1]->text(), QStringLiteral("Open (*.dpg)"));
        QCOMPARE(actions[2]->text(), QStringLiteral("Open Folder..."));
        QCOMPARE(actions[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        QCOMPARE(actions[3]->text(), QStringLiteral("Close"));
        w.window.open_given_path(dir_->path().string());
        QVERIFY(w.window.library() != nullptr);
        QSignalSpy finished(w.window.library(), &frm_library::scan_finished);
        QVERIFY(w.window.library()->scanning() ? finished.wait(10000) : true);
        QCOMPARE(w.window.library()->model().rowCount(), every_name.size());
        QVERIFY(w.dialogs.messages.empty());
    }
};

// Supplies main() with an application object and runs the private slots as tests. The generated
// moc file has to be included after the class because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_MAIN(library_window_test)
#include "library_window_test.moc"
