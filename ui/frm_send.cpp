/*
 * Turns a list of input files into a plan for a card, shows it as a table, and runs it as a send
 * when the user asks. A change to the files, folder or options goes through changed() to replan(),
 * whose job ends in show_plan(). start_send() hands the shown plan to a second job, which reports
 * back through told() and send_over() while a timer polls its progress. plan_job_, sending_ and
 * headline_ hold the window's state, and update_buttons() has to run after they change. A finished
 * send leaves its headline, which blocks Send until something is changed.
 */
#include "frm_send.h"

#include "job_runner.h"
#include "qt_text.h"
#include "ui_frm_send.h"

#include "card/messages.h"
#include "flow/dialog_service.h"
#include "flow/dialog_texts.h"
#include "flow/window_texts.h"
#include "outcomes/words.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// The order is that of the texts array in show_plan(), which fills cells by position; change both
// together.
enum column { name_column, size_column, what_column, note_column, from_column };

// Progress comes as a fraction and is scaled by this for the bars: 0.25 becomes 250.
constexpr int bar_steps = 1000;

// Limits the file dialog's view alone; dropEvent() takes local files of any extension.
const QString input_filter =
    QStringLiteral("DPG files and videos (*.dpg *.mp4 *.m4v *.mkv *.webm *.avi *.mov *.mpg *.mpeg *.ts *.m2ts *.wmv "
                   "*.flv *.ogv *.3gp);;All files (*)");

QString joined_lines(const std::vector<std::string>& lines)
{
    QStringList texts;
    for (const auto& line : lines) {
        texts << from_utf8(line);
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// Qt::Window makes this a window of its own even when it has a parent.
frm_send::frm_send(flow::dialog_service& dialogs, flow::card_send_tools tools, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::frm_send>()), dialogs_(dialogs), tools_(std::move(tools)),
      jobs_(std::make_unique<job_runner>(dialogs.jobs())), ticker_(new QTimer(this))
{
    ui_->setupUi(this);
    auto* header = ui_->plan->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(note_column, QHeaderView::Stretch);
    ui_->plan->verticalHeader()->hide();
    for (auto* widget :
         std::initializer_list<QWidget*>{ui_->file_caption, ui_->file_progress, ui_->all_caption, ui_->all_progress,
                                         ui_->outcomes, ui_->cancel, ui_->rebuild, ui_->replace}) {
        widget->hide();
    }
    connect(ui_->send, &QPushButton::clicked, this, &frm_send::start_send);
    connect(ui_->cancel, &QPushButton::clicked, this, [this] {
        // cancel_ is set only from the start of a send to its end. Setting the flag merely asks
        // the job to stop: the window stays in its sending state until send_over() runs.
        if (cancel_) {
            *cancel_ = true;
            ui_->status_line->setText(QStringLiteral("Cancelling..."));
        }
    });
    connect(ui_->close_button, &QPushButton::clicked, this, &QWidget::close);
    // Escape hides the window, as Close does; a send goes on.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(ui_->add_files, &QPushButton::clicked, this, &frm_send::choose_files);
    connect(ui_->remove_files, &QPushButton::clicked, this, &frm_send::remove_selected);
    connect(ui_->fit, &QCheckBox::toggled, this, &frm_send::changed);
    connect(ui_->rebuild, &QCheckBox::toggled, this, &frm_send::changed);
    connect(ui_->replace, &QCheckBox::toggled, this, &frm_send::changed);
    connect(ui_->change_folder, &QPushButton::clicked, this, [this] {
        if (!choose_folder_) {
            return;
        }
        if (const auto folder = choose_folder_(); !folder.empty()) {
            folder_ = folder;
            ui_->folder->setText(from_utf8(folder_));
            changed();
        }
    });
    connect(ui_->plan->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frm_send::update_buttons);
    connect(ticker_, &QTimer::timeout, this, &frm_send::show_progress);
    update_buttons();
}

// The explicit reset comes first because members die in reverse order of declaration: sending_,
// plan_ and headline_ would be gone before jobs_. The QPointer in the callbacks is no help here,
// as it still points to the window until the base class is destroyed.
frm_send::~frm_send()
{
    // The jobs' ends reach into the window; a send is cancelled and leaves nothing half written.
    jobs_.reset();
}

void frm_send::start(const flow::card_place& place, const std::string& folder, std::vector<std::string> inputs)
{
    if (sending()) {
        return;
    }
    place_ = place;
    folder_ = folder;
    inputs_.clear();
    {
        // Unchecking a box would emit toggled and so plan through changed(), with the new inputs
        // not yet in the list. The blockers end with this scope, before the planning below.
        const QSignalBlocker quiet_fit(ui_->fit);
        const QSignalBlocker quiet_rebuild(ui_->rebuild);
        const QSignalBlocker quiet_replace(ui_->replace);
        ui_->fit->setChecked(false);
        ui_->rebuild->setChecked(false);
        ui_->replace->setChecked(false);
    }
    setWindowTitle(QStringLiteral("Send to %1").arg(from_utf8(place.card.label)));
    ui_->folder->setText(from_utf8(folder_));
    ui_->outcomes->clear();
    ui_->outcomes->hide();
    for (auto* widget :
         std::initializer_list<QWidget*>{ui_->file_caption, ui_->file_progress, ui_->all_caption, ui_->all_progress}) {
        widget->hide();
    }
    headline_.clear();
    add_inputs(inputs);
    // add_inputs() plans only if it added something, so an empty list relies on this call.
    replan();
}

// Inputs are compared as exact text and keep their order: adding b, c, c to a, b gives a, b, c.
// During a send they join the list without a plan, and the next replan() takes them in.
void frm_send::add_inputs(const std::vector<std::string>& inputs)
{
    bool added = false;
    for (const auto& input : inputs) {
        if (std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end()) {
            inputs_.push_back(input);
            added = true;
        }
    }
    if (added && !sending()) {
        changed();
    }
}

void frm_send::changed()
{
    // An empty headline is also what lets update_buttons() enable Send again.
    headline_.clear();
    replan();
}

// One plan at a time: a change while one is made waits for it, then plans again.
void frm_send::replan()
{
    // Before the first start() there is no card to plan for.
    if (place_.folder.empty()) {
        return;
    }
    if (plan_job_ != 0) {
        plan_again_ = true;
        update_buttons();
        return;
    }
    card::plan_request request;
    request.inputs = inputs_;
    request.folder = folder_;
    request.player = place_.card.player;
    request.rebuild_for_player = ui_->rebuild->isChecked();
    request.fit = ui_->fit->isChecked();
    request.replace = ui_->replace->isChecked();
    if (headline_.isEmpty()) {
        ui_->status_line->setText(QStringLiteral("Looking at the files..."));
    }
    auto plan =
        flow::card_plan_job(std::move(request), tools_,
                            [this, window = QPointer<frm_send>(this)](io::io_status status, card::send_plan made) {
                                if (!window) {
                                    return;
                                }
                                // Cleared before replan() is called, which would otherwise take
                                // this finished job for a running one and only set plan_again_.
                                plan_job_ = 0;
                                // The plan just made is out of date, so it is dropped unseen.
                                // Three changes during one plan lead to one further plan, not
                                // three.
                                if (std::exchange(plan_again_, false)) {
                                    replan();
                                    return;
                                }
                                show_plan(std::move(status), std::move(made));
                            });
    plan_job_ = jobs_->start(std::move(plan));
    update_buttons();
}

void frm_send::show_plan(io::io_status status, card::send_plan plan)
{
    // A failed plan leaves this empty, which keeps Send disabled and the table without rows.
    plan_.reset();
    ui_->plan->setRowCount(0);
    if (status) {
        ui_->totals->clear();
        ui_->status_line->setText(from_utf8(outcomes::line(*status)));
        update_buttons();
        return;
    }
    flow::take_card(plan, place_.card);
    ui_->card_line->setText(from_utf8(flow::plan_card_line(plan)));
    const auto rows = flow::plan_rows(plan);
    ui_->plan->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        const std::array texts{row.name, row.size, row.action, row.note, row.from};
        for (int c = 0; c < static_cast<int>(texts.size()); ++c) {
            auto* cell = new QTableWidgetItem(from_utf8(texts[static_cast<std::size_t>(c)]));
            cell->setToolTip(cell->text());
            ui_->plan->setItem(r, c, cell);
        }
        // A refused file gets the critical icon whether or not it fits; the warning is for one
        // that is accepted but has no room.
        if (row.refused || !row.fits) {
            ui_->plan->item(r, what_column)
                ->setIcon(
                    style()->standardIcon(row.refused ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
        }
    }
    ui_->totals->setText(joined_lines(flow::plan_totals(plan)));
    const auto offer = flow::rebuild_offer(plan);
    if (offer) {
        auto text = from_utf8(flow::rebuild_offer_text(plan, *offer));
        // The ampersand makes the third character the keyboard mnemonic: a text beginning
        // "Rebuild" would become "Re&build", reached with Alt+B.
        ui_->rebuild->setText(text.insert(2, QLatin1Char('&')));
    }
    // A checked box stays visible even if the new plan no longer offers the choice, or the user
    // could not uncheck it. The same holds for the two boxes below.
    ui_->rebuild->setVisible(offer.has_value() || ui_->rebuild->isChecked());
    ui_->replace->setVisible(flow::replace_offered(plan) || ui_->replace->isChecked());
    ui_->fit->setEnabled(flow::has_conversions(plan) || ui_->fit->isChecked());
    // The last send's summary stays until something is changed.
    ui_->status_line->setText(!headline_.isEmpty() ? headline_ : from_utf8(flow::plan_blocker(plan)));
    // Moved last, since the lines above still read the local plan, and before update_buttons(),
    // which reads plan_.
    plan_ = std::move(plan);
    update_buttons();
    emit planned();
}

void frm_send::start_send()
{
    if (!plan_ || !flow::plan_can_send(*plan_) || sending() || planning()) {
        return;
    }
    auto state = std::make_shared<flow::card_send_state>(*plan_);
    auto send = flow::card_send_job(
        state, tools_,
        [this, window = QPointer<frm_send>(this)](const card::sent_file& file) {
            if (window) {
                told(file);
            }
        },
        [this, window = QPointer<frm_send>(this)](flow::job_end) {
            if (window) {
                send_over();
            }
        });
    // Both are taken before the job is moved into start() below: the targets for the error text,
    // the flag for the Cancel button.
    const auto targets = send.targets;
    cancel_ = send.cancel;
    // Zero means the job did not start. sending_ is still null then, so the window remains ready
    // for another try. If no target is found in use by now, the message names the folder instead.
    if (jobs_->start(std::move(send)) == 0) {
        cancel_.reset();
        const auto busy = flow::first_in_use(dialogs_.jobs(), targets);
        flow::show_error(dialogs_, flow::text::in_use(busy ? *busy : folder_));
        return;
    }
    sending_ = std::move(state);
    sent_told_ = 0;
    stop_told_ = false;
    ui_->outcomes->clear();
    for (auto* widget : std::initializer_list<QWidget*>{ui_->file_caption, ui_->file_progress, ui_->all_caption,
                                                        ui_->all_progress, ui_->outcomes}) {
        widget->show();
    }
    ui_->status_line->setText(QStringLiteral("Sending to %1...").arg(from_utf8(plan_->target.label)));
    // Fills the bars at once instead of leaving old values until the first tick, 100 ms later.
    show_progress();
    ticker_->start(100);
    update_buttons();
}

void frm_send::show_progress()
{
    if (!sending_) {
        return;
    }
    const auto now = sending_->progress();
    ui_->file_caption->setText(from_utf8(flow::progress_caption(sending_->plan(), now)));
    // The cast cuts off the remainder: 0.4567 gives 456.
    ui_->file_progress->setValue(static_cast<int>(now.file * bar_steps));
    ui_->all_progress->setValue(static_cast<int>(now.all * bar_steps));
}

void frm_send::told(const card::sent_file& file)
{
    if (!sending_) {
        return;
    }
    ui_->outcomes->appendPlainText(from_utf8(flow::outcome_line(sending_->plan(), file, sent_told_, stop_told_)));
    // Counted after the line is written, so the first file sent is described with a count of 0.
    if (file.result == card::sent_file::kind::sent) {
        ++sent_told_;
    }
}

void frm_send::send_over()
{
    ticker_->stop();
    // A last reading, which must come before sending_ is cleared, since show_progress() does
    // nothing without it.
    show_progress();
    // From here sending() is false, while the local pointer keeps the state alive for the summary.
    const auto state = std::exchange(sending_, nullptr);
    cancel_.reset();
    const auto summary =
        flow::summarize_send(state->plan(), state->outcomes(), state->report().value_or(card::send_report{}));
    // Replaces the lines told() appended one by one.
    ui_->outcomes->setPlainText(joined_lines(summary.lines));
    ui_->file_caption->clear();
    // An incomplete send leaves the bar where it stopped.
    ui_->file_progress->setValue(summary.complete ? bar_steps : ui_->file_progress->value());
    // The plan stays as it was sent, beside what came of it, until something is changed.
    headline_ = from_utf8(summary.headline);
    ui_->status_line->setText(headline_);
    update_buttons();
    // Emitted last, when the window is idle again, so a slot may call start(). It carries the
    // place's folder, not the chosen one in folder_.
    emit send_ended(from_utf8(place_.folder), summary.complete);
}

void frm_send::update_buttons()
{
    const bool busy = sending();
    // The headline test keeps a plan that was just sent from being sent again unchanged.
    ui_->send->setEnabled(!busy && !planning() && headline_.isEmpty() && plan_ && flow::plan_can_send(*plan_));
    ui_->cancel->setVisible(busy);
    for (auto* widget :
         std::initializer_list<QWidget*>{ui_->add_files, ui_->fit, ui_->rebuild, ui_->replace, ui_->change_folder}) {
        widget->setEnabled(!busy);
    }
    if (!busy && plan_) {
        // Narrows what the loop above enabled: without videos to convert, the box stays usable
        // only to uncheck it.
        ui_->fit->setEnabled(flow::has_conversions(*plan_) || ui_->fit->isChecked());
    }
    ui_->change_folder->setVisible(static_cast<bool>(choose_folder_));
    ui_->remove_files->setEnabled(!busy && ui_->plan->selectionModel()->hasSelection());
}

void frm_send::choose_files()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Add files to send"), QString(), input_filter);
    std::vector<std::string> inputs;
    for (const auto& file : files) {
        // Native separators here and in dropEvent() give a file the same text either way, which
        // the duplicate check in add_inputs() depends on. A cancelled dialog gives no files and
        // changes nothing.
        inputs.push_back(to_utf8(QDir::toNativeSeparators(file)));
    }
    add_inputs(inputs);
}

void frm_send::remove_selected()
{
    if (!plan_ || sending()) {
        return;
    }
    std::vector<std::string> gone;
    for (const auto& index : ui_->plan->selectionModel()->selectedRows()) {
        // A table row number is used as an index into the plan's items, so the table must keep the
        // plan's order; sorting it would remove the wrong files.
        gone.push_back(plan_->items.at(static_cast<std::size_t>(index.row())).input);
    }
    std::erase_if(inputs_, [&](const auto& input) { return std::find(gone.begin(), gone.end(), input) != gone.end(); });
    changed();
}

void frm_send::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt delivers no drop, so a drag that enters during a send is turned
    // away.
    if (event->mimeData()->hasUrls() && !sending()) {
        event->acceptProposedAction();
    }
}

void frm_send::dropEvent(QDropEvent* event)
{
    std::vector<std::string> inputs;
    for (const auto& url : event->mimeData()->urls()) {
        // URLs that name no local file are skipped.
        if (url.isLocalFile()) {
            inputs.push_back(to_utf8(QDir::toNativeSeparators(url.toLocalFile())));
        }
    }
    add_inputs(inputs);
    event->acceptProposedAction();
}
