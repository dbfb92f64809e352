#pragma once

#include "flow/dialog_service.h"
#include "job_progress.h"
#include "job_runner.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// The dialog and message services on Qt: QFileDialog and QMessageBox, modal to the main window.
// The open and save dialogs start in the folder of the file last chosen or opened, which the user's
// settings keep from one run of the program to the next.
class qt_dialog_service : public flow::dialog_service {
public:
    qt_dialog_service();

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
    // On a worker thread, with the progress dialog over the main window.
    bool run_with_progress(flow::job work) override;
    bool cancel_running_work() override { return runner_.cancel_all(); }

    // The runner of the commands' jobs.
    job_runner& progress() { return runner_; }
    void remember_opened(const std::string& path) override;

protected:
    void set_main_window_enabled(bool enabled) override;
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override;

private:
    void remember_folder_of(const QString& path);

    QWidget* dialog_parent();

    QPointer<QWidget> main_window_;
    QPointer<QWidget> last_parent_;
    bool native_file_dialogs_ = true;
    QString last_folder_;
    job_runner runner_{jobs()};
    job_progress progress_{runner_, [this] { return main_window_.data(); }};
};
