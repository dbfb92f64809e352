#pragma once

#include "flow/rebuild_flow.h"
#include "streams/collection_scan.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QFileSystemWatcher;
class QSortFilterProxyModel;
class library_model;

namespace flow {
class dialog_service;
}

namespace Ui {
class frm_library;
}

// A folder of DPG files at a glance, as a file manager's details view: one row per file with its
// thumbnail, length, version, picture, rate, seeking and health, sortable, filtered and searched.
// The scan runs on a thread of its own, rows appearing as it finds them; the folder is watched, so a
// file added, removed or changed updates its row. Open, Check and Repair act on the selected rows.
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
    void add_scanned(streams::scanned_file row);
    void finish_scan(bool complete);
    void rescan(const std::string& path);
    void folder_changed();
    void file_changed(const QString& path);
    void update_total();
    std::vector<streams::scanned_file> selected_rows() const;
    void open_selected();
    void play_selected();
    void check_selected();
    void repair_selected();

    std::unique_ptr<Ui::frm_library> ui_;
    flow::dialog_service& dialogs_;
    flow::rebuild_function rebuild_;
    std::function<void(const std::string&)> open_file_;
    std::function<void(const std::string&)> play_file_;
    library_model* model_;
    QSortFilterProxyModel* shown_;
    QFileSystemWatcher* watcher_;
    std::string folder_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool scanning_ = false;
    int scan_number_ = 0; // of the latest scan; read and written on the window's thread only
};
