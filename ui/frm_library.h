#pragma once

#include "flow/card_send.h"
#include "flow/job.h"
#include "flow/library_scan.h"
#include "flow/rebuild_flow.h"
#include "streams/collection_scan.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QSortFilterProxyModel;
class card_panel;
class frm_send;
class job_runner;
class library_model;
class library_watcher;
class qt_dialog_service;

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_library;
}

// A folder of DPG files and every folder below it at a glance, as a file manager's details view: one
// row per file with its thumbnail, folder, length, version, picture, rate, sound, seeking, health, date
// and size, sortable, filtered and searched. The scan runs as a job of the window's own, rows appearing
// in batches as it finds them, a few times a second, so that the window answers throughout a scan of
// thousands; then each file is checked whole, by a job of the same kind, and its health from the header
// is replaced by the full check's. The folders are watched, and a file or folder added, removed or
// changed is looked at again by a job of the same kind, never on the window's thread. Open, Play, Check,
// Repair and Remux act on the selected rows; Check, Repair and Remux run as the program's jobs, their
// questions and progress over this window, and stay disabled while another job works on a selected file. Beside the
// table, the side list of this computer's folders and the cards (ui/card_panel.h): choosing one lists
// it, and Send to Card sends the selected files (and any others added there) to a card (ui/frm_send.h).
class frm_library : public QWidget {
    Q_OBJECT

public:
    frm_library(flow::dialog_service& dialogs, flow::rebuild_function rebuild, QWidget* parent = nullptr);
    ~frm_library() override;

    // Lists the folder's DPG files and its subfolders' anew, stopping the jobs that still run; the side
    // list shows it first among this computer's folders.
    void open_folder(const std::string& folder);
    // Follows the cards UDisks2 mounts on `bus` (the system bus by default) from now on.
    void start_cards(const QDBusConnection& bus = QDBusConnection::systemBus());
    // What Send to Card converts with; without it, a video is refused as one that cannot be converted.
    void set_send_tools(flow::card_send_tools tools) { send_tools_ = std::move(tools); }
    // Where Open and Play send a file: the main window, the player window. They are handed this window's
    // dialog service, so that a file they cannot open is told over the library, not over the main window.
    using file_command = std::function<void(const std::string& path, flow::dialog_service& dialogs)>;
    void set_open_file(file_command open_file) { open_file_ = std::move(open_file); }
    void set_play_file(file_command play_file) { play_file_ = std::move(play_file); }

    bool scanning() const { return scanning_; }
    // A scan or a refresh of rows runs, or is due.
    bool refreshing() const;
    // The full check of rows runs, or is due.
    bool checking() const;
    const library_model& model() const { return *model_; }
    // The folder listed: a folder of this computer or a card; empty when none is.
    const std::string& folder() const { return folder_; }
    card_panel& cards() const;
    // The Send to Card window, once made.
    frm_send* send_window() const { return send_; }
    // Send to Card of the selected files, as the button asks it; to the card at `card_folder`, else to
    // the card chosen in the side list, the one card there is, or one the user picks.
    void send_selected(const std::string& card_folder = {});

signals:
    void scan_finished();
    // A row was added, changed or removed after the scan, by the watcher or a repair.
    void rows_refreshed();
    // Every row listed has its full check's health (or the check was cancelled).
    void check_finished();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Lists the folder without making it the folder opened.
    void list_folder(const std::string& folder);
    void card_gone(const std::string& folder, const std::string& line);
    // The scan, the refreshes and the full check.
    void stop_jobs();
    void take(flow::scan_batch batch);
    void watch_folders(const std::vector<flow::walked_folder>& folders);
    void forget_folders(const std::vector<std::string>& folders);
    void scan_ended(bool complete);
    void finish_scan();
    // The file at `path` looked at again, or the folder listed again, by the refresh job.
    void rescan(const std::string& path);
    void folder_changed(const std::string& path);
    void refresh();
    void check_later(const std::vector<streams::scanned_file>& rows);
    void start_check();
    void take_checks(std::vector<flow::checked_file> checked);
    void check_ended(bool complete);
    void cancel();
    void show_progress();

    // What the table shows.
    void measure_columns();
    void open_size();
    void fit_columns();
    void update_total();
    void update_buttons();

    // The commands.
    std::vector<streams::scanned_file> selected_rows() const;
    std::vector<flow::job_target> selected_targets() const;
    void open_selected();
    void play_selected();
    void check_selected();
    void repair(const std::vector<streams::scanned_file>& rows);
    void remux_selected();

    std::unique_ptr<Ui::frm_library> ui_;
    // The window's own dialog service over the program's, where the program's is its Qt one.
    std::unique_ptr<qt_dialog_service> own_dialogs_;
    flow::dialog_service& dialogs_;
    flow::rebuild_function rebuild_;
    file_command open_file_;
    file_command play_file_;
    library_model* model_;
    QSortFilterProxyModel* shown_;
    library_watcher* watcher_;
    // The scans, refreshes and checks; each job's rows reach the window through the runner, the latest
    // folder's alone, since a folder opened anew cancels the jobs of the one before.
    std::unique_ptr<job_runner> scans_;
    quint64 scan_job_ = 0;
    quint64 refresh_job_ = 0;
    quint64 check_job_ = 0;
    flow::job_table::watch_handle busy_watch_;
    std::string folder_;
    bool scanning_ = false;
    bool refreshing_ = false;
    // What the next refresh looks at: folders and files that changed.
    std::set<std::string> folders_again_;
    std::set<std::string> files_again_;
    // The folders walked and watched: as reached, to where each really is.
    std::map<std::string, std::string> folders_;
    // Folders watched since they were listed, listed once more when the watch is in place: a file
    // that arrived in between is not missed.
    std::vector<std::pair<int, std::vector<std::string>>> list_when_watched_;

    // The rows whose full check is due, and the progress of the one running.
    std::set<std::string> to_check_;
    bool check_cancelled_ = false;
    std::int64_t check_total_ = 0;
    std::int64_t check_done_ = 0;

    // The scan is finished once its last files are watched: a change right after is not missed.
    int last_watch_ = 0;
    int watched_ = 0;
    bool found_all_ = false;
    bool columns_fitted_ = false;
    std::vector<std::pair<std::string, std::string>> unreadable_;
    bool complete_ = false;
    // The narrowest each column may be: its header, and the widest text its cells usually hold.
    std::vector<int> least_widths_;
    flow::card_send_tools send_tools_;
    frm_send* send_ = nullptr; // made at the first Send to Card, then kept
};
