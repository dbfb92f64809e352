#include "frm_library.h"

#include "frm_check.h"
#include "library_model.h"
#include "library_watcher.h"
#include "qt_text.h"
#include "ui_frm_library.h"

#include "dpg/dpg_file.h"
#include "flow/dialog_service.h"
#include "flow/library_flow.h"
#include "flow/library_remux.h"
#include "flow/window_texts.h"
#include "streams/check.h"
#include "streams/messages.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTimer>

#include <filesystem>
#include <set>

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
      watcher_(new library_watcher(this)), take_timer_(new QTimer(this))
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
    connect(ui_->cancel, &QPushButton::clicked, this, [this] { stop_ = true; });
    // Enter and a double click.
    connect(ui_->files, &QTableView::activated, this, [this] { open_selected(); });
    connect(ui_->open_button, &QPushButton::clicked, this, &frm_library::open_selected);
    connect(ui_->play_button, &QPushButton::clicked, this, &frm_library::play_selected);
    connect(ui_->check_button, &QPushButton::clicked, this, &frm_library::check_selected);
    connect(ui_->repair_button, &QPushButton::clicked, this, &frm_library::repair_selected);
    connect(ui_->remux_button, &QPushButton::clicked, this, &frm_library::remux_selected);
    // A few batches a second: each costs the sorted view one insertion and the total one pass.
    take_timer_->setInterval(100);
    connect(take_timer_, &QTimer::timeout, this, &frm_library::take_found);
    connect(watcher_, &library_watcher::directory_changed, this, [this] { folder_changed(); });
    connect(watcher_, &library_watcher::file_changed, this, &frm_library::file_changed);
    connect(watcher_, &library_watcher::caught_up, this, [this](int request) {
        watched_ = request;
        if (scanning_ && found_all_ && watched_ >= last_watch_) {
            finish_scan();
        }
    });
}

frm_library::~frm_library()
{
    stop_scan();
}

void frm_library::stop_scan()
{
    stop_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
    stop_ = false;
}

void frm_library::open_folder(const std::string& folder)
{
    stop_scan();
    watcher_->clear();
    model_->clear();
    folder_ = folder;
    found_ = {};
    unreadable_.clear();
    found_all_ = false;
    columns_fitted_ = false;
    setWindowTitle(from_utf8(io::to_utf8(io::to_fs_path(folder).filename())) + QStringLiteral(" - Library"));
    last_watch_ = watcher_->watch({from_utf8(folder)});
    scanning_ = true;
    ui_->cancel->show();
    ui_->progress_line->setText(QStringLiteral("Scanning..."));
    const int scan = ++scan_number_;
    take_timer_->start();
    worker_ = std::thread([this, folder, scan] {
        streams::scan_options options;
        options.keep_going = [this] { return !stop_; };
        streams::scan_callbacks callbacks;
        // The window's timer takes the rows; only the end of the scan is told at once. The end of an
        // earlier scan, told after another folder was opened, is dropped.
        callbacks.file = [this](streams::scanned_file row) {
            const std::lock_guard lock(found_mutex_);
            found_.rows.push_back(std::move(row));
        };
        callbacks.unreadable = [this](const std::string& path, const std::string& reason) {
            const std::lock_guard lock(found_mutex_);
            found_.unreadable.emplace_back(path, reason);
        };
        const bool complete = streams::scan_folder(folder, options, callbacks);
        {
            const std::lock_guard lock(found_mutex_);
            found_.ended = true;
            found_.complete = complete;
        }
        QMetaObject::invokeMethod(
            this,
            [this, scan] {
                if (scan == scan_number_) {
                    take_found();
                }
            },
            Qt::QueuedConnection);
    });
}

void frm_library::take_found()
{
    if (!scanning_ || found_all_) {
        return;
    }
    // At most this many rows a turn, so that a slow view never holds the window for long.
    constexpr std::size_t batch = 1000;
    std::vector<streams::scanned_file> rows;
    {
        const std::lock_guard lock(found_mutex_);
        auto& found = found_.rows;
        const auto taken = static_cast<std::ptrdiff_t>(std::min(batch, found.size()));
        rows.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.begin() + taken));
        found.erase(found.begin(), found.begin() + taken);
        for (auto& folder : found_.unreadable) {
            unreadable_.push_back(std::move(folder));
        }
        found_.unreadable.clear();
        found_all_ = found_.ended && found.empty();
        complete_ = found_.complete;
    }
    if (!rows.empty()) {
        QStringList paths;
        for (const auto& row : rows) {
            paths << from_utf8(row.path);
        }
        last_watch_ = watcher_->watch(paths);
        model_->put_all(std::move(rows));
        ui_->progress_line->setText(QStringLiteral("Scanning: %1 files").arg(model_->rowCount()));
        update_total();
        if (!columns_fitted_) {
            fit_columns();
            columns_fitted_ = true;
        }
    }
    if (found_all_) {
        take_timer_->stop();
        if (worker_.joinable()) {
            worker_.join();
        }
        if (watched_ >= last_watch_) {
            finish_scan();
        }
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
    if (volume.isValid()) {
        total += QStringLiteral("; %1 free on the volume")
                     .arg(from_utf8(streams::size_text(static_cast<std::uint64_t>(volume.bytesAvailable()))));
    }
    ui_->total_line->setText(total);
}

void frm_library::rescan(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::exists(io::to_fs_path(path), error)) {
        model_->put(streams::scan_file(path));
        // A file renamed over the path is a new file to the watcher.
        watcher_->watch({from_utf8(path)});
    } else {
        model_->remove(path);
    }
    update_total();
    emit rows_refreshed();
}

void frm_library::folder_changed()
{
    if (scanning_) {
        return;
    }
    std::set<std::string> present;
    streams::scan_callbacks callbacks;
    // Names only: the walk lists the DPG files, and only new ones are scanned.
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(io::to_fs_path(folder_), error)) {
        const auto name = io::to_utf8(entry.path().filename());
        if (streams::has_dpg_name(name) && !entry.is_directory(error)) {
            found.push_back(io::to_utf8(entry.path()));
        }
    }
    bool changed = false;
    for (const auto& path : found) {
        present.insert(path);
        if (model_->row_of(path) < 0) {
            model_->put(streams::scan_file(path));
            watcher_->watch({from_utf8(path)});
            changed = true;
        }
    }
    std::vector<std::string> gone;
    for (const auto& row : model_->rows()) {
        if (present.count(row.path) == 0) {
            gone.push_back(row.path);
        }
    }
    for (const auto& path : gone) {
        model_->remove(path);
        changed = true;
    }
    if (changed) {
        update_total();
        emit rows_refreshed();
    }
}

void frm_library::file_changed(const QString& path)
{
    rescan(to_utf8(path));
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

void frm_library::check_selected()
{
    for (const auto& row : selected_rows()) {
        const auto opened = dpg::open_dpg(row.path);
        if (!opened.file) {
            continue;
        }
        streams::check_report report;
        dialogs_.run_with_progress(flow::text::check_progress, row.bytes, [&](const io::copy_observer& observer) {
            report = streams::check_file(*opened.file, observer);
        });
        auto* window = new frm_check(dialogs_, io::to_utf8(io::to_fs_path(row.path).filename()), row.path,
                                     std::move(report), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    }
}

void frm_library::repair_selected()
{
    const auto rows = selected_rows();
    if (rows.empty() || !rebuild_) {
        return;
    }
    flow::repair_files(dialogs_, rows, rebuild_, [this](const std::string& path) { rescan(path); });
}

void frm_library::remux_selected()
{
    flow::remux_to_matroska(dialogs_, selected_rows());
}
