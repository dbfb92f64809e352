#pragma once

#include "flow/rebuild_flow.h"
#include "preview/mplayer_play.h"
#include "streams/player_streams.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QTimer;
class frm_about;
class frm_busy;
class frm_create;
class frm_library;
class frm_video_header;

namespace flow {
class mod_dpg;
}

namespace flow {
class convert_engine;
}

namespace Ui {
class frm_main;
}

// The main window: the header rows of the opened file, the menus and the open flow.
class frm_main : public QMainWindow {
    Q_OBJECT

public:
    explicit frm_main(flow::mod_dpg& dpg, QWidget* parent = nullptr);
    ~frm_main() override;

    // The header rows. The three fillers run only inside the open flow, from the records it read.
    void GUI_Get_DPG_Header();
    void GUI_Get_DPG_OptionalHeader();
    void GUI_Get_DPG_VideoHeader();
    void GUI_Reset();

    // The open sequence for a file chosen by the user: reads the header, fills the rows, or reports
    // the file and leaves the window empty.
    void open_path(const std::string& path);

    // A file named on the command line or dropped on the window: opened as if it had been chosen in
    // the open dialog, which remembers it as well. `path` is a full path.
    void open_given_path(const std::string& path);

    // The library window on `folder`: File > Open Folder, a folder dropped on the window or named on
    // the command line. One library window, opened anew on each folder.
    void open_library(const std::string& folder);
    frm_library* library() const { return library_; }

    // One tick of Timer1: enables the menus that need an open file.
    void timer_tick();

    // Ending the program: the close box and Quit answered with Yes. Tests replace it to watch for it.
    void set_end_program(std::function<void()> end_program) { end_program_ = std::move(end_program); }

    // Where Plug-ins > Mplayer finds its cache folder and how it starts the player: the running
    // program's by default. Tests give it a folder of their own and a launcher that only records.
    void set_player_environment(preview::player_environment environment) { player_ = std::move(environment); }

    // The converter behind File > New DPG from Video and the rebuild behind Plug-ins > Rebuild: the media
    // library's by default. Tests give their own before the first use.
    void set_create_services(std::unique_ptr<flow::convert_engine> engine, flow::rebuild_function rebuild);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void open_file();
    void open_folder();
    void close_file();
    void quit();
    void show_frame_rate();
    void audio_stream_rule();
    void video_stream_rule();

    // The additional-header frame as the window starts: initial captions, every row shown, no values.
    void reset_additional_header();

    // Filled in by the details window, the About window and the preview.
    void on_mnu_vs_details();
    void on_mnu_help_about();
    void on_mnu_plugins_mplayer();
    void on_mnu_plugins_remux();
    void on_mnu_plugins_check();
    void on_mnu_plugins_thumbnail();
    void on_mnu_file_new();
    void on_mnu_plugins_rebuild();
    void on_mnu_plugins_play();
    // The player window for a DPG file: the opened one (a file changed since it was opened, by its
    // identity then, is refused), or one the library window names.
    // Its progress and a failure are told by `dialogs`, the player stands over `over`: the main
    // window's, or the library's for a file chosen there.
    void play_file(const std::string& path, const std::string& title, const std::optional<io::file_identity>& opened_as,
                   flow::dialog_service& dialogs, QWidget* over);
    // The rows of the file at `path`, or the window emptied and `failures` told why: false then.
    bool show_path(const std::string& path, flow::dialog_service& failures);
    void stop_preview();

    struct label_row {
        QLabel* caption;
        QLabel* value;
    };

    std::unique_ptr<Ui::frm_main> ui_;
    flow::mod_dpg& dpg_;
    QTimer* Timer1;
    std::array<label_row, 3> ah_rows_{};
    std::array<QString, 3> ah_initial_captions_;
    std::function<void()> end_program_;
    preview::player_environment player_ = preview::player_environment::of_running_program();
    frm_busy* busy_ = nullptr;                        // the preview's progress window, made at the first preview
    std::shared_ptr<std::atomic<bool>> preview_stop_; // set while a preview runs; quitting stops it
    QPointer<frm_video_header> details_; // deletes itself when closed; the next Details (Header) makes a new one
    frm_about* about_ = nullptr;         // made at the first About, then kept
    std::unique_ptr<flow::convert_engine> convert_engine_;
    flow::rebuild_function rebuild_;
    frm_create* create_ = nullptr;     // made at the first New DPG from Video, then kept with its queue
    bool stopping_conversion_ = false; // the user chose to quit during a conversion, which is stopping
    frm_library* library_ = nullptr;   // made at the first folder opened, then kept
};
