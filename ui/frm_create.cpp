/*
 * Runs the window that converts a list of videos: it shows a model's rows and settings, and turns
 * the user's edits into changes of that model. Each list item has the same number as its model
 * row, and the code keeps the two in step when adding and removing. An edit goes to the model
 * first and is then shown from there, because the model may keep another value than the one
 * entered; two flags stop the filling of controls from counting as edits. Probes, thumbnail
 * pictures, previews and the conversion run all start through one job runner and report back
 * through callbacks, which refresh rows and buttons.
 */
#include "frm_create.h"

#include "ui_frm_create.h"

#include "frm_player.h"
#include "job_runner.h"
#include "qt_text.h"

#include "dpg/players.h"
#include "flow/create_texts.h"
#include "flow/dialog_service.h"
#include "media/library_log.h"
#include "outcomes/words.h"
#include "streams/player_streams.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// These are the list's column positions, passed to Qt as they are, so their order must match the
// form's.
enum column { file_column, audio_column, subtitle_column, status_column };

// The full length of both the thumbnail slider and the overall bar, whose ranges have to run from
// 0 to this number.
constexpr int slider_steps = 1000;

const QString video_filter = QStringLiteral("Video files (*.mp4 *.m4v *.mkv *.webm *.avi *.mov *.mpg *.mpeg *.ts "
                                            "*.m2ts *.wmv *.flv *.ogv *.3gp);;All files (*)");

QString clock_text(double seconds)
{
    // Part seconds are dropped and negative times count as zero: 125.9 gives 2:05. There is no
    // hour part, so 3725 gives 62:05.
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

constexpr std::int64_t bytes_per_megabyte = 1'000'000;

// A trim's field: milliseconds of the day stand for seconds of the source.
QTime field_time(double seconds)
{
    // A QTime ends just before 24 hours, so longer times are held at its last millisecond. 90.5
    // seconds become 90500 ms, shown as one minute and 30.5 seconds; field_seconds turns them
    // back.
    const auto milliseconds = static_cast<int>(std::lround(std::clamp(seconds, 0.0, 86'399.999) * 1000));
    return QTime::fromMSecsSinceStartOfDay(milliseconds);
}

double field_seconds(const QTimeEdit* field)
{
    return field->time().msecsSinceStartOfDay() / 1000.0;
}

QString track_text(const std::vector<flow::source_track>& tracks, int track)
{
    // Any number outside the list reads as no track. The negative case is tested first, as the
    // cast below would turn it into a huge index.
    if (track < 0 || track >= static_cast<int>(tracks.size())) {
        return from_utf8(flow::text::no_track);
    }
    return from_utf8(tracks[static_cast<std::size_t>(track)].label);
}

QStringList local_files(const QMimeData* data)
{
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // Web addresses dragged from a browser are passed over; a mixed drop keeps its local
        // files.
        if (url.isLocalFile()) {
            files << QDir::toNativeSeparators(url.toLocalFile());
        }
    }
    return files;
}

} // namespace

// The queue and the preview get functions that look up jobs_ when they are called, not when they
// are made, so neither may start a job before the constructor has set the runner. A result of 0
// from the runner means that the job was not started, and is passed on as false.
frm_create::frm_create(flow::convert_engine& engine, flow::dialog_service& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::frm_create>()), engine_(engine), dialogs_(dialogs),
      progress_timer_(new QTimer(this)), preview_timer_(new QTimer(this)), thumbnail_picture_delay_(new QTimer(this)),
      queue_(std::make_unique<flow::create_queue>(model_, engine_,
                                                  [this](flow::job job) { return jobs_->start(std::move(job)) != 0; })),
      preview_(std::make_unique<flow::create_preview>(
          engine_, [this](flow::job job) { return jobs_->start(std::move(job)) != 0; })),
      jobs_(std::make_unique<job_runner>(dialogs.jobs()))
{
    queue_->run_started = [this] { run_started(); };
    queue_->row_started = [this] { row_started(); };
    queue_->run_ended = [this] { run_ended(); };
    ui_->setupUi(this);
    setWindowTitle(from_utf8(flow::text::window_title));
    ui_->sources->header()->setSectionResizeMode(file_column, QHeaderView::Stretch);
    ui_->sources->header()->setStretchLastSection(false);
    ui_->sources->setColumnWidth(status_column, 150);
    fit_track_columns();

    // Every choice carries its value as item data. The settings are read and found again by that
    // value, so the order of the entries is free to change.
    for (const auto& profile : dpg::player_profiles()) {
        ui_->player->addItem(from_utf8(profile.name), static_cast<int>(profile.id));
        ui_->player->setItemData(ui_->player->count() - 1, from_utf8(profile.description), Qt::ToolTipRole);
    }
    ui_->quality->addItem(QStringLiteral("Fast"), static_cast<int>(flow::create_quality::fast));
    ui_->quality->addItem(QStringLiteral("Normal"), static_cast<int>(flow::create_quality::normal));
    ui_->quality->addItem(QStringLiteral("Best"), static_cast<int>(flow::create_quality::best));
    ui_->size_by->addItem(from_utf8(flow::text::size_by_bitrate), static_cast<int>(flow::size_rule::bitrate));
    ui_->size_by->addItem(from_utf8(flow::text::size_by_each_file), static_cast<int>(flow::size_rule::each_file));
    ui_->size_by->addItem(from_utf8(flow::text::size_by_all_files), static_cast<int>(flow::size_rule::all_files));
    // A choice without a level gets an invalid QVariant, which shown_settings reads back as no
    // loudness setting.
    for (const auto& choice : flow::text::loudness_choices()) {
        ui_->loudness->addItem(from_utf8(choice.label), choice.lufs ? QVariant(*choice.lufs) : QVariant());
    }
    ui_->subtitle_letters->setRange(dpg::default_subtitle_letter_px, dpg::largest_subtitle_letter_px);
    // Qt shows this text while the field stands at its minimum, which is 0 here; trim_edited reads
    // the same 0 as no end set.
    ui_->end_time->setSpecialValueText(from_utf8(flow::text::to_the_end));
    // The form's own caption is kept, as the button's text is replaced while a preview is being
    // made.
    preview_caption_ = ui_->preview->text();
    // The settings most never change stay one click away.
    const auto show_more = [this](bool shown) {
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 ui_->l_version, ui_->version, ui_->l_frame_rate, ui_->frame_rate, ui_->l_gop, ui_->gop,
                 ui_->l_subtitle_letters, ui_->subtitle_letters, ui_->mono}) {
            widget->setVisible(shown);
        }
        ui_->more_settings->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    };
    // Called directly, because toggled is sent only when the button's state changes.
    show_more(false);
    connect(ui_->more_settings, &QToolButton::toggled, this, show_more);
    show_settings();

    connect(ui_->add_source, &QPushButton::clicked, this, &frm_create::choose_sources);
    connect(ui_->remove_source, &QPushButton::clicked, this, &frm_create::remove_selected);
    // Key presses arrive at the list itself but its inner width changes at the viewport, so
    // eventFilter has to watch both.
    ui_->sources->installEventFilter(this);
    ui_->sources->viewport()->installEventFilter(this);
    connect(ui_->browse_folder, &QPushButton::clicked, this, &frm_create::choose_folder);
    connect(ui_->convert, &QPushButton::clicked, this, &frm_create::start);
    connect(ui_->cancel, &QPushButton::clicked, this, &frm_create::cancel);
    connect(ui_->open_result, &QPushButton::clicked, this, &frm_create::open_selected);
    connect(ui_->close_window, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->sources, &QTreeWidget::itemSelectionChanged, this, &frm_create::show_selected);
    connect(ui_->sources, &QTreeWidget::itemActivated, this, &frm_create::open_selected);
    for (QComboBox* setting : {ui_->quality, ui_->version, ui_->frame_rate, ui_->size_by, ui_->loudness}) {
        connect(setting, &QComboBox::currentIndexChanged, this, &frm_create::settings_edited);
    }
    for (QSpinBox* setting : {ui_->video_bitrate, ui_->size_mb, ui_->gop, ui_->subtitle_letters}) {
        connect(setting, &QSpinBox::valueChanged, this, &frm_create::settings_edited);
    }
    connect(ui_->mono, &QCheckBox::toggled, this, &frm_create::settings_edited);
    connect(ui_->output_folder, &QLineEdit::textChanged, this, &frm_create::settings_edited);
    // Another player needs more than settings_edited: the settings shown were chosen for the
    // player before, and for_player adapts them before they are applied.
    connect(ui_->player, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_settings_) {
            const auto chosen = static_cast<dpg::player_id>(ui_->player->currentData().toInt());
            apply_settings(flow::for_player(shown_settings(), chosen));
        }
    });

    // Filling the box for another file also changes its index. Without the test of filling_, that
    // would write the first entries into the row as if the user had chosen them.
    connect(ui_->audio_track, &QComboBox::currentIndexChanged, this, [this] {
        const int index = selected_row();
        if (!filling_ && index >= 0) {
            model_.set_audio_track(static_cast<std::size_t>(index), ui_->audio_track->currentData().toInt());
            show_row(index);
            update_buttons();
        }
    });
    connect(ui_->subtitle_track, &QComboBox::currentIndexChanged, this, [this] {
        const int index = selected_row();
        if (!filling_ && index >= 0) {
            model_.set_subtitle_track(static_cast<std::size_t>(index), ui_->subtitle_track->currentData().toInt());
            show_row(index);
            update_buttons();
            request_thumbnail_picture(); // the subtitles are burned into the picture
        }
    });
    connect(ui_->thumbnail_position, &QSlider::valueChanged, this, [this](int value) {
        const int index = selected_row();
        if (filling_ || index < 0) {
            return;
        }
        const auto row = static_cast<std::size_t>(index);
        // At a duration of 120 s a slider value of 250 stands for 30 s. The label then reads the
        // model's value, which may differ from the one asked for.
        model_.set_thumbnail_seconds(row, model_.row(row).info.duration * value / slider_steps);
        ui_->thumbnail_time->setText(clock_text(model_.row(row).thumbnail_seconds));
        show_row(index);
        update_buttons();
        // Dragging the slider asks for one picture when it rests, not one for every step.
        thumbnail_picture_delay_->start();
    });
    for (QTimeEdit* field : {ui_->start_time, ui_->end_time}) {
        connect(field, &QTimeEdit::timeChanged, this, &frm_create::trim_edited);
        // What the model kept is shown once the user is done with the field, not while typing.
        connect(field, &QTimeEdit::editingFinished, this, &frm_create::show_trim);
    }
    connect(ui_->preview, &QPushButton::clicked, this, &frm_create::toggle_preview);
    preview_->ended = [this](const flow::convert_outcome& outcome, std::shared_ptr<flow::preview_file> file) {
        preview_ended(outcome, std::move(file));
    };
    preview_timer_->setInterval(100);
    connect(preview_timer_, &QTimer::timeout, this, &frm_create::show_preview_state);
    // Each start sets the single-shot timer back to its full 150 ms, so a picture is asked for
    // only after that long without a change.
    thumbnail_picture_delay_->setSingleShot(true);
    thumbnail_picture_delay_->setInterval(150);
    connect(thumbnail_picture_delay_, &QTimer::timeout, this, &frm_create::request_thumbnail_picture);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, &frm_create::poll_progress);

    // With an empty list this clears the file's fields and sets the first state of all buttons.
    show_selected();
}

frm_create::~frm_create()
{
    // The player goes first: it reads the preview's file, which goes with it.
    delete preview_player_;
    // Reset by hand while the other members still exist, because the jobs' callbacks reach into
    // the model, the queue and the form.
    jobs_.reset();
}

// Reads the whole form into one settings value, with no limits applied; those come in when the
// model takes it. The boxes must be filled already, since an empty one yields 0 for its value.
flow::batch_settings frm_create::shown_settings() const
{
    flow::batch_settings shown;
    shown.output_folder = to_utf8(ui_->output_folder->text().trimmed());
    shown.player = static_cast<dpg::player_id>(ui_->player->currentData().toInt());
    shown.quality = static_cast<flow::create_quality>(ui_->quality->currentData().toInt());
    shown.version = ui_->version->currentData().toInt();
    const double rate = ui_->frame_rate->currentData().toDouble();
    // The automatic entry carries the rate 0.0, which becomes an empty optional here;
    // show_settings maps it back.
    shown.fps = rate > 0 ? std::optional<double>(rate) : std::nullopt;
    shown.size_by = static_cast<flow::size_rule>(ui_->size_by->currentData().toInt());
    shown.video_kbps = ui_->video_bitrate->value();
    // Widened before the multiplication: 3000 MB are 3,000,000,000 bytes, more than a 32-bit int
    // holds.
    shown.size_bytes = std::int64_t{ui_->size_mb->value()} * bytes_per_megabyte;
    const QVariant loudness = ui_->loudness->currentData();
    shown.loudness_lufs = loudness.isValid() ? std::optional<double>(loudness.toDouble()) : std::nullopt;
    shown.gop = ui_->gop->value();
    shown.subtitle_letter_px = ui_->subtitle_letters->value();
    shown.mono = ui_->mono->isChecked();
    return shown;
}

void frm_create::settings_edited()
{
    // While show_settings fills the controls one by one, each sends its signal. Reading the form
    // then would store a mixture of old and new values.
    if (!filling_settings_) {
        apply_settings(shown_settings());
    }
}

void frm_create::apply_settings(const flow::batch_settings& settings)
{
    // Remembered from the model, not from the argument, since the comparison below is with what
    // the model kept.
    const int letters_before = model_.settings().subtitle_letter_px;
    model_.set_settings(settings);
    // The player's limits may have changed a value, or the choices themselves.
    show_settings();
    show_rows();
    show_summary();
    update_buttons();
    // The thumbnail's picture shows the subtitles as they are burned in.
    if (model_.settings().subtitle_letter_px != letters_before) {
        thumbnail_picture_delay_->start();
    }
}

void frm_create::show_settings()
{
    // Set for the whole filling and cleared at its end; an early return in between would leave the
    // window deaf to edits.
    filling_settings_ = true;
    const auto& settings = model_.settings();
    const auto& player = dpg::player(settings.player);
    ui_->player->setCurrentIndex(ui_->player->findData(static_cast<int>(settings.player)));
    ui_->player->setToolTip(from_utf8(player.description));
    // This runs after each letter typed in the field. Setting the text only where it differs,
    // spaces at the ends aside, keeps the cursor in place and lets a space be typed inside a name.
    if (ui_->output_folder->text().trimmed() != from_utf8(settings.output_folder)) {
        ui_->output_folder->setText(from_utf8(settings.output_folder));
    }
    ui_->quality->setCurrentIndex(ui_->quality->findData(static_cast<int>(settings.quality)));
    // Only what the player plays is offered; the lists change with the player alone, not while one
    // of them tells of the user's choice.
    if (listed_for_ != settings.player) {
        // Clearing a box while it reports a choice would take away the entry just chosen, so the
        // lists are rebuilt only for another player than the one they were filled for.
        listed_for_ = settings.player;
        ui_->version->clear();
        for (const int version : {0, 1, 2, 4}) {
            if (player.plays_version(version)) {
                ui_->version->addItem(QString::number(version), version);
            }
        }
        ui_->frame_rate->clear();
        ui_->frame_rate->addItem(from_utf8(flow::text::auto_frame_rate), 0.0);
        for (const double rate : {10.0, 12.0, 15.0, 20.0, 24.0, 25.0, 30.0}) {
            if (rate <= player.max_fps) {
                ui_->frame_rate->addItem(QString::number(rate), rate);
            }
        }
    }
    ui_->version->setCurrentIndex(ui_->version->findData(settings.version));
    // A rate that is not in the list gives -1 from findData and falls back to the first entry, the
    // automatic one.
    ui_->frame_rate->setCurrentIndex(std::max(0, ui_->frame_rate->findData(settings.fps.value_or(0.0))));
    // The range goes first: a value above the old player's limit would otherwise be cut to that
    // limit before the new one applied.
    ui_->video_bitrate->setRange(dpg::lowest_video_kbps, player.highest_average_kbps());
    ui_->video_bitrate->setValue(settings.video_kbps);
    ui_->video_bitrate->setToolTip(
        from_utf8(flow::text::bitrate_limit(player.name, player.max_video_kbps, player.highest_average_kbps())));
    ui_->size_by->setCurrentIndex(ui_->size_by->findData(static_cast<int>(settings.size_by)));
    // The two fields exclude each other: the bitrate is shown when it sets the size, the megabytes
    // when a file size does.
    ui_->video_bitrate->setVisible(settings.size_by == flow::size_rule::bitrate);
    ui_->size_mb->setVisible(settings.size_by != flow::size_rule::bitrate);
    // Whole megabytes only: 32,500,000 bytes show as 32.
    ui_->size_mb->setValue(static_cast<int>(settings.size_bytes / bytes_per_megabyte));
    // An entry matches when neither it nor the settings have a level, or when both have the same
    // one. The test for a level comes first, so that the empty optional is never read.
    for (int item = 0; item < ui_->loudness->count(); ++item) {
        const QVariant lufs = ui_->loudness->itemData(item);
        if (lufs.isValid() == settings.loudness_lufs.has_value() &&
            (!lufs.isValid() || lufs.toDouble() == *settings.loudness_lufs)) {
            ui_->loudness->setCurrentIndex(item);
        }
    }
    ui_->gop->setValue(settings.gop);
    ui_->subtitle_letters->setValue(settings.subtitle_letter_px);
    ui_->mono->setChecked(settings.mono);
    filling_settings_ = false;
    enable_selected_controls();
}

void frm_create::add_sources(const QStringList& paths)
{
    std::vector<std::string> files;
    for (const auto& path : paths) {
        files.push_back(to_utf8(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    }
    // The rows from this number on are the ones the model really added, and only they get a list
    // item and a probe.
    const auto before = model_.rows().size();
    model_.add(files);
    for (auto index = before; index < model_.rows().size(); ++index) {
        auto* item = new QTreeWidgetItem(ui_->sources);
        const auto path = model_.row(index).path;
        item->setText(file_column, QFileInfo(from_utf8(path)).fileName());
        item->setToolTip(file_column, from_utf8(path));
        show_row(static_cast<int>(index));
        probes_wanted_.push_back(path);
    }
    probe_waiting();
    if (ui_->sources->selectedItems().isEmpty() && ui_->sources->topLevelItemCount() > 0) {
        // With nothing selected, the first new row becomes the current one, so that its tracks and
        // thumbnail show as soon as it is probed.
        ui_->sources->setCurrentItem(ui_->sources->topLevelItem(static_cast<int>(before)));
    }
    update_buttons();
}

void frm_create::probe_waiting()
{
    if (probe_running_ || probes_wanted_.empty()) {
        return;
    }
    // They read the sources only, and hold nothing against other commands.
    flow::job probing;
    probing.progress_dialog = false;
    // The job takes all waiting paths and leaves the list empty for those added meanwhile. Each
    // result is posted by itself, so the rows fill one after another, and a cancel takes effect
    // between two files.
    probing.work = [this, paths = std::exchange(probes_wanted_, {}), engine = &engine_](flow::job_control& control) {
        for (const auto& path : paths) {
            if (control.cancelled()) {
                return;
            }
            control.post([this, path, info = engine->probe(path)] { probed(path, info); });
        }
    };
    probing.then = [this](flow::job_end) {
        // Cleared before the next call, which would otherwise return at once and leave the files
        // added meanwhile unprobed.
        probe_running_ = false;
        probe_waiting();
    };
    probe_running_ = jobs_->start(std::move(probing)) != 0;
}

void frm_create::probed(const std::string& path, const flow::source_info& info)
{
    model_.set_probe(path, info);
    // The row is looked up by its path, because rows may have been added or removed since the
    // probe was asked for, and a number kept from then could name another file.
    for (std::size_t index = 0; index < model_.rows().size(); ++index) {
        if (model_.row(index).path == path) {
            // The queue hears of the probe before the row is drawn, so that the status shown
            // includes whatever it changes.
            queue_->probed(index);
            show_row(static_cast<int>(index));
            if (selected_row() == static_cast<int>(index)) {
                show_selected();
            }
        }
    }
    update_buttons();
}

void frm_create::choose_sources()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Add video files"), QString(), video_filter);
    add_sources(files);
}

void frm_create::choose_folder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Output folder"), ui_->output_folder->text());
    // A cancelled dialog returns an empty name and changes nothing. Otherwise the new text reaches
    // the settings through the field's own signal.
    if (!folder.isEmpty()) {
        ui_->output_folder->setText(QDir::toNativeSeparators(folder));
    }
}

void frm_create::remove_selected()
{
    // From the bottom up, so that the rows above keep their numbers.
    for (int index = ui_->sources->topLevelItemCount() - 1; index >= 0; --index) {
        QTreeWidgetItem* item = ui_->sources->topLevelItem(index);
        if (!item->isSelected() || model_.row(static_cast<std::size_t>(index)).state == flow::row_state::converting) {
            continue;
        }
        // The model's row and the list's item have to go together; if one stayed, every later
        // number would name the wrong file.
        model_.remove(static_cast<std::size_t>(index));
        delete item;
    }
    show_summary();
    show_selected();
}

int frm_create::selected_row() const
{
    const auto selected = ui_->sources->selectedItems();
    // Several selected rows count as none, because the fields beside the list describe one file.
    // Remove and its button look at the whole selection instead.
    if (selected.size() != 1) {
        return -1;
    }
    return ui_->sources->indexOfTopLevelItem(selected.first());
}

void frm_create::show_row(int index)
{
    QTreeWidgetItem* item = ui_->sources->topLevelItem(index);
    if (item == nullptr) {
        return;
    }
    const auto& row = model_.row(static_cast<std::size_t>(index));
    for (const auto& [column, text] :
         {std::pair{audio_column, track_text(row.info.audio_tracks, row.audio_track)},
          std::pair{subtitle_column, track_text(row.info.subtitle_tracks, row.subtitle_track)}}) {
        // Only a changed text asks for a new fit of the columns, so the progress timer's repeated
        // calls do not undo a width the user has set.
        if (item->text(column) != text) {
            item->setText(column, text);
            item->setToolTip(column, text);
            if (!fit_pending_) {
                // Once for all the rows the events now waiting fill as well.
                fit_pending_ = true;
                QTimer::singleShot(0, this, [this] {
                    fit_pending_ = false;
                    fit_track_columns();
                });
            }
        }
    }
    // A row's place in the queue counts only during a run; before and after it the status tells of
    // the row alone.
    const QString status =
        from_utf8(flow::status_text(row, queue_->running() && model_.queued(static_cast<std::size_t>(index))));
    item->setText(status_column, status);
    QString details = status;
    for (const auto& note : row.notes) {
        details += QLatin1Char('\n') + from_utf8(note);
    }
    item->setToolTip(status_column, details);
}

void frm_create::fit_track_columns()
{
    // The tracks' labels ("0: eng mp2, 2 channels") whole, as the window's font draws them; a longer
    // one, with a title, as far as the list has room beside the file's name: it ends in "…", and its
    // tooltip gives it all.
    auto* list = ui_->sources;
    // With an average letter 7 pixels wide and a list of 800, the limit is the larger of 168 and
    // 240, so 240. At a width of 400 the share is only 120, and the 168 for 24 letters holds.
    const int widest = std::max(list->fontMetrics().averageCharWidth() * 24, list->viewport()->width() * 3 / 10);
    for (const int column : {audio_column, subtitle_column}) {
        // Fitted to the contents first and then cut to the limit, so short labels leave their room
        // to the file's name.
        list->resizeColumnToContents(column);
        list->setColumnWidth(column, std::min(list->columnWidth(column), widest));
    }
}

void frm_create::changeEvent(QEvent* event)
{
    // A larger font widens the labels without changing their text, so show_row would not notice
    // it.
    if (event->type() == QEvent::FontChange) {
        fit_track_columns();
    }
    QWidget::changeEvent(event);
}

// Fills the fields for the one selected file, or empties them when there is none, its probe is not
// done, or it cannot be used. Every path ends with the trim fields and buttons brought up to date.
void frm_create::show_selected()
{
    const int index = selected_row();
    const bool usable = index >= 0 && model_.row(static_cast<std::size_t>(index)).info.usable() &&
                        model_.row(static_cast<std::size_t>(index)).state != flow::row_state::probing;
    // Clearing the boxes and moving the slider send signals, which would otherwise overwrite the
    // row's tracks and thumbnail time.
    filling_ = true;
    ui_->audio_track->clear();
    ui_->subtitle_track->clear();
    ui_->thumbnail->clear();
    ui_->thumbnail_position->setValue(0);
    ui_->thumbnail_time->setText(clock_text(0));
    if (usable) {
        const auto& row = model_.row(static_cast<std::size_t>(index));
        // No track is offered for the sound only where the file has none, while the subtitles
        // below can be turned off for any file.
        if (row.info.audio_tracks.empty()) {
            ui_->audio_track->addItem(from_utf8(flow::text::no_track), flow::no_track);
        }
        for (std::size_t track = 0; track < row.info.audio_tracks.size(); ++track) {
            ui_->audio_track->addItem(from_utf8(row.info.audio_tracks[track].label), static_cast<int>(track));
        }
        ui_->audio_track->setCurrentIndex(std::max(0, ui_->audio_track->findData(row.audio_track)));
        ui_->subtitle_track->addItem(from_utf8(flow::text::no_track), flow::no_track);
        for (std::size_t track = 0; track < row.info.subtitle_tracks.size(); ++track) {
            ui_->subtitle_track->addItem(from_utf8(row.info.subtitle_tracks[track].label), static_cast<int>(track));
        }
        ui_->subtitle_track->setCurrentIndex(std::max(0, ui_->subtitle_track->findData(row.subtitle_track)));
        if (row.info.duration > 0) {
            // The reverse of the slider's handler: 30 s of 120 s give 250. The division is why a
            // known duration is required.
            ui_->thumbnail_position->setValue(
                static_cast<int>(std::lround(row.thumbnail_seconds / row.info.duration * slider_steps)));
        }
        ui_->thumbnail_time->setText(clock_text(row.thumbnail_seconds));
    } else if (index >= 0 && !model_.row(static_cast<std::size_t>(index)).info.usable()) {
        // The space for the picture tells why the file cannot be used.
        ui_->thumbnail->setText(from_utf8(model_.row(static_cast<std::size_t>(index)).info.error));
    }
    filling_ = false;
    show_trim();
    update_buttons();
    if (usable) {
        request_thumbnail_picture();
    } else {
        // The new number makes a picture still being made outdated when it arrives, and the one
        // waiting is dropped, so neither appears under the new selection.
        ++thumbnail_picture_generation_;
        picture_wanted_.reset();
    }
}

void frm_create::show_trim()
{
    const int index = selected_row();
    const auto* row = index >= 0 ? &model_.row(static_cast<std::size_t>(index)) : nullptr;
    const double duration = row != nullptr ? row->info.duration : 0;
    filling_ = true;
    for (QTimeEdit* field : {ui_->start_time, ui_->end_time}) {
        field->setMinimumTime(field_time(0));
        // Without a known duration any time may be in the source.
        field->setMaximumTime(duration > 0 ? field_time(duration) : field_time(86'399.999));
    }
    // An unset start or end shows as 0, which the end field displays as its special text. The
    // values come from the model, so a trim it changed or refused becomes visible here.
    ui_->start_time->setTime(field_time(row != nullptr ? row->start_seconds.value_or(0) : 0));
    ui_->end_time->setTime(field_time(row != nullptr ? row->end_seconds.value_or(0) : 0));
    filling_ = false;
}

void frm_create::trim_edited()
{
    const int index = selected_row();
    if (filling_ || index < 0) {
        return;
    }
    const auto row = static_cast<std::size_t>(index);
    // set_trim may move the thumbnail's time into the new range, which only a comparison with the
    // earlier value reveals.
    const double before = model_.row(row).thumbnail_seconds;
    const double start = field_seconds(ui_->start_time);
    const double end = field_seconds(ui_->end_time);
    // 0 stands for no limit at either end: a start of 0 is the beginning anyway, and an end of 0
    // would leave nothing to convert.
    model_.set_trim(row, start > 0 ? std::optional<double>(start) : std::nullopt,
                    end > 0 ? std::optional<double>(end) : std::nullopt);
    // The thumbnail's picture stays inside the part converted.
    if (model_.row(row).thumbnail_seconds != before) {
        const double duration = model_.row(row).info.duration;
        // The slider is moved without its handler, which would turn the rounded step back into
        // seconds. In a source of one hour a step is 3.6 s, so the time would shift.
        filling_ = true;
        if (duration > 0) {
            ui_->thumbnail_position->setValue(
                static_cast<int>(std::lround(model_.row(row).thumbnail_seconds / duration * slider_steps)));
        }
        filling_ = false;
        ui_->thumbnail_time->setText(clock_text(model_.row(row).thumbnail_seconds));
        thumbnail_picture_delay_->start();
    }
    show_row(index);
    update_buttons();
}

void frm_create::toggle_preview()
{
    // The same button starts and stops. After a cancel the rest is left to preview_ended, which
    // also puts the caption back.
    if (preview_->running()) {
        preview_->cancel();
        return;
    }
    const int index = selected_row();
    if (index < 0) {
        return;
    }
    // The file object is made first because the settings need its path. It is shared, so that it
    // can pass from the job to the player that reads it.
    auto file = std::make_shared<flow::preview_file>();
    auto request = flow::preview_settings(model_, static_cast<std::size_t>(index), file->path());
    if (!request.settings) {
        dialogs_.message_box(flow::text::preview_failed(request.problem), std::string(flow::text::window_title),
                             flow::buttons::ok, flow::icon::none);
        return;
    }
    // Range and name are taken for the player's title before the settings are moved away below.
    // Both times must be set whenever preview_settings returns settings.
    preview_range_ = {*request.settings->start_seconds, *request.settings->end_seconds};
    preview_source_ = QFileInfo(from_utf8(request.settings->input)).fileName();
    preview_->start(std::move(*request.settings), std::move(file));
    preview_timer_->start();
    show_preview_state();
}

void frm_create::show_preview_state()
{
    // The timer calls this while a preview is made, to keep the progress in the button's text
    // current.
    ui_->preview->setText(preview_->running() ? from_utf8(flow::text::stop_preview(preview_->progress()))
                                              : preview_caption_);
    enable_selected_controls();
}

void frm_create::preview_ended(const flow::convert_outcome& outcome, std::shared_ptr<flow::preview_file> file)
{
    // With the timer stopped no further tick comes, so the button is refreshed once more here.
    preview_timer_->stop();
    show_preview_state();
    // The user asked for the stop, so no message follows, unlike after a failure.
    if (outcome.cancelled) {
        return;
    }
    if (!outcome.ok() || !file) {
        dialogs_.message_box(flow::text::preview_failed(outcome.error), std::string(flow::text::window_title),
                             flow::buttons::ok, flow::icon::none);
        return;
    }
    media::quiet_library_log();
    auto opened = streams::open_player_streams(file->path());
    if (!opened.streams) {
        dialogs_.message_box(flow::text::preview_failed(outcomes::line(*opened.failure)),
                             std::string(flow::text::window_title), flow::buttons::ok, flow::icon::none);
        return;
    }
    // One preview plays at a time: the one before goes, and its file with it.
    delete preview_player_;
    const auto title =
        flow::text::preview_title(to_utf8(preview_source_), streams::play_time_text(preview_range_.start),
                                  streams::play_time_text(preview_range_.end));
    auto* player = new frm_player(std::move(*opened.streams), from_utf8(title), frm_player::sound::device, this);
    player->setObjectName(QStringLiteral("preview_player"));
    // Closing the window deletes it, which sends destroyed. That signal comes from QObject's own
    // destructor, after the player's members are gone, so the streams are released before the file
    // is.
    player->setAttribute(Qt::WA_DeleteOnClose);
    // The file lives as long as the player that reads it.
    connect(player, &QObject::destroyed, player, [file = std::move(file)]() mutable { file.reset(); });
    preview_player_ = player;
    player->show();
    player->play();
}

void frm_create::request_thumbnail_picture()
{
    const int index = selected_row();
    if (index < 0 || !model_.row(static_cast<std::size_t>(index)).info.usable()) {
        return;
    }
    // A request still waiting is replaced, not queued behind. The raised number also marks the
    // picture now being made as outdated.
    picture_wanted_.emplace(++thumbnail_picture_generation_,
                            model_.settings_for(static_cast<std::size_t>(index), false));
    make_thumbnail_picture();
}

void frm_create::make_thumbnail_picture()
{
    // One picture at a time: asked for meanwhile, only the last is made, when this one is done.
    if (picture_running_ || !picture_wanted_) {
        return;
    }
    // Taken out and cleared before the job starts, so that a request made while it runs finds the
    // place free.
    auto [generation, settings] = std::move(*picture_wanted_);
    picture_wanted_.reset();
    auto picture = std::make_shared<flow::source_picture>();
    flow::job making;
    making.progress_dialog = false;
    // The work gets its own settings, the shared picture and the engine, but not the window. The
    // picture is read only in then, after the work has written it.
    making.work = [picture, settings = std::move(settings), engine = &engine_](flow::job_control&) {
        *picture = engine->thumbnail_picture(settings);
    };
    making.then = [this, generation, picture](flow::job_end) {
        // The flag goes down first, as the last call would do nothing with it still set. That call
        // starts the newest request made meanwhile, if there is one.
        picture_running_ = false;
        show_thumbnail_picture(generation, *picture);
        make_thumbnail_picture();
    };
    picture_running_ = jobs_->start(std::move(making)) != 0;
}

void frm_create::show_thumbnail_picture(int generation, const flow::source_picture& picture)
{
    // A newer request, or another file selected, makes this picture one nobody will see.
    if (generation != thumbnail_picture_generation_) {
        return;
    }
    // Three bytes a pixel: 256 by 192 needs 147,456. QImage reads the memory without knowing its
    // length, so a size that does not match must not reach it.
    const auto expected = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() != expected) {
        ui_->thumbnail->setText(from_utf8(picture.error));
        return;
    }
    // The row length is given because QImage otherwise expects rows padded to four bytes: 255
    // pixels take 765 bytes here, not 768. The image only borrows the bytes, hence the copy before
    // the pixmap is made.
    const QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888);
    ui_->thumbnail->setPixmap(QPixmap::fromImage(image.copy()));
}

void frm_create::update_buttons()
{
    const bool running = queue_->running();
    const int index = selected_row();
    const bool done = index >= 0 && model_.row(static_cast<std::size_t>(index)).state == flow::row_state::done;
    // One run at a time, and none without files; Cancel is the counterpart and works only during a
    // run.
    ui_->convert->setEnabled(!running && !model_.rows().empty());
    ui_->cancel->setEnabled(running);
    ui_->open_result->setEnabled(done && open_ != nullptr);
    // The file being converted cannot be removed.
    bool removable = false;
    for (QTreeWidgetItem* item : ui_->sources->selectedItems()) {
        const auto row = static_cast<std::size_t>(ui_->sources->indexOfTopLevelItem(item));
        // One row that can go is enough to enable the button, since remove_selected passes over
        // the file being converted.
        removable = removable || model_.row(row).state != flow::row_state::converting;
    }
    ui_->remove_source->setEnabled(removable);
    ui_->output->setEnabled(!running);
    enable_selected_controls();
}

void frm_create::enable_selected_controls()
{
    const int index = selected_row();
    const auto* row = index >= 0 ? &model_.row(static_cast<std::size_t>(index)) : nullptr;
    // The file being converted took its settings when it started: a change now would be lost. The
    // group itself stays enabled, so that a failure's reason in it reads as clearly as any text.
    const bool editable = row != nullptr && row->info.usable() && row->state != flow::row_state::probing &&
                          row->state != flow::row_state::converting;
    for (QWidget* control : std::initializer_list<QWidget*>{ui_->l_audio_track, ui_->audio_track, ui_->l_subtitle_track,
                                                            ui_->subtitle_track, ui_->l_start_time, ui_->start_time,
                                                            ui_->l_end_time, ui_->end_time}) {
        control->setEnabled(editable);
    }
    // A preview of the file being converted is as good as any: it reads the source only.
    const bool previewable = row != nullptr && row->info.usable() && row->state != flow::row_state::probing;
    // It stays enabled while a preview is made, whatever is selected, because it is then the
    // button that stops it.
    ui_->preview->setEnabled(preview_->running() || previewable);
    // Taken from the settings and not from the row, so a change of version switches the thumbnail
    // controls for every file.
    const bool has_thumbnail = model_.settings().version == 4;
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->l_thumbnail_position, ui_->thumbnail_position, ui_->thumbnail_time}) {
        control->setEnabled(editable && has_thumbnail);
    }
    ui_->thumbnail_position->setToolTip(has_thumbnail ? QString() : from_utf8(flow::text::thumbnail_version_4_only));
}

void frm_create::start()
{
    if (queue_->running()) {
        return;
    }
    if (!queue_->start(dialogs_)) {
        // When no run begins, the rows are drawn again to show whatever the attempt changed in
        // them.
        show_rows();
    }
}

void frm_create::run_started()
{
    progress_timer_->start();
    ui_->overall->setValue(0);
    // Puts the percentage back in place of the last run's summary, which show_summary had set as
    // the bar's text.
    ui_->overall->resetFormat();
    ui_->overall->setTextVisible(true);
}

void frm_create::show_rows()
{
    for (int index = 0; index < ui_->sources->topLevelItemCount(); ++index) {
        show_row(index);
    }
}

void frm_create::row_started()
{
    // The progress is a fraction of one: 0.425 sets the bar to 425 of 1000.
    ui_->overall->setValue(static_cast<int>(model_.overall_progress() * slider_steps));
    show_rows();
    update_buttons();
}

void frm_create::run_ended()
{
    progress_timer_->stop();
    // A finished run fills the bar even if files failed; the summary written into it gives the
    // numbers. The queue must no longer count as running here, or show_summary returns without
    // writing it.
    ui_->overall->setValue(queue_->cancelled() ? 0 : slider_steps);
    show_summary();
    show_rows();
    update_buttons();
}

void frm_create::show_summary()
{
    // During a run the bar shows the percentage, and removing or changing something must not write
    // a summary over it.
    if (queue_->running()) {
        return;
    }
    const auto now = model_.summary();
    // With the list emptied, the last run's result goes from the bar as well.
    if (now.listed == 0) {
        ui_->overall->setValue(0);
        ui_->overall->resetFormat();
        ui_->overall->setTextVisible(false);
        return;
    }
    ui_->overall->setFormat(
        from_utf8(flow::text::run_summary(now.listed, now.done, now.failed, now.cancelled, now.skipped)));
}

void frm_create::poll_progress()
{
    // Between two files there may be no running row. The bar is set in either case, and only the
    // row at work is drawn again.
    if (const auto running = queue_->poll_progress()) {
        show_row(static_cast<int>(*running));
    }
    ui_->overall->setValue(static_cast<int>(model_.overall_progress() * slider_steps));
}

void frm_create::cancel()
{
    queue_->cancel();
    // The rows show the cancel at once, while the bar and the buttons wait for run_ended.
    show_rows();
}

void frm_create::open_selected()
{
    const int index = selected_row();
    if (index < 0 || !open_) {
        return;
    }
    const auto& row = model_.row(static_cast<std::size_t>(index));
    // Activating a row in the list leads here too, without the button's check, so a file not yet
    // converted is simply passed over.
    if (row.state == flow::row_state::done) {
        open_(row.written);
    }
}

void frm_create::closeEvent(QCloseEvent* event)
{
    // A preview is for eyes on the window: closing it stops one being made. A run goes on.
    preview_->cancel();
    QWidget::closeEvent(event);
}

void frm_create::keyPressEvent(QKeyEvent* event)
{
    // Escape closes as it closes a dialog: only when no control took it (an open list, a field) first.
    // Closing hides the window; a run goes on, and New DPG from Video shows it again.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frm_create::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_->sources->viewport() && event->type() == QEvent::Resize) {
        // The event is only observed and goes on to the base class, so the list still handles its
        // own resize.
        fit_track_columns();
    }
    // Delete in the list does what Remove does.
    if (watched == ui_->sources && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        remove_selected();
        // Reported as handled, so that the list does not act on the same key as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frm_create::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the drop only to a widget that accepted the drag, so a drag without local files is
    // refused from the start.
    if (!local_files(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void frm_create::dropEvent(QDropEvent* event)
{
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    add_sources(files);
}
