#pragma once

#include "job_runner.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>

class QProgressDialog;
class QTimer;
class QWidget;

// The progress dialog of each job that wants one: shown once the job has run for a moment, its label
// and bar following the job, its Cancel cancelling that job, and gone when the job ends. A job that
// ends sooner shows nothing.
class job_progress : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds dialog_delay{500};

    // `parent` gives the window the dialog of a job stands over, when it shows.
    job_progress(job_runner& runner, std::function<QWidget*(job_runner::job_id)> parent);
    ~job_progress() override;

private:
    void show_dialog(job_runner::job_id id);
    void update_dialogs();
    void close_dialog(job_runner::job_id id);

    job_runner& runner_;
    std::function<QWidget*(job_runner::job_id)> parent_;
    std::map<job_runner::job_id, QPointer<QProgressDialog>> dialogs_;
    QTimer* ticker_;
};
