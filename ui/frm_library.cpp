#include "frm_library.h"

#include "card_panel.h"
#include "frm_check.h"
#include "frm_send.h"
#include "job_runner.h"
#include "library_model.h"
#include "library_watcher.h"
#include "qt_text.h"
#include "ui_frm_library.h"

#include "dpg/dpg_file.h"
#include "flow/card_places.h"
#include "flow/dialog_service.h"
#include "flow/dialog_texts.h"
#include "flow/library_flow.h"
#include "flow/library_remux.h"
#include "flow/window_texts.h"
#include "streams/check.h"
#include "streams/messages.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStorageInfo>

#include <filesystem>
#include <unordered_set>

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
        search_ = to_utf8(text);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex&) const override
    {
        const auto& row = static_cast<const library_model*>(sourceModel())->row(source_row);
        return (!problems_only_ || flow::has_problem(row)) && flow::name_matches(row.path, search_);
    }

private:
    bool problems_only_ = false;
    std::string search_;
};

} // namespace

frm_library::frm_library(flow::dialog_service& dialogs, flow::rebuild_function rebuild, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::frm_library>()), dialogs_(dialogs),
      rebuild_(std::move(rebuild)), model_(new library_model(this)), shown_(new library_filter(this)),
      watcher_(new library_watcher(this)), scans_(std::make_unique<job_runner>(dialogs.jobs()))
{
    ui_->setupUi(this);
    shown_->setSourceModel(model_);
    shown_->setSortRole(library_model::sort_role);
    ui_->files->setModel(shown_);
    ui_->files->verticalHeader()->setDefaultSectionSize(52);
    ui_->files->horizontalHeader()->setSectionResizeMode(library_model::name, QHeaderView::Stretch);
    ui_->files->setIconSize(QSize(64, 48));
    // Columns fit what is in view: measuring a thousand rows would decode a thousand thumbnails.
    ui_->files->horizontalHeader()->setResizeContentsPrecision(0);
    ui_->files->sortByColumn(library_model::name, Qt::AscendingOrder);
    ui_->cancel->hide();
    ui_->repair_button->setVisible(static_cast<bool>(rebuild_));

    auto* filter = static_cast<library_filter*>(shown_);
    connect(ui_->problems_only, &QCheckBox::toggled, this, [this, filter](bool only) {
        filter->set_problems_only(only);
        update_total();
    });
    connect(ui_->search, &QLineEdit::textChanged, this, [this, filter](const QString& text) {
        filter->set_search(text);
        update_total();
    });
    connect(ui_->cancel, &QPushButton::clicked, this, [this] { scans_->cancel_all(); });
    // Enter and a double click.
    connect(ui_->files, &QTableView::activated, this, [this] { open_selected(); });
    connect(ui_->open_button, &QPushButton::clicked, this, &frm_library::open_selected);
    connect(ui_->play_button, &QPushButton::clicked, this, &frm_library::play_selected);
    connect(ui_->check_button, &QPushButton::clicked, this, &frm_library::check_selected);
    connect(ui_->repair_button, &QPushButton::clicked, this, &frm_library::repair_selected);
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
    connect(ui_->files->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frm_library::update_buttons);
    // A job started or ended anywhere in the program may free or take a selected file.
    busy_watch_ = dialogs_.jobs().watch([this] { update_buttons(); });
    connect(watcher_, &library_watcher::directory_changed, this, [this] { folder_changed(); });
    connect(watcher_, &library_watcher::file_changed, this, [this](const QString& path) { rescan(to_utf8(path)); });
    connect(watcher_, &library_watcher::caught_up, this, [this](int request) {
        watched_ = request;
        if (scanning_ && found_all_ && watched_ >= last_watch_) {
            finish_scan();
        }
    });
}

frm_library::~frm_library()
{
    // The jobs' steps reach into the window: they stop before it goes.
    scans_.reset();
}

void frm_library::stop_jobs()
{
    // A cancelled job hands over nothing more, and its end is not waited for: the next one starts
    // beside it.
    scans_->cancel_all();
    scanning_ = false;
    refreshing_ = false;
    scan_job_ = 0;
    refresh_job_ = 0;
    list_again_ = false;
    files_again_.clear();
}

bool frm_library::refreshing() const
{
    return scanning_ || refreshing_ || list_again_ || !files_again_.empty();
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
    model_->clear();
    folder_ = folder;
    unreadable_.clear();
    found_all_ = false;
    complete_ = false;
    columns_fitted_ = false;
    setWindowTitle(from_utf8(io::to_utf8(io::to_fs_path(folder).filename())) + QStringLiteral(" - Library"));
    last_watch_ = watcher_->watch({from_utf8(folder)});
    scanning_ = true;
    ui_->cancel->show();
    ui_->progress_line->setText(QStringLiteral("Scanning..."));
    // The end of a scan cancelled by another folder opened comes after that one has started.
    auto id = std::make_shared<job_runner::job_id>(0);
    auto scan = flow::folder_scan(
        folder, {}, [this](flow::scan_batch batch) { take(std::move(batch)); },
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
    bool changed = false;
    if (!batch.rows.empty()) {
        QStringList paths;
        for (const auto& row : batch.rows) {
            paths << from_utf8(row.path);
        }
        last_watch_ = watcher_->watch(paths);
        model_->put_all(std::move(batch.rows));
        changed = true;
    }
    if (!batch.gone.empty()) {
        model_->remove_all(batch.gone);
        changed = true;
    }
    if (!changed) {
        return;
    }
    update_total();
    if (scanning_) {
        ui_->progress_line->setText(QStringLiteral("Scanning: %1 files").arg(model_->rowCount()));
        if (!columns_fitted_) {
            fit_columns();
            columns_fitted_ = true;
        }
    } else {
        emit rows_refreshed();
    }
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
    ui_->cancel->hide();
    QString told = complete_ ? QString() : QStringLiteral("Scan cancelled: the list is incomplete");
    for (const auto& [path, reason] : unreadable_) {
        told +=
            (told.isEmpty() ? QString() : QStringLiteral("; ")) +
            QStringLiteral("%1 could not be read: %2; its files are left out").arg(from_utf8(path), from_utf8(reason));
    }
    ui_->progress_line->setText(told);
    fit_columns();
    update_total();
    emit scan_finished();
    // What changed while the scan ran.
    refresh();
}

// Every column as wide as what the rows in view show (the header looks at those alone), the name
// taking the rest of the width.
void frm_library::fit_columns()
{
    for (int column = 0; column < library_model::column_count; ++column) {
        if (column != library_model::name) {
            ui_->files->resizeColumnToContents(column);
        }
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
    QString total = QStringLiteral("%1 files, %2, %3")
                        .arg(shown)
                        .arg(from_utf8(streams::length_text(seconds)), from_utf8(streams::size_text(bytes)));
    const QStorageInfo volume(from_utf8(folder_));
    if (!folder_.empty() && volume.isValid()) {
        total += QStringLiteral("; %1 free on the volume")
                     .arg(from_utf8(streams::size_text(static_cast<std::uint64_t>(volume.bytesAvailable()))));
    }
    ui_->total_line->setText(total);
}

void frm_library::rescan(const std::string& path)
{
    files_again_.insert(path);
    refresh();
}

void frm_library::folder_changed()
{
    list_again_ = true;
    refresh();
}

// One refresh at a time, after the scan: what is asked for meanwhile waits for the next, which starts
// as this one ends, so that a burst of folder events costs a few listings, not one each.
void frm_library::refresh()
{
    if (scanning_ || refreshing_ || (!list_again_ && files_again_.empty())) {
        return;
    }
    flow::refresh_request request;
    request.folder = folder_;
    request.list_folder = std::exchange(list_again_, false);
    if (request.list_folder) {
        for (const auto& row : model_->rows()) {
            request.listed.insert(row.path);
        }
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

std::vector<streams::scanned_file> frm_library::selected_rows() const
{
    std::vector<streams::scanned_file> rows;
    for (const auto& index : ui_->files->selectionModel()->selectedRows()) {
        rows.push_back(model_->row(shown_->mapToSource(index).row()));
    }
    return rows;
}

void frm_library::open_selected()
{
    const auto rows = selected_rows();
    if (!rows.empty() && open_file_) {
        open_file_(rows.front().path);
    }
}

void frm_library::play_selected()
{
    const auto rows = selected_rows();
    if (!rows.empty() && play_file_) {
        play_file_(rows.front().path);
    }
}

std::vector<flow::job_target> frm_library::selected_targets() const
{
    std::vector<flow::job_target> targets;
    for (const auto& index : ui_->files->selectionModel()->selectedRows()) {
        targets.push_back(flow::job_target::file(model_->row(shown_->mapToSource(index).row()).path));
    }
    return targets;
}

// Check, Repair and Remux would be refused while another job works on a selected file.
void frm_library::update_buttons()
{
    const bool free = !dialogs_.jobs().in_use(selected_targets());
    ui_->check_button->setEnabled(free);
    ui_->repair_button->setEnabled(free);
    ui_->remux_button->setEnabled(free);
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
    flow::job check;
    check.what = std::string(flow::text::check_progress);
    check.total = rows.front().bytes;
    check.targets = flow::file_targets(rows);
    check.work = [rows, checked](flow::job_control& control) {
        for (const auto& row : rows) {
            if (control.cancelled()) {
                return;
            }
            const auto opened = dpg::open_dpg(row.path);
            if (!opened.file) {
                continue;
            }
            control.next_part(std::string(flow::text::check_progress), row.bytes);
            auto report = streams::check_file(*opened.file, control.observer());
            if (!control.cancelled()) {
                checked->push_back({row, std::move(report)});
            }
        }
    };
    check.then = [window = QPointer<frm_library>(this), checked](flow::job_end) {
        if (!window) {
            return;
        }
        for (auto& [row, report] : *checked) {
            auto* shown = new frm_check(window->dialogs_, io::to_utf8(io::to_fs_path(row.path).filename()), row.path,
                                        std::move(report), window);
            shown->setAttribute(Qt::WA_DeleteOnClose);
            shown->show();
        }
    };
    if (!dialogs_.run_with_progress(std::move(check))) {
        flow::show_error(dialogs_, flow::text::in_use(rows.front().path));
    }
}

void frm_library::repair_selected()
{
    const auto rows = selected_rows();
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
