#include "qt_dialog_service.h"

#include "qt_text.h"

#include "flow/window_texts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

namespace {

// Defaults arrive as a pattern ("*.mp2") or as a bare extension ("hdr").
QString bare_suffix(const std::string& default_extension)
{
    QString suffix = from_utf8(default_extension);
    if (suffix.startsWith(QLatin1String("*"))) {
        suffix.remove(0, 1);
    }
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    return suffix;
}

const QString last_folder_key = QStringLiteral("dialogs/last_folder");

// Once a dialog has gone, the window it stood over has the focus again, as a window manager gives it
// back to a dialog's parent, and as a platform without one does not by itself.
class focus_back {
public:
    explicit focus_back(QWidget* window) : window_(window) {}
    focus_back(const focus_back&) = delete;
    focus_back& operator=(const focus_back&) = delete;
    ~focus_back()
    {
        if (window_ && window_->isVisible() && QApplication::activeModalWidget() == nullptr) {
            window_->activateWindow();
        }
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

qt_dialog_service::qt_dialog_service()
    : last_folder_(QSettings().value(last_folder_key).toString()), runner_(std::make_unique<job_runner>(jobs()))
{
    progress_ = std::make_unique<job_progress>(*runner_, [this](job_runner::job_id id) -> QWidget* {
        const auto found = job_windows_.find(id);
        return found != job_windows_.end() && found->second ? found->second.data() : main_window_.data();
    });
    QObject::connect(runner_.get(), &job_runner::finished, runner_.get(),
                     [this](job_runner::job_id id) { job_windows_.erase(id); });
}

qt_dialog_service::qt_dialog_service(qt_dialog_service& program, QWidget* window)
    : flow::dialog_service(program), program_(&program), main_window_(window),
      native_file_dialogs_(program.native_file_dialogs_)
{
}

qt_dialog_service::~qt_dialog_service()
{
    if (program_ != nullptr) {
        for (const auto id : own_jobs_) {
            program_->runner_->cancel(id);
        }
    }
}

std::unique_ptr<qt_dialog_service> qt_dialog_service::for_window(flow::dialog_service& program, QWidget* window)
{
    auto* qt = dynamic_cast<qt_dialog_service*>(&program);
    if (qt == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<qt_dialog_service>(new qt_dialog_service(qt->program(), window));
}

void qt_dialog_service::remember_opened(const std::string& path)
{
    flow::dialog_service::remember_opened(path);
    remember_folder_of(from_utf8(path));
}

void qt_dialog_service::remember_folder_of(const QString& path)
{
    last_folder() = QFileInfo(path).absolutePath();
    QSettings().setValue(last_folder_key, last_folder());
}

QWidget* qt_dialog_service::dialog_parent()
{
    // Over the window the user works in: another of the program's windows (New DPG from Video) while it
    // is the active one, rather than the main window, which would come up over it. Between two
    // questions no window is active for a moment; the second goes where the first went.
    QWidget* active = QApplication::activeWindow();
    if (active == nullptr && last_parent_ != nullptr && last_parent_->isVisible()) {
        return last_parent_;
    }
    const bool secondary = active != nullptr && main_window_ != nullptr && active != main_window_ &&
                           active->parentWidget() == main_window_ && qobject_cast<QDialog*>(active) == nullptr;
    last_parent_ = secondary ? active : main_window_.data();
    return last_parent_;
}

flow::answer qt_dialog_service::message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                                            flow::icon kind)
{
    QWidget* parent = dialog_parent();
    const focus_back focus(parent);
    QMessageBox box(parent);
    box.setWindowTitle(title.empty() ? from_utf8(flow::text::program_title) : from_utf8(title));
    // Prompts join their lines with carriage return and line feed.
    box.setText(from_utf8(prompt).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.setIcon(kind == flow::icon::information ? QMessageBox::Information : QMessageBox::NoIcon);
    if (shown == flow::buttons::yes_no) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int reply = box.exec();
    if (shown == flow::buttons::ok) {
        return flow::answer::ok;
    }
    return reply == QMessageBox::Yes ? flow::answer::yes : flow::answer::no;
}

std::optional<std::size_t> qt_dialog_service::choose(const std::string& prompt, const std::string& title,
                                                     const std::vector<std::string>& choices, std::size_t initial)
{
    if (initial >= choices.size()) {
        return std::nullopt;
    }
    QStringList items;
    for (const auto& choice : choices) {
        items << from_utf8(choice);
    }
    QWidget* parent = dialog_parent();
    const focus_back focus(parent);
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("choice"));
    dialog.setWindowTitle(title.empty() ? from_utf8(flow::text::program_title) : from_utf8(title));
    dialog.setLabelText(from_utf8(prompt));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(items.at(static_cast<qsizetype>(initial)));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const auto picked = items.indexOf(dialog.textValue());
    return picked < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(picked));
}

std::string qt_dialog_service::folder_dialog(const std::string& title, const std::string& start)
{
    QWidget* parent = dialog_parent();
    const focus_back focus(parent);
    QFileDialog dialog(parent, from_utf8(title));
    dialog.setObjectName(QStringLiteral("folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native_file_dialogs_);
    if (!start.empty() && QFileInfo(from_utf8(start)).isDir()) {
        dialog.setDirectory(from_utf8(start));
    } else if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) {
        dialog.setDirectory(last_folder());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().first();
    // The next dialog starts in it.
    last_folder() = chosen;
    QSettings().setValue(last_folder_key, last_folder());
    return to_utf8(QDir::toNativeSeparators(chosen));
}

void qt_dialog_service::set_main_window_enabled(bool enabled)
{
    if (main_window_) {
        main_window_->setEnabled(enabled);
    }
}

bool qt_dialog_service::run_with_progress(flow::job work)
{
    if (program_ == nullptr) {
        return start(std::move(work), nullptr) != 0;
    }
    // What follows a window's job talks to the window through this service: dropped once it has gone.
    if (work.then) {
        work.then = [alive = std::weak_ptr<const bool>(alive_), then = std::move(work.then)](flow::job_end end) {
            if (alive.lock()) {
                then(end);
            }
        };
    }
    const auto id = program_->start(std::move(work), main_window_);
    if (id != 0) {
        std::erase_if(own_jobs_, [this](job_runner::job_id job) { return !program_->runner_->running(job); });
        own_jobs_.push_back(id);
    }
    return id != 0;
}

job_runner::job_id qt_dialog_service::start(flow::job work, QWidget* over)
{
    const auto id = runner_->start(std::move(work));
    if (id != 0 && over != nullptr) {
        job_windows_[id] = over;
    }
    return id;
}

char qt_dialog_service::decimal_separator() const
{
    const QString point = QLocale::system().decimalPoint();
    // Real text is built from bytes; a separator outside ASCII falls back to the point.
    if (point.size() == 1 && point.at(0).unicode() > 0x20 && point.at(0).unicode() < 0x7F) {
        return static_cast<char>(point.at(0).unicode());
    }
    return '.';
}

std::string qt_dialog_service::run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings)
{
    const focus_back focus(main_window_);
    QFileDialog dialog(main_window_);
    dialog.setAcceptMode(kind == file_dialog_kind::save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The callers check what they need: a missing file is reported when it is opened, and an
    // existing output gets its own question.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native_file_dialogs_);
    dialog.setNameFilter(from_utf8(settings.filter));
    dialog.setDefaultSuffix(bare_suffix(settings.default_extension));
    // A folder removed since it was used leaves the dialog where Qt starts it.
    if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) {
        dialog.setDirectory(last_folder());
    }
    dialog.selectFile(from_utf8(settings.initial_file_name));
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return {};
    }
    remember_folder_of(chosen.first());
    return to_utf8(QDir::toNativeSeparators(chosen.first()));
}
