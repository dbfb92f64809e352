/*
 * Shows one file's check report and lets the user copy, save or act on it. The constructor takes
 * the report over and feeds it to the verdict, the pictures and a model, which a sorting proxy
 * passes on to the table. Table rows are therefore the proxy's, and a finding is reached through
 * the number stored under finding_role, not through its row. Selection changes lead to the details
 * below, and changes of width or order lead to a delayed fitting of the row heights. Repair stays
 * hidden until an action for it is set from outside.
 */
#include "frm_check.h"

#include "ui_frm_check.h"

#include "findings_model.h"
#include "font_scale.h"
#include "qt_text.h"

#include "flow/check_flow.h"
#include "flow/check_verdict.h"
#include "flow/window_texts.h"
#include "streams/messages.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSortFilterProxyModel>

#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {

// The icon beside the first line of its row, where the severity's word is, not in the middle of a
// message of several lines.
class top_aligned_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base class has filled the option, so that this alignment is the one that
        // stands.
        option->decorationAlignment = Qt::AlignLeft | Qt::AlignTop;
    }
};

} // namespace

// The arguments are moved into the members, so the body reads only report_ and title_. The dialog
// service is kept by reference for the save commands and must outlive the window.
frm_check::frm_check(flow::dialog_service& dialogs, std::string title, std::string path, streams::check_report report,
                     QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frm_check>()), dialogs_(dialogs), title_(std::move(title)),
      path_(std::move(path)), report_(std::move(report))
{
    ui->setupUi(this);
    setWindowTitle(from_utf8(flow::text::check_window_title) + from_utf8(title_));
    const auto verdict = flow::verdict_of(report_);
    // Kept for set_repair, which decides later whether the button appears.
    rebuild_mends_ = verdict.rebuild_mends;
    auto verdict_font = ui->verdict->font();
    verdict_font.setBold(true);
    ui->verdict->setFont(verdict_font);
    ui->verdict->setText(from_utf8(verdict.text));
    ui->verdict->setAccessibleName(QStringLiteral("Verdict"));
    ui->cmd_repair->setVisible(false);
    ui->cmd_repair->setToolTip(QStringLiteral("Rebuild the file, which mends what the check found"));
    connect(ui->cmd_repair, &QPushButton::clicked, this, [this] {
        if (repair_) {
            repair_();
        }
    });
    const auto summary = from_utf8(flow::text::check_summary(report_.findings));
    ui->summary->setText(summary);

    ui->map->set_report(report_.segments, report_.file_size);
    ui->graph->set_report(report_);
    // The findings are what is read: they get the larger share, the pictures what they need.
    ui->parts->setStretchFactor(0, 2);
    ui->parts->setStretchFactor(1, 3);
    // The form's size is drawn for the reference font: a larger desktop font grows the window with it, as
    // far as the screen has room, so that the table keeps its rows in view.
    const double scale = font_scale(font(), *this);
    // A form of 640 by 480 at a scale of 1.25 becomes 800 by 600. Width and height are then
    // limited separately, so the proportions may change on a small screen.
    auto size = QSize(qRound(width() * scale), qRound(height() * scale));
    if (const auto* shown_on = screen()) {
        size = size.boundedTo(shown_on->availableGeometry().size());
    }
    resize(size);

    model_ = new findings_model(report_.findings, *style(), this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(findings_model::sort_role);
    auto* table = ui->findings;
    table->setModel(sorted_);
    table->verticalHeader()->hide();
    auto* header = table->horizontalHeader();
    header->setSectionResizeMode(findings_model::severity_column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(findings_model::code_column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(findings_model::message_column, QHeaderView::Stretch);
    table->setItemDelegate(new top_aligned_delegate(table));
    // A wrapped message's height depends on its column's width, which the table does not follow by
    // itself; the stretched column has its new width only after the resize event, hence the delay.
    connect(header, &QHeaderView::sectionResized, this, &frm_check::fit_rows_later);
    // A new sort order moves messages of different heights to other rows, so the heights have to
    // be fitted again.
    connect(sorted_, &QAbstractItemModel::layoutChanged, this, &frm_check::fit_rows_later);
    table->sortByColumn(findings_model::severity_column, Qt::AscendingOrder);
    table->resizeRowsToContents();

    table->setAccessibleName(QStringLiteral("Findings"));
    table->setAccessibleDescription(summary);
    ui->details->setAccessibleName(QStringLiteral("Details of the selected finding"));
    ui->details->setAccessibleDescription(QStringLiteral("Severity, code, the whole message and its numbers"));
    ui->summary->setAccessibleName(QStringLiteral("Summary"));
    ui->pictures->setAccessibleName(QStringLiteral("Stream map and bitrate graph"));

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut belongs to the table it is added to, and works only with the focus there or in
    // a child; elsewhere in the window the copy key keeps its own meaning.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    table->addAction(copy);
    connect(copy, &QAction::triggered, this, &frm_check::copy_selection);
    connect(ui->cmd_copy, &QPushButton::clicked, this, &frm_check::copy_selection);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frm_check::show_details);
    // The current row can move within a selection that stays the same, so the selection's signal
    // alone would leave old details on show.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, &frm_check::show_details);
    connect(ui->cmd_save, &QPushButton::clicked, this, &frm_check::save);
    connect(ui->cmd_save_png, &QPushButton::clicked, this, &frm_check::save_picture);
    connect(ui->cmd_close, &QPushButton::clicked, this, &QDialog::close);
    if (sorted_->rowCount() > 0) {
        table->selectRow(0);
    }
    // With no findings nothing is selected and no signal comes, so the hint and the disabled Copy
    // button are set by this call.
    show_details();
}

// Defined here, where Ui::frm_check is a complete type, as the unique_ptr needs it to delete the
// form.
frm_check::~frm_check() = default;

void frm_check::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fit_rows_later();
}

void frm_check::set_repair(std::function<void()> repair)
{
    repair_ = std::move(repair);
    // Both conditions are needed, and an empty function hides the button again.
    ui->cmd_repair->setVisible(rebuild_mends_ && static_cast<bool>(repair_));
}

// Dragging a column edge asks for this many times in a row; the flag lets one timer serve them
// all. The timer is bound to the window and does not fire once that is gone.
void frm_check::fit_rows_later()
{
    if (!rows_fit_pending_) {
        rows_fit_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the fitting, so that a change of width caused by it can ask for
            // another round.
            rows_fit_pending_ = false;
            ui->findings->resizeRowsToContents();
        });
    }
}

QString frm_check::selected_text() const
{
    auto rows = ui->findings->selectionModel()->selectedRows();
    // The selection model gives no promise about the order of its rows, hence the sort by the
    // table's row.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const auto& row : rows) {
        const int index = row.data(findings_model::finding_role).toInt();
        text += from_utf8(streams::finding_line(model_->finding_at(index))) + QLatin1Char('\n');
    }
    return text;
}

void frm_check::copy_selection() const
{
    const auto text = selected_text();
    // Without a selection the clipboard keeps what it held.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void frm_check::show_details()
{
    const auto rows = ui->findings->selectionModel()->selectedRows();
    ui->cmd_copy->setEnabled(!rows.isEmpty());
    auto current = ui->findings->currentIndex();
    // The current row need not be a selected one: Ctrl and a click can deselect it and leave it
    // current. Then a row from the selection is shown instead.
    if (!current.isValid() || !ui->findings->selectionModel()->isRowSelected(current.row(), {})) {
        current = rows.isEmpty() ? QModelIndex() : rows.front();
    }
    if (!current.isValid()) {
        ui->details->setPlainText(QStringLiteral("Select a finding to see its numbers."));
        return;
    }
    ui->details->setPlainText(finding_details(model_->finding_at(current.data(findings_model::finding_role).toInt())));
}

void frm_check::save()
{
    flow::save_check_report(dialogs_, title_, checked());
}

void frm_check::save_picture()
{
    QByteArray png;
    // The picture is encoded in memory, and the span below only points into png, which has to live
    // until the call returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ui->pictures->grab().toImage().save(&buffer, "PNG");
    flow::save_check_picture(
        dialogs_, title_, path_,
        std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<std::size_t>(png.size())));
}
