#pragma once

#include "dpg_fixture.h"
#include "flow/mod_dpg.h"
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

// Commands of the main window driven through its menus, with the program's own dialogs answered from
// a script. Every test program includes it once.
namespace menu_test {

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
    dialog_script(QWidget& main_window, qt_dialog_service& dialogs) : main_window_(main_window), dialogs_(dialogs) {}

    std::vector<sighting> seen;
    QStringList box_texts; // the text of every message box, in order

    void choose(const QString& path) { steps_.push_back({true, path, {}}); }
    void press(QMessageBox::StandardButton button) { steps_.push_back({false, {}, button}); }

    // Runs `command` while the script answers its dialogs, until the command has ended: its job, if it
    // starts one, has run and what follows the job has been told.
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
        QVERIFY2(QTest::qWaitFor([this] { return !dialogs_.progress().running(); }, 60000), "a job never ended");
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
            box_texts << box->text();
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
    qt_dialog_service& dialogs_;
    std::deque<step> steps_;
};

inline QStringList sightings(const std::vector<sighting>& seen)
{
    QStringList out;
    for (const auto& s : seen) {
        out << s.what + (s.main_window_enabled ? " (window enabled)" : " (window disabled)");
    }
    return out;
}

struct program {
    qt_dialog_service dialogs;
    flow::mod_dpg dpg{dialogs};
    frm_main window{dpg};
    dialog_script script{window, dialogs};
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
    void open(const velmux_test::dpg_file_contents& recipe) { open(velmux_test::build_dpg(recipe)); }
    void open(const bytes& file)
    {
        content = file;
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

} // namespace menu_test
