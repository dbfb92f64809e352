#pragma once

#include "media/player_decoder.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAudioSink;
class QIODevice;

namespace Ui {
class frm_player;
}

// Plays a DPG file as the console does: pictures timed by the header's frame rate, seeks landing on
// the GOP-list entry at or before the target. Sound goes to the default audio device and its clock
// drives the picture; without a device the picture runs on the system clock. Decoding runs on the
// decoder's own thread; this window only shows what it gives.
class frm_player : public QDialog {
    Q_OBJECT

public:
    enum class sound { device, none };

    frm_player(streams::player_streams streams, QString title, sound output = sound::device, QWidget* parent = nullptr);
    ~frm_player() override;

    bool playing() const { return playing_; }
    // The decoder has given every picture there is from the last seek on.
    bool video_ended() const;
    std::int64_t shown_frame() const { return shown_; }

    void play();
    void pause();
    void toggle_play();
    void step(int pictures);           // exact, for frame stepping
    void skip_seconds(double seconds); // where the console lands
    void seek_to(std::int64_t frame, media::seek_mode mode);
    // The picture alone on the whole screen, the controls' keys still working; Escape leaves it.
    void set_full_screen(bool full);

signals:
    void picture_shown(qint64 number);
    // The scan of a file without a usable GOP list has found every place a seek may start from.
    void seek_points_found();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pump();
    double clock() const;
    void show_picture(const media::player_picture& picture);
    void draw_picture();
    void update_position();
    void update_status();
    void start_clock(std::optional<std::int64_t> first);
    void set_slider_range();
    void scan_finished();
    QString position_text(std::int64_t frame) const;
    void fit_position();
    void feed_sound();
    void restart_sound(double at);
    void set_zoom(int index);
    void apply_volume();

    std::unique_ptr<Ui::frm_player> ui;
    streams::player_streams streams_;
    std::unique_ptr<media::player_decoder> decoder_;
    QTimer tick_;
    QElapsedTimer system_clock_;
    double clock_base_ = 0; // the time of the clock's start
    bool playing_ = false;
    bool awaiting_first_ = true; // show the next picture that arrives, playing or not
    bool clock_pending_ = false; // the clock starts from the first picture that arrives
    std::int64_t shown_ = 0;
    std::optional<media::player_picture> pending_;
    std::optional<media::player_picture> last_picture_; // drawn again when the colours change
    QString notes_;                                     // what the file and the output are, as sentences
    QString scan_problem_;
    std::int64_t described_second_ = -1; // the whole second of the position a screen reader last heard
    QMargins style_margins_;             // the layout's, which full screen takes away

    QAudioSink* sink_ = nullptr;
    QIODevice* sink_device_ = nullptr;
    std::vector<char> sound_backlog_;
    std::int64_t sound_written_ = 0; // bytes given to the sink since it started
    int bytes_per_second_ = 0;       // 0 while the window plays no sound
    double sound_base_ = 0;          // the time of the sink's first byte
    bool sound_drives_ = false;      // the sound's clock, not the system's, times the pictures
    bool dragging_ = false;
};
