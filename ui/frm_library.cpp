#include "frm_library.h"

#include "card_panel.h"
#include "font_scale.h"
#include "frm_check.h"
#include "frm_send.h"
#include "job_runner.h"
#include "library_model.h"
#include "library_watcher.h"
#include "qt_dialog_service.h"
#include "qt_text.h"
#include "ui_frm_library.h"

#include "dpg/dpg_file.h"
#include "flow/card_places.h"
#include "flow/dialog_service.h"
#include "flow/dialog_texts.h"
#include "flow/library_flow.h"
#include "flow/library_remux.h"
#include "flow/library_texts.h"
#include "flow/window_texts.h"
#include "outcomes/outcome.h"
#include "streams/check.h"
#include "streams/messages.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <filesystem>

namespace {

// The rows the filter and the search box let through.
class library_filter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void set_problems_only(bool only)
    {
        problems_only_ = only;
        invalidateFilter();
    }
    void set_search(const QString& text)
    {
        search_ = search_key(text.trimmed());
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex&) const override
    {
        const auto* rows = static_cast<const library_model*>(sourceModel());
        return (!problems_only_ || flow::has_problem(rows->row(source_row))) && rows->matches(source_row, search_);
    }

private:
    bool problems_only_ = false;
    QString search_;
};

// The row a column's narrowest width is measured on: the widest text each of its cells usually holds.
streams::scanned_file widest_row()
{
    streams::scanned_file row;
    row.path = "sample.dpg";
    row.is_dpg = true;
    row.version = 4;
    row.fps = 23.976;
    row.seconds = 10 * 3600 - 1;
    row.width = 256;
    row.height = 192;
    row.audio_rate = 22050;
    row.audio_channels = 2;
    row.bytes = 1023 * 1024 * 1024 + 1000 * 1024;
    row.gop_list = streams::gop_list_state::partial;
    row.findings.push_back({streams::severity::warning, "sample", "sample", {}});
    row.checked = true;
    // A date and time of the widest digits the short form has.
    row.modified_ns = QDateTime(QDate(2028, 12, 28), QTime(20, 58)).toMSecsSinceEpoch() * 1000000;
    return row;
}

// Room the name keeps, in average characters, however many columns there are.
constexpr int name_characters = 24;
// The folder's column fits its folders, up to this share of the table.
constexpr int folder_share_percent = 30;

std::string normal_folder(const std::string& folder)
{
    auto path = io::to_fs_path(folder).lexically_normal();
    // "/media/card/" is the folder "/media/card", whose files are "/media/card/NAME".
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return io::to_utf8(path);
}

} // namespace

frm_library::frm_library(flow::dialog_service& dialogs, flow::rebuild_function rebuild, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::frm_library>()),
      own_dialogs_(qt_dialog_service::for_window(dialogs, this)),
      dialogs_(own_dialogs_ ? static_cast<flow::dialog_service&>(*own_dialogs_) : dialogs),
      rebuild_(std::move(rebuild)), model_(new library_model(this)), shown_(new library_filter(this)),
      watcher_(new library_watcher(this)), scans_(std::make_unique<job_runner>(dialogs_.jobs()))
{
    ui_->setupUi(this);
    shown_->setSourceModel(model_);
    shown_->setSortRole(library_model::sort_role);
    auto* table = ui_->files;
    table->setModel(shown_);
    table->verticalHeader()->setDefaultSectionSize(52);
    table->verticalHeader()->hide();
    // A cell shows its text on one line, whatever the column's width.
    table->setWordWrap(false);
    table->horizontalHeader()->setSectionResizeMode(library_model::name, QHeaderView::Stretch);
    table->setIconSize(QSize(64, 48));
    // Columns fit what is in view: measuring a thousand rows would decode a thousand thumbnails.
    table->horizontalHeader()->setResizeContentsPrecision(0);
    table->sortByColumn(library_model::name, Qt::AscendingOrder);
    ui_->cancel->hide();
    ui_->repair_button->setVisible(static_cast<bool>(rebuild_));

    measure_columns();
    open_size();

    auto* filter = static_cast<library_filter*>(shown_);
    connect(ui_->problems_only, &QCheckBox::toggled, this, [this, filter](bool only) {
        filter->set_problems_only(only);
        update_total();
    });
    connect(ui_->search, &QLineEdit::textChanged, this, [this, filter](const QString& text) {
        filter->set_search(text);
        update_total();
    });
    connect(ui_->cancel, &QPushButton::clicked, this, &frm_library::cancel);
    // Enter and a double click.
    connect(table, &QTableView::activated, this, [this] { open_selected(); });
    connect(ui_->open_button, &QPushButton::clicked, this, &frm_library::open_selected);
    connect(ui_->play_button, &QPushButton::clicked, this, &frm_library::play_selected);
    connect(ui_->check_button, &QPushButton::clicked, this, &frm_library::check_selected);
    connect(ui_->repair_button, &QPushButton::clicked, this, [this] { repair(selected_rows()); });
    connect(ui_->remux_button, &QPushButton::clicked, this, &frm_library::remux_selected);
    connect(ui_->send_button, &QPushButton::clicked, this, [this] { send_selected(); });
    ui_->sides->setStretchFactor(1, 1);
    ui_->cards->set_dialogs(dialogs_);
    connect(ui_->cards, &card_panel::folder_chosen, this, [this](const QString& folder) {
        if (!folder.isEmpty() && to_utf8(folder) != folder_) {
            list_folder(to_utf8(folder));
        }
    });
    connect(ui_->cards, &card_panel::card_gone, this,
            [this](const QString& folder, const QString& line) { card_gone(to_utf8(folder), to_utf8(line)); });
    connect(ui_->cards, &card_panel::ejecting_card, this, [this](const QString& folder) {
        // Nothing of the card is read or watched while it is ejected.
        if (!folder_.empty() && flow::path_within(folder_, to_utf8(folder))) {
            stop_jobs();
            watcher_->clear();
        }
    });
    connect(ui_->cards, &card_panel::cards_changed, this, [this] {
        update_total();
        update_buttons();
    });
    connect(ui_->cards, &card_panel::send_files_asked, this,
            [this](const QString& folder) { send_selected(to_utf8(folder)); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frm_library::update_buttons);
    // The selection of a row filtered out goes with it.
    connect(shown_, &QAbstractItemModel::rowsRemoved, this, &frm_library::update_buttons);
    // A job started or ended anywhere in the program may free or take a selected file.
    busy_watch_ = dialogs_.jobs().watch([this] { update_buttons(); });
    connect(watcher_, &library_watcher::directory_changed, this,
            [this](const QString& path) { folder_changed(to_utf8(path)); });
    connect(watcher_, &library_watcher::file_changed, this, [this](const QString& path) { rescan(to_utf8(path)); });
    connect(watcher_, &library_watcher::caught_up, this, [this](int request) {
        watched_ = request;
        // Folders watched since they were listed are listed once more, now that a change would be heard.
        for (auto due = list_when_watched_.begin(); due != list_when_watched_.end();) {
            if (due->first > request) {
                ++due;
                continue;
            }
            folders_again_.insert(due->second.begin(), due->second.end());
            due = list_when_watched_.erase(due);
        }
        if (scanning_ && found_all_ && watched_ >= last_watch_) {
            finish_scan();
        } else {
            refresh();
        }
    });
    update_buttons();
}

frm_library::~frm_library()
{
    // The jobs' steps reach into the window: they stop before it goes.
    scans_.reset();
}

// ---- The scan, the refreshes and the full check.

void frm_library::stop_jobs()
{
    // A cancelled job hands over nothing more, and its end is not waited for: the next one starts
    // beside it.
    scans_->cancel_all();
    scanning_ = false;
    refreshing_ = false;
    scan_job_ = 0;
    refresh_job_ = 0;
    check_job_ = 0;
    folders_again_.clear();
    files_again_.clear();
    list_when_watched_.clear();
    to_check_.clear();
    check_cancelled_ = false;
}

bool frm_library::refreshing() const
{
    return scanning_ || refreshing_ || !folders_again_.empty() || !files_again_.empty();
}

bool frm_library::checking() const
{
    return check_job_ != 0 || (!to_check_.empty() && !check_cancelled_);
}

card_panel& frm_library::cards() const
{
    return *ui_->cards;
}

void frm_library::start_cards(const QDBusConnection& bus)
{
    ui_->cards->start(bus);
}

void frm_library::open_folder(const std::string& folder)
{
    ui_->cards->set_opened_folder(folder);
    list_folder(folder);
}

void frm_library::card_gone(const std::string& folder, const std::string& line)
{
    if (folder_.empty() || !flow::path_within(folder_, folder)) {
        return;
    }
    stop_jobs();
    watcher_->clear();
    model_->clear();
    folder_.clear();
    folders_.clear();
    unreadable_.clear();
    // Nothing is left to scan: the line says why the table is empty.
    complete_ = true;
    ui_->cancel->hide();
    setWindowTitle(QStringLiteral("Library"));
    ui_->progress_line->setText(from_utf8(line));
    update_total();
    update_buttons();
}

void frm_library::list_folder(const std::string& folder)
{
    stop_jobs();
    watcher_->clear();
    folder_ = normal_folder(folder);
    model_->set_root(folder_);
    folders_.clear();
    unreadable_.clear();
    found_all_ = false;
    complete_ = false;
    columns_fitted_ = false;
    setWindowTitle(from_utf8(io::to_utf8(io::to_fs_path(folder_).filename())) + QStringLiteral(" - Library"));
    last_watch_ = watcher_->watch({from_utf8(folder_)});
    scanning_ = true;
    show_progress();
    // The end of a scan cancelled by another folder opened comes after that one has started.
    auto id = std::make_shared<job_runner::job_id>(0);
    auto scan = flow::folder_scan(
        folder_, [this](flow::scan_batch batch) { take(std::move(batch)); },
        [this, window = QPointer<frm_library>(this), id](bool complete) {
            if (window && *id == scan_job_) {
                scan_ended(complete);
            }
        });
    scan_job_ = *id = scans_->start(std::move(scan));
}

void frm_library::take(flow::scan_batch batch)
{
    for (auto& folder : batch.unreadable) {
        unreadable_.push_back(std::move(folder));
    }
    watch_folders(batch.folders);
    forget_folders(batch.gone_folders);
    bool changed = false;
    if (!batch.rows.empty()) {
        QStringList paths;
        for (const auto& row : batch.rows) {
            paths << from_utf8(row.path);
        }
        last_watch_ = watcher_->watch(paths);
        check_later(batch.rows);
        model_->put_all(std::move(batch.rows));
        changed = true;
    }
    if (!batch.gone.empty()) {
        model_->remove_all(batch.gone);
        for (const auto& path : batch.gone) {
            to_check_.erase(path);
        }
        changed = true;
    }
    if (!changed) {
        return;
    }
    update_total();
    if (scanning_) {
        show_progress();
        if (!columns_fitted_) {
            fit_columns();
            columns_fitted_ = true;
        }
    } else {
        emit rows_refreshed();
        start_check();
    }
}

void frm_library::watch_folders(const std::vector<flow::walked_folder>& folders)
{
    if (folders.empty()) {
        return;
    }
    QStringList paths;
    std::vector<std::string> listed;
    for (const auto& folder : folders) {
        if (folders_.emplace(folder.path, folder.real).second && folder.path != folder_) {
            paths << from_utf8(folder.path);
            listed.push_back(folder.path);
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    last_watch_ = watcher_->watch(paths);
    list_when_watched_.emplace_back(last_watch_, std::move(listed));
}

void frm_library::forget_folders(const std::vector<std::string>& folders)
{
    if (folders.empty()) {
        return;
    }
    QStringList paths;
    for (const auto& folder : folders) {
        if (folders_.erase(folder) != 0) {
            paths << from_utf8(folder);
        }
    }
    watcher_->unwatch(paths);
}

void frm_library::scan_ended(bool complete)
{
    found_all_ = true;
    complete_ = complete;
    if (watched_ >= last_watch_) {
        finish_scan();
    }
}

void frm_library::finish_scan()
{
    scanning_ = false;
    fit_columns();
    update_total();
    show_progress();
    emit scan_finished();
    // What changed while the scan ran, then the full check of every row.
    refresh();
    start_check();
}

void frm_library::rescan(const std::string& path)
{
    files_again_.insert(path);
    refresh();
}

void frm_library::folder_changed(const std::string& path)
{
    folders_again_.insert(path);
    refresh();
}

// One refresh at a time, after the scan: what is asked for meanwhile waits for the next, which starts
// as this one ends, so that a burst of folder events costs a few listings, not one each.
void frm_library::refresh()
{
    if (scanning_ || refreshing_ || (folders_again_.empty() && files_again_.empty())) {
        return;
    }
    flow::refresh_request request;
    request.folders.assign(folders_again_.begin(), folders_again_.end());
    folders_again_.clear();
    if (!request.folders.empty()) {
        for (const auto& row : model_->rows()) {
            request.listed.insert(row.path);
        }
        request.known_folders = folders_;
    }
    request.files.assign(files_again_.begin(), files_again_.end());
    files_again_.clear();
    refreshing_ = true;
    auto id = std::make_shared<job_runner::job_id>(0);
    auto job = flow::folder_refresh(
        std::move(request), [this](flow::scan_batch batch) { take(std::move(batch)); },
        [this, window = QPointer<frm_library>(this), id] {
            if (window && *id == refresh_job_) {
                refreshing_ = false;
                refresh_job_ = 0;
                refresh();
            }
        });
    refresh_job_ = *id = scans_->start(std::move(job));
}

void frm_library::check_later(const std::vector<streams::scanned_file>& rows)
{
    for (const auto& row : rows) {
        if (row.is_dpg && !row.checked) {
            to_check_.insert(row.path);
        }
    }
}

// One full check at a time, after the scan, of the rows in the order they were listed; rows scanned
// again meanwhile wait for the next.
void frm_library::start_check()
{
    if (scanning_ || check_job_ != 0 || check_cancelled_ || to_check_.empty()) {
        return;
    }
    std::vector<std::string> paths;
    for (const auto& row : model_->rows()) {
        if (to_check_.count(row.path) != 0) {
            paths.push_back(row.path);
        }
    }
    to_check_.clear();
    if (paths.empty()) {
        return;
    }
    check_total_ = static_cast<std::int64_t>(paths.size());
    check_done_ = 0;
    auto id = std::make_shared<job_runner::job_id>(0);
    auto job = flow::full_check(
        std::move(paths), [this](std::vector<flow::checked_file> checked) { take_checks(std::move(checked)); },
        [this, window = QPointer<frm_library>(this), id](bool complete) {
            if (window && *id == check_job_) {
                check_ended(complete);
            }
        });
    check_job_ = *id = scans_->start(std::move(job));
    show_progress();
}

void frm_library::take_checks(std::vector<flow::checked_file> checked)
{
    check_done_ += static_cast<std::int64_t>(checked.size());
    model_->take_checks(checked);
    update_total();
    show_progress();
}

void frm_library::check_ended(bool)
{
    check_job_ = 0;
    start_check();
    show_progress();
    if (check_job_ == 0) {
        emit check_finished();
    }
}

// Cancel stops what the progress line shows: the scan, and the full check that would follow it, or the
// full check; the rows then keep the health their headers tell until the folder is opened again.
void frm_library::cancel()
{
    if (scanning_) {
        scans_->cancel(scan_job_);
    }
    check_cancelled_ = true;
    to_check_.clear();
    if (check_job_ != 0) {
        scans_->cancel(check_job_);
    }
    show_progress();
}

void frm_library::show_progress()
{
    QStringList told;
    if (scanning_) {
        told << from_utf8(flow::text::scanning_progress(model_->rowCount()));
    } else if (!complete_) {
        told << from_utf8(flow::text::scan_cancelled);
    }
    if (!scanning_ && check_job_ != 0) {
        told << from_utf8(flow::text::full_check_progress(check_done_, check_total_));
    } else if (check_cancelled_) {
        const auto left = std::count_if(model_->rows().begin(), model_->rows().end(),
                                        [](const streams::scanned_file& row) { return row.is_dpg && !row.checked; });
        if (left > 0) {
            told << from_utf8(flow::text::full_check_cancelled(left));
        }
    }
    for (const auto& [path, reason] : unreadable_) {
        told << from_utf8(flow::text::folder_unreadable(path, reason));
    }
    ui_->progress_line->setText(told.join(QStringLiteral("; ")));
    ui_->cancel->setVisible(scanning_ || check_job_ != 0);
}

// ---- What the table shows.

void frm_library::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && ui_) {
        measure_columns();
        fit_columns();
    }
}

// The narrowest each column may be, for the window's font: the header, and the widest text a cell of
// it usually holds as the table draws it (its margins, and the health's mark).
void frm_library::measure_columns()
{
    const auto* table = ui_->files;
    library_model sample;
    sample.put(widest_row());
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    option.decorationSize = table->iconSize();
    const int grid = table->showGrid() ? 1 : 0;
    least_widths_.assign(library_model::column_count, 0);
    for (int column = 0; column < library_model::column_count; ++column) {
        int least = table->horizontalHeader()->sectionSizeHint(column);
        if (column == library_model::name) {
            least = std::max(least, name_characters * option.fontMetrics.averageCharWidth());
        } else if (column != library_model::folder) {
            least = std::max(least, table->itemDelegate()->sizeHint(option, sample.index(0, column)).width() + grid);
        }
        least_widths_[static_cast<std::size_t>(column)] = least;
    }
}

// The form's height is drawn for the reference font, and grows with a larger one; the width is what the
// columns need at their narrowest, the name's room included, beside the side list; both within the
// screen.
void frm_library::open_size()
{
    auto* table = ui_->files;
    int width = 0;
    for (int column = 0; column < library_model::column_count; ++column) {
        if (column != library_model::name) {
            table->setColumnWidth(column, least_widths_[static_cast<std::size_t>(column)]);
        }
        width += least_widths_[static_cast<std::size_t>(column)];
    }
    const auto margins = layout()->contentsMargins();
    width += margins.left() + margins.right() + 2 * table->frameWidth() +
             style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // The side list of folders and cards beside the table.
    if (!ui_->cards->isHidden()) {
        width += ui_->cards->sizeHint().width() + ui_->sides->handleWidth();
    }
    QSize size(width, qRound(height() * font_scale(font(), *this)));
    if (const auto* shown_on = screen()) {
        size = size.boundedTo(shown_on->availableGeometry().size());
    }
    resize(size);
}

// Every column as wide as what the rows in view show (the header looks at those alone), and never
// narrower than its widest usual text; the name takes the rest of the width. The first fit after a
// folder is opened widens the window, as far as the screen allows, when the columns need more.
void frm_library::fit_columns()
{
    auto* table = ui_->files;
    const int viewport = table->viewport()->width();
    int needed = least_widths_[library_model::name];
    for (int column = 0; column < library_model::column_count; ++column) {
        if (column == library_model::name) {
            continue;
        }
        table->resizeColumnToContents(column);
        int width = std::max(table->columnWidth(column), least_widths_[static_cast<std::size_t>(column)]);
        if (column == library_model::folder) {
            width =
                std::min(width, std::max(least_widths_[library_model::folder], viewport * folder_share_percent / 100));
        }
        table->setColumnWidth(column, width);
        needed += width;
    }
    if (!columns_fitted_ && needed > viewport && isVisible()) {
        int wider = width() + needed - viewport;
        if (const auto* shown_on = screen()) {
            wider = std::min(wider, shown_on->availableGeometry().width());
        }
        resize(wider, height());
    }
}

void frm_library::update_total()
{
    double seconds = 0;
    std::uint64_t bytes = 0;
    const int shown = shown_->rowCount();
    for (int i = 0; i < shown; ++i) {
        const auto& row = model_->row(shown_->mapToSource(shown_->index(i, 0)).row());
        seconds += row.seconds;
        bytes += static_cast<std::uint64_t>(row.bytes);
    }
    QString total = from_utf8(flow::text::library_total(shown, seconds, bytes));
    const QStorageInfo volume(from_utf8(folder_));
    if (!folder_.empty() && volume.isValid()) {
        total += from_utf8(flow::text::free_on_volume(static_cast<std::uint64_t>(volume.bytesAvailable())));
    }
    ui_->total_line->setText(total);
}

// Every command acts on the selected rows; Check, Repair and Remux would be refused while another job
// works on a selected file.
void frm_library::update_buttons()
{
    const auto targets = selected_targets();
    const bool any = !targets.empty();
    const bool free = any && !dialogs_.jobs().in_use(targets);
    ui_->open_button->setEnabled(any);
    ui_->play_button->setEnabled(any);
    ui_->check_button->setEnabled(free);
    ui_->repair_button->setEnabled(free);
    ui_->remux_button->setEnabled(free);
}

// ---- The commands.

std::vector<streams::scanned_file> frm_library::selected_rows() const
{
    std::vector<streams::scanned_file> rows;
    for (const auto& index : ui_->files->selectionModel()->selectedRows()) {
        rows.push_back(model_->row(shown_->mapToSource(index).row()));
    }
    return rows;
}

std::vector<flow::job_target> frm_library::selected_targets() const
{
    std::vector<flow::job_target> targets;
    for (const auto& index : ui_->files->selectionModel()->selectedRows()) {
        targets.push_back(flow::job_target::file(model_->row(shown_->mapToSource(index).row()).path));
    }
    return targets;
}

void frm_library::open_selected()
{
    const auto rows = selected_rows();
    if (!rows.empty() && open_file_) {
        open_file_(rows.front().path, dialogs_);
    }
}

void frm_library::play_selected()
{
    const auto rows = selected_rows();
    if (!rows.empty() && play_file_) {
        play_file_(rows.front().path, dialogs_);
    }
}

void frm_library::send_selected(const std::string& card_folder)
{
    // The files of the card being sent to are on it already: only the others go.
    const auto* chosen = ui_->cards->chosen_card();
    std::vector<flow::card_place> cards;
    for (const auto& place : ui_->cards->places().cards()) {
        if (place.present) {
            cards.push_back(place);
        }
    }
    std::optional<flow::card_place> target;
    if (!card_folder.empty()) {
        if (const auto* asked = ui_->cards->places().find(card_folder)) {
            target = *asked;
        }
    } else if (chosen != nullptr && chosen->present && !flow::path_within(folder_, chosen->folder)) {
        target = *chosen;
    } else {
        std::erase_if(cards, [this](const auto& place) { return flow::path_within(folder_, place.folder); });
        if (cards.size() == 1) {
            target = cards.front();
        } else if (cards.size() > 1) {
            std::vector<std::string> labels;
            for (const auto& place : cards) {
                labels.push_back(place.card.label + " (" + place.folder + ")");
            }
            if (const auto picked = dialogs_.choose("Send the files to which card?", "Send to Card", labels, 0)) {
                target = cards[*picked];
            } else {
                return;
            }
        }
    }
    if (!target) {
        flow::show_error(dialogs_, "No card is listed. Put a card in, or use a folder as a card (Use a Folder as a "
                                   "Card..., beside the list).");
        return;
    }
    std::vector<std::string> inputs;
    for (const auto& row : selected_rows()) {
        if (!flow::path_within(row.path, target->folder)) {
            inputs.push_back(row.path);
        }
    }
    if (send_ != nullptr && send_->sending()) {
        // One send at a time in the window: the files join it once it has ended.
        send_->show();
        send_->raise();
        flow::show_error(dialogs_, "A send to a card is running; send these files once it has ended.");
        return;
    }
    const auto folder = ui_->cards->video_folder_for(*target);
    if (folder.empty()) {
        return;
    }
    if (send_ == nullptr) {
        send_ = new frm_send(dialogs_, send_tools_, this);
        send_->setObjectName(QStringLiteral("frm_send"));
        connect(send_, &frm_send::send_ended, this, [this] { ui_->cards->measure(); });
    }
    send_->set_folder_chooser([this, place = *target] { return ui_->cards->video_folder_for(place, true); });
    send_->start(*target, folder, inputs);
    send_->show();
    send_->raise();
    send_->activateWindow();
}

void frm_library::check_selected()
{
    const auto rows = selected_rows();
    if (rows.empty()) {
        return;
    }
    struct checked_file {
        streams::scanned_file row;
        streams::check_report report;
    };
    auto checked = std::make_shared<std::vector<checked_file>>();
    // A file removed or changed since its row was made.
    auto unopened = std::make_shared<std::vector<outcomes::outcome>>();
    flow::job check;
    check.what = std::string(flow::text::check_progress);
    check.total = rows.front().bytes;
    check.targets = flow::file_targets(rows);
    check.work = [rows, checked, unopened](flow::job_control& control) {
        for (const auto& row : rows) {
            if (control.cancelled()) {
                return;
            }
            auto opened = dpg::open_dpg(row.path);
            if (!opened.file) {
                unopened->push_back(std::move(*opened.failure));
                continue;
            }
            control.next_part(std::string(flow::text::check_progress), row.bytes);
            auto report = streams::check_file(*opened.file, control.observer());
            if (!control.cancelled()) {
                checked->push_back({row, std::move(report)});
            }
        }
    };
    check.then = [window = QPointer<frm_library>(this), checked, unopened](flow::job_end) {
        if (!window) {
            return;
        }
        for (const auto& failure : *unopened) {
            flow::show_error(window->dialogs_, failure);
        }
        for (auto& [row, report] : *checked) {
            auto* shown = new frm_check(window->dialogs_, io::to_utf8(io::to_fs_path(row.path).filename()), row.path,
                                        std::move(report), window);
            shown->setAttribute(Qt::WA_DeleteOnClose);
            if (window->rebuild_) {
                // Repair is the library's, of the file as its row now shows it.
                shown->set_repair([window, path = row.path] {
                    if (!window) {
                        return;
                    }
                    const int at = window->model_->row_of(path);
                    if (at >= 0) {
                        window->repair({window->model_->row(at)});
                    }
                });
            }
            shown->show();
        }
    };
    if (!dialogs_.run_with_progress(std::move(check))) {
        flow::show_error(dialogs_, flow::text::in_use(rows.front().path));
    }
}

void frm_library::repair(const std::vector<streams::scanned_file>& rows)
{
    if (rows.empty() || !rebuild_) {
        return;
    }
    flow::repair_files(dialogs_, rows, rebuild_, [window = QPointer<frm_library>(this)](const std::string& path) {
        if (window) {
            window->rescan(path);
        }
    });
}

void frm_library::remux_selected()
{
    flow::remux_to_matroska(dialogs_, selected_rows());
}
