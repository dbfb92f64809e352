/*
 * Plays the pictures and sound of one opened set of streams in a dialog, with stepping, seeking,
 * zoom and volume. The decoder's notices and the single-shot timer both lead to pump(), which
 * takes decoded pictures, tops up the sound and shows each picture once the clock reaches its
 * time. That clock follows the bytes the sound device has consumed while sound drives it, and the
 * system clock otherwise. A seek goes through seek_to(), which drops the waiting picture and
 * restarts the clock and the sound; the next pump() then shows the first picture of the new place
 * even while paused. The callbacks from the decoder and the scan are queued to the window, and the
 * destructor cuts them off before the members they use go.
 */
#include "frm_player.h"

#include "ui_frm_player.h"

#include "qt_text.h"

#include "media/player_rgb.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

// The entries of the zoom box before this one stand for zoom 1, 2 and 3 in order; this one fits
// the picture to the window.
constexpr int zoom_fit_index = 3;
// How often the sound is topped up while the next picture is far off.
constexpr int sound_feed_ms = 20;
constexpr int volume_step = 5;

// A line of the core's ("the file has no GOP list ...") as a sentence of the status.
QString sentence(const std::string& line)
{
    // An empty line stays empty rather than becoming a lone full stop, so update_status() can drop
    // it. "no sound" becomes "No sound.", and a line that already ends in a full stop gets no
    // second one.
    auto text = from_utf8(line);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
        if (!text.endsWith(QLatin1Char('.'))) {
            text += QLatin1Char('.');
        }
    }
    return text;
}

} // namespace

frm_player::frm_player(streams::player_streams streams, QString title, sound output, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frm_player>()), streams_(std::move(streams))
{
    ui->setupUi(this);
    // Taken before anything changes them: leaving full screen puts these margins back.
    style_margins_ = ui->client->contentsMargins();
    setWindowTitle(QStringLiteral("Play - ") + title);
    ui->picture->setAccessibleName(QStringLiteral("Picture"));
    ui->position->setAccessibleName(QStringLiteral("Position"));
    ui->slider->setAccessibleName(QStringLiteral("Pictures"));
    ui->volume->setAccessibleName(QStringLiteral("Volume"));
    // A slider's least size is its handle alone, which a narrow window would leave it: room for ten
    // characters keeps the volume something to drag, at any font.
    ui->volume->setMinimumWidth(ui->volume->fontMetrics().averageCharWidth() * 10);
    for (QWidget* control : {static_cast<QWidget*>(ui->cmd_play), static_cast<QWidget*>(ui->cmd_back_5s),
                             static_cast<QWidget*>(ui->cmd_frame_back), static_cast<QWidget*>(ui->cmd_frame_forward),
                             static_cast<QWidget*>(ui->cmd_forward_5s), static_cast<QWidget*>(ui->slider),
                             static_cast<QWidget*>(ui->zoom), static_cast<QWidget*>(ui->cmd_console_colours),
                             static_cast<QWidget*>(ui->cmd_mute), static_cast<QWidget*>(ui->volume)}) {
        // The keys belong to the player, not to whichever control was clicked last.
        control->setFocusPolicy(Qt::NoFocus);
    }
    set_slider_range();
    std::vector<std::int64_t> entries;
    // The slider gets marks only where the console can seek; otherwise its list stays empty.
    if (streams_.console_can_seek) {
        for (const auto& entry : streams_.entries) {
            entries.push_back(entry.frame);
        }
    }
    ui->slider->set_entries(std::move(entries));
    // Index 1 is zoom 2. The box is not connected yet, so the picture is told its zoom directly on
    // the next line.
    ui->zoom->setCurrentIndex(1);
    ui->picture->set_zoom(2);

    // Without a device the decoder is asked for no audio, bytes_per_second_ stays 0 and
    // feed_sound() returns at once, which leaves the system clock in charge.
    const bool device = output == sound::device && !QMediaDevices::defaultAudioOutput().isNull();
    QStringList notes;
    if (!device) {
        notes << QStringLiteral("No sound output: the picture runs on the system clock.");
    }
    for (const auto* note : {&streams_.cut_note, &streams_.video_note, &streams_.seek_note}) {
        if (!note->empty()) {
            notes << sentence(*note);
        }
    }
    notes_ = notes.join(QLatin1Char(' '));
    ui->status->setAccessibleName(QStringLiteral("Status"));
    update_status();

    decoder_ = std::make_unique<media::player_decoder>(
        streams_, media::player_decoder::options{.audio = device, .notify = [this] {
                                                     // Queued, so that pump() runs from the window's own
                                                     // event loop whatever thread the notice comes from,
                                                     // and never in the middle of another call here.
                                                     QMetaObject::invokeMethod(this, &frm_player::pump,
                                                                               Qt::QueuedConnection);
                                                 }});
    // The 1 is a mere "sound is wanted" mark that lets feed_sound() past its first test; clock()
    // does not divide by it, since sound_drives_ is set only with a sink, whose creation sets the
    // real rate.
    bytes_per_second_ = device ? 1 : 0; // set once the sound's format is known

    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &frm_player::pump);
    connect(ui->cmd_play, &QToolButton::clicked, this, &frm_player::toggle_play);
    connect(ui->cmd_frame_back, &QToolButton::clicked, this, [this] { step(-1); });
    connect(ui->cmd_frame_forward, &QToolButton::clicked, this, [this] { step(1); });
    connect(ui->cmd_back_5s, &QToolButton::clicked, this, [this] { skip_seconds(-5); });
    connect(ui->cmd_forward_5s, &QToolButton::clicked, this, [this] { skip_seconds(5); });
    connect(ui->zoom, &QComboBox::currentIndexChanged, this, &frm_player::set_zoom);
    connect(ui->volume, &QSlider::valueChanged, this, &frm_player::apply_volume);
    connect(ui->cmd_mute, &QToolButton::toggled, this, &frm_player::apply_volume);
    connect(ui->cmd_console_colours, &QToolButton::toggled, this, &frm_player::draw_picture);
    connect(ui->picture, &picture_view::double_clicked, this, [this] { set_full_screen(!isFullScreen()); });
    // Dragging previews each picture exactly; letting go lands where the console's seek lands.
    connect(ui->slider, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // sliderMoved comes from the user's dragging, so each move seeks; the handle is not pulled
    // back meanwhile because show_picture() leaves the slider alone while dragging_ is set.
    connect(ui->slider, &QSlider::sliderMoved, this, [this](int value) { seek_to(value, media::seek_mode::exact); });
    connect(ui->slider, &QSlider::sliderReleased, this, [this] {
        dragging_ = false;
        seek_to(ui->slider->value(), media::seek_mode::console);
    });
    // Covers page clicks and the like. Qt emits this signal before the slider's value has taken
    // the new position, so the seek waits for the next turn of the event loop to read it. Drag
    // moves are left to sliderMoved, or they would be sought twice.
    connect(ui->slider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove) {
            QTimer::singleShot(0, this, [this] { seek_to(ui->slider->value(), media::seek_mode::console); });
        }
    });
    const auto key = [this](QKeySequence sequence, auto&& act) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, this, act);
    };
    key(QKeySequence(Qt::Key_Space), [this] { toggle_play(); });
    key(QKeySequence(Qt::Key_Comma), [this] { step(-1); });
    key(QKeySequence(Qt::Key_Period), [this] { step(1); });
    key(QKeySequence(Qt::Key_Left), [this] { skip_seconds(-5); });
    key(QKeySequence(Qt::Key_Right), [this] { skip_seconds(5); });
    key(QKeySequence(Qt::Key_Home), [this] { seek_to(0, media::seek_mode::console); });
    key(QKeySequence(Qt::Key_End), [this] { seek_to(streams_.last_frame(), media::seek_mode::exact); });
    // QSlider keeps the value inside its range, so steps past either end need no check; the
    // changed value reaches the sink through apply_volume().
    key(QKeySequence(Qt::Key_Up), [this] { ui->volume->setValue(ui->volume->value() + volume_step); });
    key(QKeySequence(Qt::Key_Down), [this] { ui->volume->setValue(ui->volume->value() - volume_step); });
    key(QKeySequence(Qt::Key_M), [this] { ui->cmd_mute->toggle(); });
    key(QKeySequence(Qt::Key_C), [this] { ui->cmd_console_colours->toggle(); });
    key(QKeySequence(Qt::Key_F11), [this] { set_full_screen(!isFullScreen()); });
    for (int index = 0; index <= zoom_fit_index; ++index) {
        // 1, 2 and 3 for the zoom of that number, 0 for Fit.
        key(QKeySequence(index == zoom_fit_index ? Qt::Key_0 : Qt::Key_1 + index),
            [this, index] { ui->zoom->setCurrentIndex(index); });
    }
    if (streams_.scan) {
        streams_.scan->on_finished(
            [this] { QMetaObject::invokeMethod(this, &frm_player::scan_finished, Qt::QueuedConnection); });
    }
    // The label's width must be fixed before adjustSize(), which sizes the window from it.
    fit_position();
    update_position();
    adjustSize();
}

void frm_player::set_slider_range()
{
    // The slider counts in int while pictures are numbered in 64 bits, so the upper end is capped
    // instead of wrapping to a negative number.
    ui->slider->setRange(0, static_cast<int>(std::min<std::int64_t>(streams_.last_frame(), INT32_MAX)));
}

void frm_player::scan_finished()
{
    if (streams_.frames_total <= 0) {
        // The header does not say how many pictures there are: the scan has counted them.
        set_slider_range();
        fit_position();
        update_position();
    }
    scan_problem_ = from_utf8(streams_.scan->problem());
    update_status();
    emit seek_points_found();
}

frm_player::~frm_player()
{
    // Nothing may call into this window once it goes. The sound device's destructor delivers posted
    // events, so the decoder stops and its calls already posted are dropped first; then the sink goes
    // while every member still lives, before the widgets and their children do.
    if (streams_.scan) {
        streams_.scan->on_finished({});
    }
    tick_.stop();
    decoder_.reset(); // no notice comes once the thread has stopped
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    if (sink_ != nullptr) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
}

bool frm_player::video_ended() const
{
    // The decoder can be done while its last picture still waits in pending_ for its time; the
    // video has ended only when that one has been shown too.
    return decoder_->video_ended() && !pending_;
}

void frm_player::play()
{
    if (playing_) {
        return;
    }
    // A seek still awaiting its first picture is not "at the end", so Play continues from the
    // place sought rather than from the start. The restart comes before playing_ is set: the sink
    // starts suspended and is resumed below.
    if (decoder_->video_ended() && !pending_ && !awaiting_first_) {
        seek_to(0, media::seek_mode::console); // from the start again
    }
    playing_ = true;
    ui->cmd_play->setText(QStringLiteral("Pause"));
    // Time spent paused must not count: clock_base_ holds the position and the system clock
    // measures from now.
    system_clock_.restart();
    if (sink_ != nullptr) {
        sink_->resume();
    }
    pump();
}

void frm_player::pause()
{
    if (!playing_) {
        return;
    }
    // Read before playing_ is cleared, since clock() on a paused player just returns the old
    // clock_base_.
    clock_base_ = clock();
    playing_ = false;
    ui->cmd_play->setText(QStringLiteral("Play"));
    if (sink_ != nullptr) {
        sink_->suspend();
    }
    tick_.stop();
    update_position();
}

void frm_player::toggle_play()
{
    playing_ ? pause() : play();
}

void frm_player::step(int pictures)
{
    pause();
    seek_to(shown_ + pictures, media::seek_mode::exact);
}

void frm_player::skip_seconds(double seconds)
{
    // Going back past the start stops there: 5 seconds back from second 3 gives 0, not -2.
    const auto target = streams_.frame_at(std::max(streams_.time_of(shown_) + seconds, 0.0));
    seek_to(target, media::seek_mode::console);
}

void frm_player::seek_to(std::int64_t frame, media::seek_mode mode)
{
    const auto first = decoder_->start_seek(frame, mode);
    // The waiting picture belongs to the old place. With awaiting_first_ set, pump() shows the
    // next picture without looking at the clock, so a seek is visible while paused as well.
    pending_.reset();
    awaiting_first_ = true;
    tick_.stop();
    start_clock(first);
}

void frm_player::start_clock(std::optional<std::int64_t> first)
{
    // A console seek ahead of the scan of a file without a GOP list learns where it landed from the
    // first picture that comes; the sound waits for it.
    clock_pending_ = !first;
    if (first) {
        clock_base_ = streams_.time_of(*first);
        system_clock_.restart();
        restart_sound(clock_base_);
    }
}

double frm_player::clock() const
{
    if (!playing_) {
        return clock_base_;
    }
    // Position is what the device has consumed: bytes written less those still in its buffer. At
    // 32000 Hz stereo a second is 128000 bytes, so 256000 written with 25600 buffered is 230400 /
    // 128000 = 1.8 seconds after sound_base_. The floor of 0 keeps the clock from running before
    // the base.
    if (sink_ != nullptr && sound_drives_) {
        const auto buffered = static_cast<std::int64_t>(sink_->bufferSize() - sink_->bytesFree());
        return sound_base_ +
               static_cast<double>(std::max<std::int64_t>(sound_written_ - buffered, 0)) / bytes_per_second_;
    }
    return clock_base_ + system_clock_.nsecsElapsed() / 1e9;
}

void frm_player::restart_sound(double at)
{
    // Old sound is dropped here and in the sink, and the byte count starts at 0 to match the new
    // base. The base is kept even without a sink, because feed_sound() may create one later and
    // the clock then counts from it.
    sound_backlog_.clear();
    sound_written_ = 0;
    sound_base_ = at;
    sound_drives_ = sink_ != nullptr;
    if (sink_ != nullptr) {
        sink_->stop();
        // Each start() hands back the device to write to, so the pointer from before the stop must
        // not be kept. A paused player suspends the sink at once, to be resumed by play().
        sink_device_ = sink_->start();
        if (!playing_) {
            sink_->suspend();
        }
    }
}

void frm_player::feed_sound()
{
    if (bytes_per_second_ == 0 || clock_pending_) {
        return;
    }
    // The limit of 65536 bytes is tested before each chunk, so the backlog can exceed it by part
    // of one. It fills while paused too, which has sound ready for play().
    while (sound_backlog_.size() < 64 * 1024) {
        const auto chunk = decoder_->next_audio(false);
        if (!chunk) {
            break;
        }
        // The sink waits for the first chunk because only that tells the rate and channels. Two
        // bytes a sample give the byte rate, and a fifth of it makes a buffer of 0.2 seconds, ten
        // times the 20 ms feeding interval.
        if (sink_ == nullptr) {
            QAudioFormat format;
            format.setSampleRate(chunk->sample_rate);
            format.setChannelCount(chunk->channels);
            format.setSampleFormat(QAudioFormat::Int16);
            sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
            bytes_per_second_ = chunk->sample_rate * chunk->channels * 2;
            sink_->setBufferSize(bytes_per_second_ / 5);
            apply_volume();
            sink_device_ = sink_->start();
            sound_drives_ = true;
            if (!playing_) {
                sink_->suspend();
            }
        }
        const auto* bytes = reinterpret_cast<const char*>(chunk->samples.data());
        sound_backlog_.insert(sound_backlog_.end(), bytes, bytes + chunk->samples.size() * sizeof(std::int16_t));
    }
    if (sink_ == nullptr || sink_device_ == nullptr || !playing_) {
        return;
    }
    // Offers no more than the device has room for. It may take less, or report an error as a
    // negative count, so just the bytes really written leave the backlog and enter sound_written_,
    // on which the clock rests.
    const auto free = std::min<std::size_t>(static_cast<std::size_t>(sink_->bytesFree()), sound_backlog_.size());
    if (free > 0) {
        const auto written = sink_device_->write(sound_backlog_.data(), static_cast<qint64>(free));
        if (written > 0) {
            sound_backlog_.erase(sound_backlog_.begin(), sound_backlog_.begin() + written);
            sound_written_ += written;
        }
    }
    if (sound_drives_ && sound_backlog_.empty() && decoder_->audio_ended() &&
        sink_->bytesFree() == sink_->bufferSize()) {
        // The sound has ended before the picture: the system clock goes on from where it stopped.
        clock_base_ = clock();
        system_clock_.restart();
        sound_drives_ = false;
    }
}

void frm_player::pump()
{
    if (!decoder_) {
        return;
    }
    // After a seek nothing is timed until the first picture arrives. If it is not there yet no
    // timer is set: the decoder's notice calls again.
    if (awaiting_first_) {
        auto picture = decoder_->next_picture(false);
        if (!picture) {
            feed_sound();
            update_position();
            return;
        }
        awaiting_first_ = false;
        // Must come before feed_sound() below, which sends nothing while clock_pending_ is set.
        if (clock_pending_) {
            start_clock(picture->number);
        }
        show_picture(*picture);
    }
    feed_sound();
    // Shows what is due and stops at the first picture still ahead, which stays in pending_ for
    // the next call. Late pictures are shown one after another, not skipped.
    while (playing_) {
        if (!pending_) {
            pending_ = decoder_->next_picture(false);
        }
        if (!pending_) {
            if (decoder_->video_ended()) {
                pause();
            } else if (sink_ != nullptr) {
                tick_.start(sound_feed_ms);
            }
            break;
        }
        const double now = clock();
        const double due = streams_.time_of(pending_->number);
        if (due <= now) {
            show_picture(*pending_);
            pending_.reset();
            continue;
        }
        // Rounded up so the timer does not fire just short of the due time: 12.3 ms waits 13. With
        // sound, a wait of 80 ms is cut to 20 to keep the sink fed, and at least 1 ms lets the
        // event loop turn.
        auto wait = static_cast<int>(std::ceil((due - now) * 1000));
        if (sink_ != nullptr) {
            wait = std::min(wait, sound_feed_ms);
        }
        tick_.start(std::max(wait, 1));
        break;
    }
    update_position();
}

void frm_player::show_picture(const media::player_picture& picture)
{
    // Kept so that switching the console colours can redraw the picture while paused, without
    // decoding it again.
    last_picture_ = picture;
    draw_picture();
    shown_ = picture.number;
    if (!dragging_) {
        // The slider follows playback here; its signals are blocked so that this is not taken for
        // the user's doing.
        const QSignalBlocker quiet(ui->slider);
        ui->slider->setValue(static_cast<int>(shown_));
    }
    update_position();
    emit picture_shown(shown_);
}

void frm_player::draw_picture()
{
    if (!last_picture_) {
        return;
    }
    const auto& picture = *last_picture_;
    auto& image = ui->picture->next_picture(QSize(picture.width, picture.height));
    // The view is told of a new picture only after the conversion succeeds. The console colours
    // are applied to the view's image, not to last_picture_, so switching them off restores the
    // plain picture.
    if (!image.isNull() && media::picture_rgb32(picture, {image.bits(), static_cast<std::size_t>(image.sizeInBytes())},
                                                static_cast<int>(image.bytesPerLine()))) {
        if (ui->cmd_console_colours->isChecked()) {
            to_console_colours(image);
        }
        ui->picture->picture_written();
    }
}

QString frm_player::position_text(std::int64_t frame) const
{
    // At least 1, so that an unknown or empty count does not read "of 0".
    const auto total = std::max<std::int64_t>(streams_.pictures(), 1);
    return QStringLiteral("frame %1 of %2 · %3 / %4")
        .arg(frame)
        .arg(total)
        .arg(from_utf8(streams::play_time_text(streams_.time_of(frame))))
        .arg(from_utf8(streams::play_time_text(streams_.time_of(total))));
}

void frm_player::fit_position()
{
    // As wide as the longest text the file gives (digits are as wide as each other), so that a new
    // text, which comes with every picture, lays out nothing again.
    const auto widest = ui->position->fontMetrics().horizontalAdvance(position_text(streams_.last_frame() + 1));
    ui->position->setFixedSize(widest + ui->position->fontMetrics().averageCharWidth(),
                               ui->position->fontMetrics().height());
}

void frm_player::changeEvent(QEvent* event)
{
    // The fixed size was measured in the old font and would cut off or pad the text in a new one.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit_position();
    }
    QDialog::changeEvent(event);
}

void frm_player::update_position()
{
    const auto text = position_text(shown_);
    if (ui->position->text() != text) {
        ui->position->setText(text);
    }
    // The label's accessible name stays "Position"; a screen reader finds the text in its description,
    // which changes when the position settles (paused, stepped, sought) and, while playing, once a
    // second rather than with every picture.
    const auto second = static_cast<std::int64_t>(std::floor(streams_.time_of(shown_)));
    if ((!playing_ || second != described_second_) && ui->position->accessibleDescription() != text) {
        ui->position->setAccessibleDescription(text);
        described_second_ = second;
    }
    update_status();
}

void frm_player::update_status()
{
    QStringList parts{notes_};
    if (!scan_problem_.isEmpty()) {
        parts << scan_problem_;
    }
    // The constructor calls this once before the decoder exists.
    if (decoder_) {
        parts << sentence(decoder_->problem());
    }
    parts.removeAll(QString());
    const auto line = parts.join(QLatin1Char(' '));
    if (ui->status->text() != line) {
        ui->status->setText(line);
    }
}

void frm_player::set_zoom(int index)
{
    // Index 0 becomes zoom 1 and index 2 zoom 3, while Fit is passed as 0.
    ui->picture->set_zoom(index == zoom_fit_index ? 0 : index + 1);
    if (!isFullScreen() && index != zoom_fit_index) {
        // The window takes the size that shows the chosen zoom; the picture follows it from there.
        adjustSize();
    }
}

void frm_player::set_full_screen(bool full)
{
    if (full == isFullScreen()) {
        return;
    }
    // The picture alone, edge to edge, on black.
    for (QWidget* widget : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget != ui->picture) {
            widget->setVisible(!full);
        }
    }
    ui->client->setContentsMargins(full ? QMargins() : style_margins_);
    if (full) {
        showFullScreen();
    } else {
        showNormal();
    }
}

void frm_player::keyPressEvent(QKeyEvent* event)
{
    // Outside full screen Escape goes on to QDialog, which closes the window with it.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        set_full_screen(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

void frm_player::apply_volume()
{
    if (sink_ != nullptr) {
        // Muting leaves the slider where it is, so unmuting returns to its level: 40 gives 0.4.
        // Before the sink exists there is nothing to set; feed_sound() calls this once it has made
        // one.
        sink_->setVolume(ui->cmd_mute->isChecked() ? 0.0 : ui->volume->value() / 100.0);
    }
}
