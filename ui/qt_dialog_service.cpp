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

} // namespace

qt_dialog_service::qt_dialog_service() : last_folder_(QSettings().value(last_folder_key).toString())
{
}

void qt_dialog_service::remember_opened(const std::string& path)
{
    flow::dialog_service::remember_opened(path);
    remember_folder_of(from_utf8(path));
}

void qt_dialog_service::remember_folder_of(const QString& path)
{
    last_folder_ = QFileInfo(path).absolutePath();
    QSettings().setValue(last_folder_key, last_folder_);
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
    QMessageBox box(dialog_parent());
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
    QInputDialog dialog(dialog_parent());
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
    QFileDialog dialog(dialog_parent(), from_utf8(title));
    dialog.setObjectName(QStringLiteral("folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !native_file_dialogs_);
    if (!start.empty() && QFileInfo(from_utf8(start)).isDir()) {
        dialog.setDirectory(from_utf8(start));
    } else if (!last_folder_.isEmpty() && QFileInfo(last_folder_).isDir()) {
        dialog.setDirectory(last_folder_);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().first();
    // The next dialog starts in it.
    last_folder_ = chosen;
    QSettings().setValue(last_folder_key, last_folder_);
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
    return runner_.start(std::move(work)) != 0;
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
    if (!last_folder_.isEmpty() && QFileInfo(last_folder_).isDir()) {
        dialog.setDirectory(last_folder_);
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
