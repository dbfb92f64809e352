/*
 * Fills the check window with a finished report, as a summary and as plain text, and passes Save
 * on to the media code together with the dialog service.
 */
#include "frm_check.h"

#include "ui_frm_check.h"

#include "qt_text.h"

#include "media/messages.h"
#include "flow/remux_flow.h"

#include <QFontDatabase>

frm_check::frm_check(dpg::dialog_service& dialogs, std::string title, media::checked_file report, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frm_check>()), dialogs_(dialogs), title_(std::move(title)),
      report_(std::move(report))
{
    ui->setupUi(this);
    setWindowTitle(from_utf8(media::text::check_window_title) + from_utf8(title_));
    // From here on the members are read, since the parameters have been moved from.
    ui->summary->setText(from_utf8(media::text::check_summary(report_.findings)));
    // Columns of severity and code line up in a fixed-pitch font; the colours stay the palette's.
    ui->report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Without the carriage returns, line feeds alone end the lines.
    ui->report->setPlainText(from_utf8(media::report_text(report_.path, report_.findings)).remove(QLatin1Char('\r')));
    connect(ui->cmd_save, &QPushButton::clicked, this, &frm_check::save);
    connect(ui->cmd_close, &QPushButton::clicked, this, &QDialog::close);
}

// Needs the complete Ui type, which the header only declares.
frm_check::~frm_check() = default;

void frm_check::save()
{
    media::save_check_report(dialogs_, title_, report_);
}
