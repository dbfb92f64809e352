#pragma once

#include "flow/rebuild_flow.h"
#include "streams/collection_scan.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QSortFilterProxyModel;
class QTimer;
class library_model;
class library_watcher;

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_library;
}

// A folder of DPG files at a glance, as a file manager's details view: one row per file with its
// thumbnail, length, version, picture, rate, seeking and health, sortable, filtered and searched.
// The scan runs on a thread of its own, rows appearing in batches as it finds them, a few times a
// second, so that the window answers throughout a scan of thousands; the folder is watched, so a file
// added, removed or changed updates its row. Open, Play, Check, Repair and Remux act on the selected
// rows.
class frm_library : public QWidget {
    Q_OBJECT

public:
    frm_library(flow::dialog_service& dialogs, flow::rebuild_function rebuild, QWidget* parent = nullptr);
    ~frm_library() override;

    // Lists the folder's DPG files anew, stopping a scan that still runs.
    void open_folder(const std::string& folder);
    // Where Open sends a file: the main window.
    void set_open_file(std::function<void(const std::string&)> open_file) { open_file_ = std::move(open_file); }
    // Where Play sends a file: the player window.
    void set_play_file(std::function<void(const std::string&)> play_file) { play_file_ = std::move(play_file); }

    bool scanning() const { return scanning_; }
    const library_model& model() const { return *model_; }

signals:
    void scan_finished();
    // A row was added, changed or removed after the scan, by the watcher or a repair.
    void rows_refreshed();

private:
    void stop_scan();
    // Takes what the scan has found so far; once it has ended and all is taken, the scan is finished.
    void take_found();
    void finish_scan();
    void fit_columns();
    void rescan(const std::string& path);
    void folder_changed();
    void file_changed(const QString& path);
    void update_total();
    std::vector<streams::scanned_file> selected_rows() const;
    void open_selected();
    void play_selected();
    void check_selected();
    void repair_selected();
    void remux_selected();

    std::unique_ptr<Ui::frm_library> ui_;
    flow::dialog_service& dialogs_;
    flow::rebuild_function rebuild_;
    std::function<void(const std::string&)> open_file_;
    std::function<void(const std::string&)> play_file_;
    library_model* model_;
    QSortFilterProxyModel* shown_;
    library_watcher* watcher_;
    std::string folder_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool scanning_ = false;
    int scan_number_ = 0; // of the latest scan; read and written on the window's thread only

    // Handed from the scan's thread to the window's: the rows found and not yet taken, the folders that
    // could not be read (path and reason), and whether the scan has ended and how.
    struct found_so_far {
        std::vector<streams::scanned_file> rows;
        std::vector<std::pair<std::string, std::string>> unreadable;
        bool ended = false;
        bool complete = false;
    };
    std::mutex found_mutex_;
    found_so_far found_;
    QTimer* take_timer_;
    // The scan is finished once its last files are watched: a change right after is not missed.
    int last_watch_ = 0;
    int watched_ = 0;
    bool found_all_ = false;
    bool columns_fitted_ = false;
    std::vector<std::pair<std::string, std::string>> unreadable_;
    bool complete_ = false;
};
