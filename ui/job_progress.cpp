#include "job_progress.h"

#include "qt_text.h"

#include "flow/window_texts.h"

#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>

namespace {

// The bar counts in thousandths, since a QProgressDialog counts in int and streams reach 2 GiB.
constexpr int bar_steps = 1000;

int bar_value(std::int64_t done, std::int64_t total)
{
    return total <= 0 ? bar_steps : static_cast<int>(std::min<std::int64_t>(done, total) * bar_steps / total);
}

} // namespace

job_progress::job_progress(job_runner& runner, std::function<QWidget*(job_runner::job_id)> parent)
    : runner_(runner), parent_(std::move(parent)), ticker_(new QTimer(this))
{
    // Four times a second: what a person can read, and each change of the label or the bar is an
    // event that the accessibility bridge sends to every client on the bus (a screen reader reads it).
    ticker_->setInterval(250);
    connect(ticker_, &QTimer::timeout, this, &job_progress::update_dialogs);
    connect(&runner_, &job_runner::started, this, [this](job_runner::job_id id) {
        if (runner_.wants_dialog(id)) {
            QTimer::singleShot(dialog_delay, this, [this, id] { show_dialog(id); });
        }
    });
    connect(&runner_, &job_runner::work_ended, this, &job_progress::close_dialog);
}

job_progress::~job_progress()
{
    for (auto& [id, dialog] : dialogs_) {
        delete dialog.data();
    }
}

void job_progress::show_dialog(job_runner::job_id id)
{
    if (!runner_.running(id)) {
        return;
    }
    auto* dialog = new QProgressDialog(parent_ ? parent_(id) : nullptr);
    dialog->setObjectName(QStringLiteral("progress"));
    dialog->setWindowTitle(from_utf8(flow::text::program_title));
    dialog->setRange(0, bar_steps);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    connect(dialog, &QProgressDialog::canceled, this, [this, id] { runner_.cancel(id); });
    dialogs_[id] = dialog;
    update_dialogs();
    dialog->show();
    ticker_->start();
}

void job_progress::update_dialogs()
{
    for (auto& [id, dialog] : dialogs_) {
        const auto now = runner_.progress_of(id);
        if (!dialog || !now) {
            continue;
        }
        const auto label = from_utf8(flow::text::progress_label(to_utf8(now->what), now->done, now->total))
                               .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (dialog->labelText() != label) {
            dialog->setLabelText(label);
        }
        const int value = bar_value(now->done, now->total);
        if (dialog->value() != value) {
            dialog->setValue(value);
        }
    }
}

void job_progress::close_dialog(job_runner::job_id id)
{
    const auto found = dialogs_.find(id);
    if (found == dialogs_.end()) {
        return;
    }
    QPointer<QWidget> over = found->second ? found->second->parentWidget() : nullptr;
    const bool had_focus = found->second && found->second->isActiveWindow();
    delete found->second.data();
    dialogs_.erase(found);
    // The focus goes back to the window the dialog stood over, as a window manager gives it back.
    if (had_focus && over && over->isVisible()) {
        over->activateWindow();
    }
    if (dialogs_.empty()) {
        ticker_->stop();
    }
}
