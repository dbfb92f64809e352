#pragma once

#include "flow/convert_engine.h"
#include "flow/create_model.h"
#include "flow/create_preview.h"
#include "flow/create_queue.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTimer;
class frm_player;
class job_runner;
class QTreeWidgetItem;
namespace flow {
class dialog_service;
}

namespace Ui {
class frm_create;
}

// File > New DPG from Video: a list of sources, a few settings, a preview of the thumbnail, a Preview
// of ten seconds played in the built-in player (flow::create_preview), and the queue that converts
// the sources one after another (flow::create_queue), shown. Probes, thumbnail pictures, conversions
// and the preview are jobs of the program's job layer, run by the window's own runner beside the
// interface thread, so that the window keeps painting while they work, and a conversion's source and
// DPG are held against every other command meanwhile.
class frm_create : public QWidget {
    Q_OBJECT

public:
    frm_create(flow::convert_engine& engine, flow::dialog_service& dialogs, QWidget* parent = nullptr);
    ~frm_create() override;

    // Adds files to the list; each is probed by a job, one file after another.
    void add_sources(const QStringList& paths);
    const flow::create_model& model() const { return model_; }

    // Open takes a finished DPG into the main window through its open path.
    void set_open_action(std::function<void(const std::string&)> open) { open_ = std::move(open); }

    // Convert and Cancel.
    void start();
    void cancel();
    bool converting() const { return model_.busy(); }

    // The window's jobs: its probes, pictures, conversions and preview. Tests slow them down with it.
    job_runner& jobs() { return *jobs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void choose_sources();
    void choose_folder();
    void remove_selected();
    void open_selected();
    int selected_row() const;
    void show_selected();
    void show_row(int index);
    // The audio and subtitle columns as wide as their labels.
    void fit_track_columns();
    void update_buttons();
    void enable_selected_controls();
    // The shared settings as the controls show them, and into the model (kept within the player's
    // limits, which the controls then show).
    flow::batch_settings shown_settings() const;
    void settings_edited();
    void apply_settings(const flow::batch_settings& settings);
    void show_settings();
    void show_summary();
    // The selected file's start and end as the model keeps them, and the user's change of them.
    void show_trim();
    void trim_edited();
    // Preview, and Stop preview while one is made.
    void toggle_preview();
    void show_preview_state();
    void preview_ended(const flow::convert_outcome& outcome, std::shared_ptr<flow::preview_file> file);
    void request_thumbnail_picture();
    // The latest picture asked for, once the one being made (if any) is done.
    void make_thumbnail_picture();
    void show_thumbnail_picture(int generation, const flow::source_picture& picture);
    // The files added and not yet probed, in one job, once the probe that runs (if any) is done.
    void probe_waiting();
    void probed(const std::string& path, const flow::source_info& info);
    void show_rows();
    void run_started();
    void row_started();
    void run_ended();
    void poll_progress();

    std::unique_ptr<Ui::frm_create> ui_;
    flow::convert_engine& engine_;
    flow::dialog_service& dialogs_;
    flow::create_model model_;
    std::function<void(const std::string&)> open_;
    QTimer* progress_timer_;
    QTimer* preview_timer_;
    QTimer* thumbnail_picture_delay_;
    int thumbnail_picture_generation_ = 0; // the picture asked for last; older ones are not shown
    std::optional<std::pair<int, flow::convert_settings>> picture_wanted_;
    bool picture_running_ = false;
    std::vector<std::string> probes_wanted_;
    bool probe_running_ = false;
    bool fit_pending_ = false;      // the track columns are fitted once the events now waiting have run
    bool filling_ = false;          // the selected file's controls are being filled, not changed by the user
    bool filling_settings_ = false; // the same for the shared settings' controls
    QString preview_caption_;
    flow::time_range preview_range_;
    QString preview_source_;
    QPointer<frm_player> preview_player_;
    std::optional<dpg::player_id> listed_for_; // the player whose versions and rates the lists offer
    std::unique_ptr<flow::create_queue> queue_;
    std::unique_ptr<flow::create_preview> preview_;
    // Last: destroyed first, waiting for the jobs' work and dropping their steps and ends, which use
    // everything above.
    std::unique_ptr<job_runner> jobs_;
};
