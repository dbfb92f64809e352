#pragma once

#include "flow/dialog_service.h"
#include "job_progress.h"
#include "job_runner.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

// The dialog and message services on Qt: QFileDialog and QMessageBox, modal to the main window.
// The open and save dialogs start in the folder of the file last chosen or opened, which the user's
// settings keep from one run of the program to the next. Another window of the program with commands
// of its own (the library) has a service of its own over the program's (for_window): its questions
// and its jobs' progress stand over that window, its jobs run beside the program's, by one runner,
// held in one table.
class qt_dialog_service : public flow::dialog_service {
public:
    qt_dialog_service();
    ~qt_dialog_service() override;

    // The services of `window` over `program`'s, when that is the program's Qt service; nothing for
    // another kind (a test's double), which the window then uses as it is.
    static std::unique_ptr<qt_dialog_service> for_window(flow::dialog_service& program, QWidget* window);

    // The window that parents every dialog and that a command's hold disables.
    void set_main_window(QWidget* window) { main_window_ = window; }

    // The platform's own file dialogs where it has them; off, Qt's widget-based dialog (which tests
    // can drive).
    void set_native_file_dialogs(bool native) { native_file_dialogs_ = native; }

    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                             flow::icon kind) override;
    std::optional<std::size_t> choose(const std::string& prompt, const std::string& title,
                                      const std::vector<std::string>& choices, std::size_t initial) override;
    std::string folder_dialog(const std::string& title, const std::string& start = {}) override;
    char decimal_separator() const override;
    // On a worker thread, with the progress dialog over the main window (a window's service: over its
    // window).
    bool run_with_progress(flow::job work) override;
    // Every job of the program, those of the windows' services too.
    bool cancel_running_work() override { return program().runner_->cancel_all(); }

    // The runner of the program's jobs.
    job_runner& progress() { return *program().runner_; }
    void remember_opened(const std::string& path) override;

protected:
    void set_main_window_enabled(bool enabled) override;
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override;

private:
    qt_dialog_service(qt_dialog_service& program, QWidget* window);

    qt_dialog_service& program() { return program_ != nullptr ? *program_ : *this; }
    void remember_folder_of(const QString& path);
    QString& last_folder() { return program().last_folder_; }
    QWidget* dialog_parent();
    job_runner::job_id start(flow::job work, QWidget* over);

    qt_dialog_service* program_ = nullptr;
    QPointer<QWidget> main_window_;
    QPointer<QWidget> last_parent_;
    bool native_file_dialogs_ = true;
    QString last_folder_;
    // The program's alone.
    std::unique_ptr<job_runner> runner_;
    std::unique_ptr<job_progress> progress_;
    // The window each running job's progress stands over, where it is not the main window.
    std::map<job_runner::job_id, QPointer<QWidget>> job_windows_;
    // A window's service: its jobs, cancelled and their ends dropped when it goes before them.
    std::vector<job_runner::job_id> own_jobs_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};
