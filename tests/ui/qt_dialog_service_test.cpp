/*
 * Runs the Qt dialog service against a real main window, with its file dialogs and message boxes
 * opened for real and operated by timers while the triggering call is still blocked in them. A
 * test builds a program, registers what to do with the dialog it expects, and only then triggers
 * the menu item, button or service call. Control passes into the registered step from the dialog's
 * own event loop and returns to the test once the dialog closes. Results are then read from the
 * window's labels and title, the returned choice, and the remembered title and folder. One
 * isolated settings store is shared by the test functions, so those that depend on the remembered
 * folder clear it first.
 */
#include "isolated_settings.h"

#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
#include "ui/frm_main.h"
#include "ui/qt_dialog_service.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Drives the modal dialogs of one test: each step runs on the next modal dialog of its type once it
// is shown. A dialog that a step leaves open is rejected a little later, so that a failing check never
// leaves the test waiting in exec(); steps still pending end with the driver.
class dialog_driver : public QObject {
public:
    // Register the step before the call that opens the dialog, because that call does not return
    // until the dialog closes. Two steps waiting for the same type would both pick the same
    // dialog, so a follow-up step is registered from inside the earlier one.
    template <class T> void when_shown(std::function<void(T*)> act)
    {
        auto* poll = new QTimer(this);
        // The ten seconds count from registration, not from the moment a dialog opens. The lambda
        // shares the deadline through the pointer.
        const auto deadline = std::make_shared<QDeadlineTimer>(10000);
        connect(poll, &QTimer::timeout, this, [this, poll, act, deadline] {
            // The cast gives null both when nothing modal is open and when the modal dialog is of
            // another type; in either case polling goes on until the deadline.
            T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog && !deadline->hasExpired()) {
                return;
            }
            // Stopped before the step runs, because a step may process events itself, as
            // QTRY_COMPARE does, and a live timer would then run it a second time. Deletion is
            // deferred since this lambda is being called from the timer's own signal.
            poll->deleteLater();
            poll->stop();
            if (!dialog) {
                QFAIL("no dialog was shown");
            }
            act(dialog);
            // Counted from the end of the step. A failed QVERIFY or QCOMPARE inside a step only
            // returns from that lambda, leaving the dialog open and the test blocked; this is what
            // unblocks it. The QPointer turns null if the dialog has been destroyed in the
            // meantime.
            QTimer::singleShot(3000, this, [left = QPointer<T>(dialog)] {
                if (left && left->isVisible()) {
                    left->reject();
                }
            });
        });
        poll->start(10);
    }
};

// Goes to the file's folder, types its name and presses Enter, as a user would.
void type_and_accept(QFileDialog* dialog, const QString& path)
{
    const QFileInfo file(path);
    dialog->setDirectory(file.absolutePath());
    // This is the object name Qt gives the name field in its own file dialog; a platform dialog
    // has no such child, hence the native dialogs being turned off in program.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(field);
    // The field may already hold a preset such as "*.dpg" or "clip_Out.bin"; selecting it makes
    // the typed name replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, file.fileName());
    QTest::keyClick(field, Qt::Key_Return);
}

// Member order matters: dpg is built on dialogs and window on dpg, so each must be declared after
// what it refers to. The driver comes last and is therefore destroyed first, taking its pending
// timers with it before the window goes.
struct program {
    qt_dialog_service dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    int program_ends = 0;
    dialog_driver driver;

    program()
    {
        dialogs.set_native_file_dialogs(false);
        dialogs.set_main_window(&window);
        // Ending the program becomes a counter here, so a test can tell whether quitting was
        // carried out and how often.
        window.set_end_program([this] { ++program_ends; });
        window.show();
    }
    // The item is the object name of an existing action. The call is synchronous: any dialogs the
    // action opens have been closed by the time it returns.
    void trigger(const char* item) { window.findChild<QAction*>(item)->trigger(); }
    QString text(const char* label) const { return window.findChild<QLabel*>(label)->text(); }
};

// Writes a small version 3 file into the folder and returns its path. The path is good only as
// long as the caller's temp_dir lives.
QString version3_file(const velmux_test::temp_dir& dir)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.version = '3';
    recipe.fields.frames_total = 77;
    recipe.fields.video_offset = 36;
    recipe.video = velmux_test::avi_header_block(1, 24);
    // Taken from the block just built, so that the size in the header always agrees with the bytes
    // that follow.
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    velmux_test::write_file(dir.file("clip.dpg"), velmux_test::build_dpg(recipe));
    return QString::fromStdString(dir.file("clip.dpg"));
}

} // namespace

class qt_dialog_service_test : public QObject {
    Q_OBJECT

private slots:
    void openDialogAndNoticeDriveTheWindow();
    void quitQuestionIsAYesNoBox_data();
    void quitQuestionIsAYesNoBox();
    void untitledMessageShowsTheProgramTitle();
    void saveDialogAppliesTheDefaultExtension_data();
    void saveDialogAppliesTheDefaultExtension();
    void cancelledDialogKeepsTheLastTitle();
    void dialogsOverADisabledMainWindowTakeInput();
    void openDialogListsDpgFilesInAnyCase();
    void dialogsStartInTheLastFolderAfterARestart_data();
    void dialogsStartInTheLastFolderAfterARestart();
    void removedLastFolderIsPassedOver();

private:
    // Lives as long as the test object, not one test function, so a folder remembered by one test
    // is still there for the next unless it is cleared.
    isolated_settings settings_;
};

void qt_dialog_service_test::openDialogAndNoticeDriveTheWindow()
{
    velmux_test::temp_dir dir;
    const QString path = version3_file(dir);
    program p;
    bool dialog_seen = false;
    bool notice_seen = false;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        dialog_seen = true;
        QCOMPARE(dialog->parentWidget(), &p.window);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), QStringList{"*.dpg"});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("dpg"));
        QCOMPARE(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), QStringLiteral("*.dpg"));
        // Registered before the name is typed, because accepting the file is what leads to the
        // notice.
        p.driver.when_shown<QMessageBox>([&](QMessageBox* box) {
            notice_seen = true;
            // The labels are filled before the notice shows.
            QCOMPARE(p.text("ft"), QStringLiteral("77"));
            // The original program's own notice, which names 4.0 for a version 3 file.
            QCOMPARE(box->windowTitle(), QStringLiteral(" Unsupported DPG Version (4.0)"));
            QCOMPARE(box->text(), QStringLiteral("The file you tried to open is a DPG Video in version 4.0.\n"
                                                 "Velmux currently has full support for version 0,1,2, only.\n"
                                                 "\n"
                                                 "You only will be able to work with the Audio Stream."));
            QCOMPARE(box->icon(), QMessageBox::Information);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        type_and_accept(dialog, path);
    });
    p.trigger("mnu_file_open");
    // The flags are needed as well as the checks inside the steps: if no dialog opened at all, no
    // event loop would run, the step would never start and none of its checks could fail.
    QVERIFY(dialog_seen);
    QVERIFY(notice_seen);
    QCOMPARE(p.text("v"), QStringLiteral("3.0"));
    QCOMPARE(p.window.windowTitle(), QStringLiteral("Velmux 1.4 - clip.dpg"));
    QCOMPARE(p.dpg.CurrentDpg.CurrentFilePath, path.toStdString());
    QCOMPARE(p.dialogs.last_title(), std::string("clip.dpg"));
}

void qt_dialog_service_test::quitQuestionIsAYesNoBox_data()
{
    QTest::addColumn<int>("button");
    // The expected value of program_ends: answering Yes ends the program once, answering No leaves
    // the count at 0.
    QTest::addColumn<int>("ends");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
    QTest::newRow("no") << int(QMessageBox::No) << 0;
}

void qt_dialog_service_test::quitQuestionIsAYesNoBox()
{
    QFETCH(int, button);
    QFETCH(int, ends);
    program p;
    bool seen = false;
    p.driver.when_shown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral(" Quit ?"));
        QCOMPARE(box->text(), QStringLiteral("Do you really want to quit ?"));
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QTest::mouseClick(box->button(static_cast<QMessageBox::StandardButton>(button)), Qt::LeftButton);
    });
    p.trigger("mnu_file_quit");
    QVERIFY(seen);
    QCOMPARE(p.program_ends, ends);
}

void qt_dialog_service_test::untitledMessageShowsTheProgramTitle()
{
    program p;
    bool seen = false;
    p.driver.when_shown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Velmux 1.4"));
        QCOMPARE(box->text(), QStringLiteral("0"));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        // Return presses the box's only button, OK, which also shows that the box can be dismissed
        // from the keyboard.
        QTest::keyClick(box, Qt::Key_Return);
    });
    p.window.findChild<QPushButton*>("Command1")->click();
    QVERIFY(seen);
}

void qt_dialog_service_test::saveDialogAppliesTheDefaultExtension_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("default_extension");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    // The default extension may come bare or as a pattern: "header" with "hdr" gives "header.hdr",
    // and "audio" with "*.mp2" gives "audio.mp2".
    QTest::newRow("bare extension") << "*.hdr"
                                    << "hdr"
                                    << "header"
                                    << "header.hdr";
    QTest::newRow("pattern") << "*.mp2"
                             << "*.mp2"
                             << "audio"
                             << "audio.mp2";
    // A name typed with an extension is left alone, even one that does not match the filter:
    // "video.bin" under "*.avi" stays "video.bin".
    QTest::newRow("own extension kept") << "*.avi"
                                        << "*.avi"
                                        << "video.bin"
                                        << "video.bin";
}

void qt_dialog_service_test::saveDialogAppliesTheDefaultExtension()
{
    QFETCH(QString, filter);
    QFETCH(QString, default_extension);
    QFETCH(QString, typed);
    QFETCH(QString, title);
    velmux_test::temp_dir dir;
    program p;
    const QString folder = QString::fromStdString(dir.path().string());
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), QStringLiteral("clip_Out.bin"));
        type_and_accept(dialog, folder + "/" + typed);
    });
    const auto choice = p.dialogs.save_dialog({filter.toStdString(), "clip_Out.bin", default_extension.toStdString()});
    QVERIFY(choice.confirmed);
    // The path, the choice's title and the service's last title must all carry the added
    // extension, not the name as typed.
    QCOMPARE(QString::fromStdString(choice.path), folder + "/" + title);
    QCOMPARE(QString::fromStdString(choice.title), title);
    QCOMPARE(QString::fromStdString(p.dialogs.last_title()), title);
}

void qt_dialog_service_test::cancelledDialogKeepsTheLastTitle()
{
    velmux_test::temp_dir dir;
    const QString path = version3_file(dir);
    program p;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        // The version 3 notice follows the open dialog and has to be dismissed here; the driver
        // only closes dialogs that a step has picked up, so without this the trigger would never
        // return.
        p.driver.when_shown<QMessageBox>([](QMessageBox* box) { box->accept(); });
        type_and_accept(dialog, path);
    });
    p.trigger("mnu_file_open");
    QCOMPARE(p.dialogs.last_title(), std::string("clip.dpg"));

    bool seen = false;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        seen = true;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const auto choice = p.dialogs.save_dialog({"*.mp2", "clip_AudioStream.mp2", "*.mp2"});
    QVERIFY(seen);
    QVERIFY(!choice.confirmed);
    // Still the title set by the earlier open: neither the cancel nor the proposed
    // "clip_AudioStream.mp2" may replace it.
    QCOMPARE(p.dialogs.last_title(), std::string("clip.dpg"));
}

void qt_dialog_service_test::dialogsOverADisabledMainWindowTakeInput()
{
    // An extraction disables the main window, then asks for the output and whether to overwrite.
    velmux_test::temp_dir dir;
    program p;
    auto hold = p.dialogs.hold_main_window({flow::job_target::file(dir.file("in.dpg"))});
    QVERIFY(hold);
    QVERIFY(!p.window.isEnabled());

    bool typed = false;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        // Checked before typing, since a disabled widget ignores key events and the dialog would
        // just stay open.
        QVERIFY(dialog->isEnabled());
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(field->isEnabled());
        typed = true;
        type_and_accept(dialog, QString::fromStdString(dir.file("out.mp2")));
    });
    QVERIFY(p.dialogs.save_dialog({"*.mp2", "x.mp2", "*.mp2"}).confirmed);
    QVERIFY(typed);

    // No flag is kept for this step, as the Yes answer compared below can only come from its
    // click.
    p.driver.when_shown<QMessageBox>([](QMessageBox* box) {
        QVERIFY(box->isEnabled());
        box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(p.dialogs.message_box("File already existing. Do you want to overwrite ?", " Overwrite ?",
                                   flow::buttons::yes_no, flow::icon::none),
             flow::answer::yes);

    // Released by hand while hold is still in scope, so that the window's return to the enabled
    // state can be checked.
    hold->release();
    QVERIFY(p.window.isEnabled());
}

// DPG files come from FAT memory cards as often as not: MOVIE.DPG must show under "*.dpg" on Linux too.
void qt_dialog_service_test::openDialogListsDpgFilesInAnyCase()
{
    velmux_test::temp_dir dir;
    // Three of the five should be listed: "other.txt" has another extension, and "dpg" has no dot
    // for "*.dpg" to match.
    for (const char* name : {"lower.dpg", "UPPER.DPG", "Mixed.Dpg", "other.txt", "dpg"}) {
        velmux_test::write_file(dir.file(name), {});
    }
    program p;
    QStringList listed;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(dir.path().string()));
        auto* view = dialog->findChild<QAbstractItemView*>("listView");
        QVERIFY(view);
        // Qt's file model reads the folder in the background, so the row count is retried until it
        // settles at 3 rather than read once.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
        for (int row = 0; row < 3; ++row) {
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
        dialog->reject();
    });
    p.trigger("mnu_file_open");
    // Makes the comparison independent of the view's order. The sort is case-sensitive, which puts
    // capitals first: "Mixed.Dpg", "UPPER.DPG", "lower.dpg".
    listed.sort();
    QCOMPARE(listed, (QStringList{"Mixed.Dpg", "UPPER.DPG", "lower.dpg"}));
}

namespace {

// The folder a dialog of the program opens in, and the title it remembers, without choosing anything.
QString start_folder(program& p, bool save)
{
    QString folder;
    p.driver.when_shown<QFileDialog>([&](QFileDialog* dialog) {
        // Read while the dialog is still open; the reject that follows makes the call return
        // unconfirmed, so asking does not choose a new folder.
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    const flow::file_dialog_settings settings{"*.mp2", "x.mp2", "*.mp2"};
    const auto choice = save ? p.dialogs.save_dialog(settings) : p.dialogs.open_dialog(settings);
    return choice.confirmed ? QString() : folder;
}

} // namespace

void qt_dialog_service_test::dialogsStartInTheLastFolderAfterARestart_data()
{
    QTest::addColumn<bool>("chosen_in_a_dialog");
    QTest::newRow("chosen in the open dialog") << true;
    QTest::newRow("named on the command line or dropped") << false;
}

void qt_dialog_service_test::dialogsStartInTheLastFolderAfterARestart()
{
    QFETCH(bool, chosen_in_a_dialog);
    settings_.clear();
    velmux_test::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "videos");
    const QString folder = QString::fromStdString((dir.path() / "videos").string());
    velmux_test::write_file(dir.file("videos/clip.dpg"), {});
    {
        // The inner block ends this program before the next one is built, which stands for a
        // restart: the folder can reach the second program only through the stored settings.
        program first;
        if (chosen_in_a_dialog) {
            first.driver.when_shown<QFileDialog>(
                [&](QFileDialog* dialog) { type_and_accept(dialog, folder + "/clip.dpg"); });
            QVERIFY(first.dialogs.open_dialog({"*.dpg", "*.dpg", "*.dpg"}).confirmed);
        } else {
            first.dialogs.remember_opened((folder + "/clip.dpg").toStdString());
        }
        QCOMPARE(first.dialogs.last_title(), std::string("clip.dpg"));
        // The folder is shared between the two kinds of dialog: a file opened here also decides
        // where the save dialog starts, already within the same run.
        QCOMPARE(start_folder(first, true), folder);
    }
    program next;
    QCOMPARE(start_folder(next, false), folder);
    QCOMPARE(start_folder(next, true), folder);
    // Titles are not kept across runs: default output names come from the file opened in this run.
    QVERIFY(next.dialogs.last_title().empty());
}

void qt_dialog_service_test::removedLastFolderIsPassedOver()
{
    settings_.clear();
    QString fresh_start;
    {
        program untouched;
        // The reference value: where a dialog starts when the settings are empty. It is measured
        // rather than written down because it depends on the environment.
        fresh_start = start_folder(untouched, false);
    }
    {
        velmux_test::temp_dir dir;
        program first;
        // Only the path is remembered, no file is written. The folder goes away with dir at the
        // end of this block, so the next program finds a stored folder that no longer exists.
        first.dialogs.remember_opened(dir.file("clip.dpg"));
    }
    program next;
    QCOMPARE(start_folder(next, false), fresh_start);
}

// Provides a main with the QApplication these widgets need. The moc output is included by hand
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(qt_dialog_service_test)
#include "qt_dialog_service_test.moc"
