#include "frm_main.h"

#include "ui_frm_main.h"

#include "font_scale.h"
#include "frm_about.h"
#include "frm_busy.h"
#include "frm_check.h"
#include "frm_create.h"
#include "frm_library.h"
#include "frm_player.h"
#include "frm_thumbnail.h"
#include "frm_video_header.h"
#include "qt_text.h"
#include "value_labels.h"

#include "dpg/file_title.h"
#include "dpg/header_texts.h"
#include "dpg/text_forms.h"
#include "flow/check_flow.h"
#include "flow/create_texts.h"
#include "flow/dialog_texts.h"
#include "flow/media_card_send.h"
#include "flow/media_convert_engine.h"
#include "flow/media_rebuild.h"
#include "flow/menu_rules.h"
#include "flow/mod_dpg.h"
#include "flow/remux_flow.h"
#include "flow/thumbnail_flow.h"
#include "flow/window_texts.h"
#include "io/file_io.h"
#include "media/library_log.h"
#include "outcomes/words.h"
#include "preview/mplayer_play.h"
#include "streams/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <filesystem>

namespace {

using flow::as_text;

// The menu titles carry their Alt keys as mnemonics; the bar shows the titles without underlined
// letters, in the application's own style otherwise.
class plain_titles_style : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_UnderlineShortcut) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The one local file of a drag, or an empty text: the window holds one file at a time, so a drag of
// several files is refused rather than opening one of them by chance.
QString dropped_file(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    // A link dragged from a browser is a URL too, but not a local file, and is refused like a drag
    // of two files.
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return {};
    }
    return QDir::toNativeSeparators(urls.first().toLocalFile());
}

} // namespace

frm_main::frm_main(flow::mod_dpg& dpg, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::frm_main>()), dpg_(dpg), Timer1(new QTimer(this)), end_program_([] {
          QApplication::closeAllWindows();
          QApplication::quit();
      })
{
    ui_->setupUi(this);
    setAcceptDrops(true);
    auto* titles_style = new plain_titles_style(QStyleFactory::create(QApplication::style()->name()));
    titles_style->setParent(this);
    ui_->menubar->setStyle(titles_style);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // 5550 by 5925 twips at the reference font, grown with a larger one.
    new font_scaled_layout(*this, [this](double factor) {
        setFixedSize(static_cast<int>(std::lround(370 * factor)), static_cast<int>(std::lround(395 * factor)));
    });
    setWindowTitle(from_utf8(flow::text::default_caption));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    ah_rows_ = {{{ui_->l_ah1, ui_->ah1}, {ui_->l_ah2, ui_->ah2}, {ui_->l_ah3, ui_->ah3}}};
    for (std::size_t row = 0; row < ah_rows_.size(); ++row) {
        ah_initial_captions_[row] = ah_rows_[row].caption->text();
    }
    paint_value_labels(this);
    GUI_Reset();
    reset_additional_header();
    ui_->ah->hide();

    connect(ui_->mnu_file_open, &QAction::triggered, this, &frm_main::open_file);
    connect(ui_->mnu_file_open_folder, &QAction::triggered, this, &frm_main::open_folder);
    connect(ui_->mnu_file_close, &QAction::triggered, this, &frm_main::close_file);
    connect(ui_->mnu_file_quit, &QAction::triggered, this, &frm_main::quit);
    connect(ui_->mnu_as, &QMenu::aboutToShow, this, &frm_main::audio_stream_rule);
    connect(ui_->mnu_vs, &QMenu::aboutToShow, this, &frm_main::video_stream_rule);
    connect(ui_->mnu_as_extract, &QAction::triggered, this,
            [this] { dpg_.DPG_Extract_AudioStream(dpg_.CurrentDpg.CurrentFilePath); });
    connect(ui_->mnu_vs_extract, &QAction::triggered, this, [this] { dpg_.extract_video(); });
    connect(ui_->mnu_vs_extract_ho, &QAction::triggered, this, [this] { dpg_.extract_video_header(); });
    connect(ui_->mnu_vs_details, &QAction::triggered, this, &frm_main::on_mnu_vs_details);
    connect(ui_->mnu_help_about, &QAction::triggered, this, &frm_main::on_mnu_help_about);
    connect(ui_->mnu_plugins_mplayer, &QAction::triggered, this, &frm_main::on_mnu_plugins_mplayer);
    ui_->mnu_plugins_remux->setText(from_utf8(flow::text::remux_menu_item));
    ui_->mnu_plugins_check->setText(from_utf8(flow::text::check_menu_item));
    connect(ui_->mnu_plugins_remux, &QAction::triggered, this, &frm_main::on_mnu_plugins_remux);
    connect(ui_->mnu_plugins_check, &QAction::triggered, this, &frm_main::on_mnu_plugins_check);
    ui_->mnu_plugins_thumbnail->setText(from_utf8(flow::text::thumbnail_menu_item));
    connect(ui_->mnu_plugins, &QMenu::aboutToShow, this,
            [this] { ui_->mnu_plugins_thumbnail->setEnabled(flow::menu_rules_for(dpg_).thumbnail); });
    connect(ui_->mnu_plugins_thumbnail, &QAction::triggered, this, &frm_main::on_mnu_plugins_thumbnail);
    convert_engine_ = flow::make_media_convert_engine();
    rebuild_ = flow::media_rebuild();
    ui_->mnu_plugins_rebuild->setVisible(static_cast<bool>(rebuild_));
    ui_->mnu_file_new->setText(from_utf8(flow::text::new_menu_item));
    ui_->mnu_plugins_rebuild->setText(from_utf8(flow::text::rebuild_menu_item));
    connect(ui_->mnu_file_new, &QAction::triggered, this, &frm_main::on_mnu_file_new);
    connect(ui_->mnu_plugins_rebuild, &QAction::triggered, this, &frm_main::on_mnu_plugins_rebuild);
    connect(ui_->mnu_plugins_play, &QAction::triggered, this, &frm_main::on_mnu_plugins_play);
    connect(ui_->Command1, &QPushButton::clicked, this, &frm_main::show_frame_rate);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &frm_main::timer_tick);
    Timer1->start(100);
}

// Members are destroyed before QObject deletes the child widgets, so a window that uses a member
// has to go here, while the members still exist. Deleting a null pointer does nothing, which
// covers windows that were not made or, for details_, have already deleted themselves.
frm_main::~frm_main()
{
    // The details window has no owner, and it must not outlive the records it shows.
    delete details_;
    // The create window's threads use the converter, a member that goes before the children do.
    delete create_;
    // Its scan thread posts to it; it stops the thread before the rebuild it holds goes.
    delete library_;
}

// Fills every main row but the video format, which GUI_Get_DPG_VideoHeader writes from CurrentDpg.
// The decimal separator comes from the dialog service, so numbers follow its setting.
void frm_main::GUI_Get_DPG_Header()
{
    const auto texts = dpg::header_texts(dpg_.DpgHeader, dpg_.dialogs().decimal_separator());
    ui_->v->setText(from_utf8(texts.version));
    ui_->ft->setText(from_utf8(texts.frames_total));
    ui_->fps->setText(from_utf8(texts.fps));
    ui_->asr->setText(from_utf8(texts.audio_sample_rate));
    ui_->ac->setText(from_utf8(texts.audio_channels));
    ui_->af->setText(from_utf8(texts.audio_format));
    ui_->aso->setText(from_utf8(texts.audio_stream_offset));
    ui_->ass->setText(from_utf8(texts.audio_stream_size));
    ui_->vso->setText(from_utf8(texts.video_stream_offset));
    ui_->vss->setText(from_utf8(texts.video_stream_size));
}

void frm_main::GUI_Get_DPG_OptionalHeader()
{
    // Versions 3 and 4 read version 2's extra header but show the frame as the window started.
    auto rows = dpg::additional_header_rows(dpg_.DpgHeader.Version, dpg_.Dpg1Header, dpg_.Dpg2Header);
    // Without rows the frame is left untouched. It then shows whatever reset_additional_header put
    // there, which is why open_path calls that first.
    if (rows.empty()) {
        return;
    }
    if (dpg_.CurrentDpg.HeaderCutShort) {
        // The records still hold the last file's values: the rows name the fields and show none.
        for (auto& row : rows) {
            row.value = std::string(dpg::text::no_value);
        }
    }
    // Goes over the label pairs, not the rows, so that unused pairs are hidden: with two rows, the
    // third caption and value disappear until the next reset shows them again.
    for (std::size_t row = 0; row < ah_rows_.size(); ++row) {
        const bool shown = row < rows.size();
        if (shown) {
            ah_rows_[row].caption->setText(from_utf8(rows[row].caption));
            ah_rows_[row].value->setText(from_utf8(rows[row].value));
        }
        ah_rows_[row].caption->setVisible(shown);
        ah_rows_[row].value->setVisible(shown);
    }
}

void frm_main::GUI_Get_DPG_VideoHeader()
{
    ui_->vf->setText(from_utf8(dpg::video_format_text(dpg_.CurrentDpg.VideoFormat)));
}

// Clears the main rows only; the additional header has its own reset because its captions and
// visibility change as well.
void frm_main::GUI_Reset()
{
    const QString none = from_utf8(dpg::text::no_value);
    for (QLabel* value :
         {ui_->v, ui_->ft, ui_->fps, ui_->vf, ui_->af, ui_->asr, ui_->ac, ui_->aso, ui_->ass, ui_->vso, ui_->vss}) {
        value->setText(none);
    }
}

// Undoes what GUI_Get_DPG_OptionalHeader may have changed: captions, values and hidden pairs. It
// leaves the visibility of the surrounding frame to the caller.
void frm_main::reset_additional_header()
{
    for (std::size_t row = 0; row < ah_rows_.size(); ++row) {
        ah_rows_[row].caption->setText(ah_initial_captions_[row]);
        ah_rows_[row].value->setText(from_utf8(dpg::text::no_value));
        ah_rows_[row].caption->setVisible(true);
        ah_rows_[row].value->setVisible(true);
    }
}

void frm_main::timer_tick()
{
    const bool open = flow::menu_rules_for(dpg_).file_commands;
    ui_->mnu_file_close->setEnabled(open);
    ui_->mnu_demuxer->setEnabled(open);
    ui_->mnu_plugins->setEnabled(open);
}

void frm_main::audio_stream_rule()
{
    ui_->mnu_as_extract->setEnabled(flow::menu_rules_for(dpg_).audio_extract);
}

void frm_main::video_stream_rule()
{
    const auto rules = flow::menu_rules_for(dpg_);
    ui_->mnu_vs_extract_ho->setEnabled(rules.video_header_extract);
    ui_->mnu_vs_extract->setEnabled(rules.video_extract);
    ui_->mnu_vs_details->setEnabled(rules.video_details);
}

void frm_main::open_file()
{
    const std::string pattern = as_text(flow::text::dpg_filter);
    const auto choice = dpg_.dialogs().open_dialog({pattern, pattern, pattern});
    if (!choice.confirmed) {
        return;
    }
    open_path(choice.path);
}

void frm_main::open_given_path(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(io::to_fs_path(path), error)) {
        open_library(path);
        return;
    }
    dpg_.dialogs().remember_opened(path);
    open_path(path);
}

void frm_main::open_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"));
    // The text is empty when the user cancels the folder dialog.
    if (!folder.isEmpty()) {
        open_library(to_utf8(QDir::toNativeSeparators(folder)));
    }
}

void frm_main::open_library(const std::string& folder)
{
    if (library_ == nullptr) {
        // A window of its own, not a child: it stays behind when the main window is minimised.
        library_ = new frm_library(dpg_.dialogs(), rebuild_);
        if (convert_engine_) {
            library_->set_send_tools(flow::media_card_send_tools(*convert_engine_));
        }
        library_->start_cards();
        // A file that cannot be opened is told over the library, and the main window stays where it is,
        // empty; one that opens comes up in it.
        library_->set_open_file([this](const std::string& path, flow::dialog_service& library_dialogs) {
            dpg_.dialogs().remember_opened(path);
            if (show_path(path, library_dialogs)) {
                raise();
                activateWindow();
                flow::tell_unsupported_version(dpg_.dialogs(), dpg::version_value(dpg_.DpgHeader.Version));
            }
        });
        library_->set_play_file([this](const std::string& path, flow::dialog_service& library_dialogs) {
            play_file(path, dpg::Get_FileTitle(path), std::nullopt, library_dialogs, library_);
        });
    }
    library_->open_folder(folder);
    library_->show();
    library_->raise();
}

void frm_main::open_path(const std::string& path)
{
    if (show_path(path, dpg_.dialogs())) {
        flow::tell_unsupported_version(dpg_.dialogs(), dpg::version_value(dpg_.DpgHeader.Version));
    }
}

bool frm_main::show_path(const std::string& path, flow::dialog_service& failures)
{
    const auto result = dpg_.open_file(path, dpg::Get_FileTitle(path));
    if (!result.file) {
        close_file();
        flow::tell_open_failure(failures, result);
        return false;
    }

    GUI_Get_DPG_Header();
    const int version = dpg::version_value(dpg_.DpgHeader.Version);
    if (version != 0) {
        // Versions without an extra header show the frame as the window started, never the
        // previous file's rows.
        reset_additional_header();
        GUI_Get_DPG_OptionalHeader();
        ui_->ah->show();
    } else {
        ui_->ah->hide();
    }
    GUI_Get_DPG_VideoHeader();
    setWindowTitle(from_utf8(flow::text::open_caption_prefix) +
                   from_utf8(dpg::Get_FileTitle(dpg_.CurrentDpg.CurrentFilePath)));
    return true;
}

void frm_main::close_file()
{
    dpg_.close_file();
    setWindowTitle(from_utf8(flow::text::default_caption));
    GUI_Reset();
    reset_additional_header();
    ui_->ah->hide();
}

void frm_main::quit()
{
    // With a conversion running, the close asks about it instead.
    if (create_ != nullptr && create_->converting()) {
        close();
        return;
    }
    if (dpg_.dialogs().message_box(as_text(flow::text::quit_prompt), as_text(flow::text::quit_title),
                                   flow::buttons::yes_no, flow::icon::none) == flow::answer::yes) {
        stop_preview();
        end_program_();
    }
}

void frm_main::closeEvent(QCloseEvent* event)
{
    // A conversion in the create window, which may be hidden, is asked about first: Yes cancels it,
    // and the window closes once it has stopped and removed what it had begun to write.
    if (create_ != nullptr && create_->converting()) {
        event->ignore();
        if (!stopping_conversion_) {
            if (dpg_.dialogs().message_box(as_text(flow::text::quit_while_converting_prompt),
                                           as_text(flow::text::quit_title), flow::buttons::yes_no,
                                           flow::icon::none) != flow::answer::yes) {
                return;
            }
            stopping_conversion_ = true;
            create_->cancel();
        }
        QTimer::singleShot(20, this, &QWidget::close);
        return;
    }
    // A copy still running is cancelled first, so that it leaves nothing behind; the window closes
    // once the copy has stopped and its command has ended.
    if (dpg_.dialogs().cancel_running_work()) {
        event->ignore();
        QTimer::singleShot(20, this, &QWidget::close);
        return;
    }
    event->accept();
    stop_preview();
    end_program_();
}

// A drag that is not accepted here shows the refusing cursor and brings no drop.
void frm_main::dragEnterEvent(QDragEnterEvent* event)
{
    if (!dropped_file(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void frm_main::dropEvent(QDropEvent* event)
{
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    // The path is copied into the delayed call because the event and its data are gone by the time
    // it runs.
    event->acceptProposedAction();
    // The drag source waits for the drop to finish; the open may show a message box.
    QTimer::singleShot(0, this, [this, file = to_utf8(path)] { open_given_path(file); });
}

void frm_main::show_frame_rate()
{
    dpg_.dialogs().message_box(dpg::integer_text(dpg::dpg_whole_frame_rate(dpg_.DpgHeader.Fps)), {}, flow::buttons::ok,
                               flow::icon::none);
}

void frm_main::on_mnu_vs_details()
{
    if (details_ == nullptr) {
        details_ = new frm_video_header(dpg_);
    }
    details_->show();
    details_->raise();
    details_->activateWindow();
}

void frm_main::on_mnu_help_about()
{
    if (about_ == nullptr) {
        about_ = new frm_about(this);
    }
    about_->show();
}

// A preview that is rebuilding its cache ends without a partial file and without starting the player.
void frm_main::stop_preview()
{
    if (preview_stop_) {
        *preview_stop_ = true;
    }
}

void frm_main::on_mnu_plugins_mplayer()
{
    if (busy_ == nullptr) {
        busy_ = new frm_busy(this);
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    preview_stop_ = stop;
    preview::Mplayer_Play(dpg_.CurrentDpg.CurrentFilePath, dpg_, *busy_, player_, stop, [this, stop] {
        if (preview_stop_ == stop) {
            preview_stop_.reset();
        }
    });
}

void frm_main::on_mnu_plugins_remux()
{
    media::quiet_library_log();
    flow::remux_opened_file(dpg_);
}

void frm_main::on_mnu_plugins_check()
{
    flow::check_with_progress(dpg_, [this, title = dpg_.CurrentDpg.CurrentFileTitle,
                                     path = dpg_.CurrentDpg.CurrentFilePath](streams::check_report report) {
        auto* window = new frm_check(dpg_.dialogs(), title, path, std::move(report), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (rebuild_) {
            // Repair is Plug-ins > Rebuild of the checked file, which is opened again if another is open now.
            window->set_repair([this, path] {
                if (dpg_.CurrentDpg.CurrentFilePath != path) {
                    open_given_path(path);
                }
                if (dpg_.CurrentDpg.CurrentFilePath == path) {
                    on_mnu_plugins_rebuild();
                }
            });
        }
        window->show();
    });
}

void frm_main::on_mnu_plugins_play()
{
    // The file as it was opened, not one written over it since.
    play_file(dpg_.CurrentDpg.CurrentFilePath, dpg_.CurrentDpg.CurrentFileTitle, dpg_.opened_identity(), dpg_.dialogs(),
              this);
}

void frm_main::play_file(const std::string& path, const std::string& title,
                         const std::optional<io::file_identity>& opened_as, flow::dialog_service& dialogs,
                         QWidget* over)
{
    media::quiet_library_log();
    // The header and the GOP list are read off this thread: a list may be gigabytes, the file on a slow
    // card. The window comes when they are. Reading holds nothing: the player refuses a file that
    // changes meanwhile.
    auto opened = std::make_shared<streams::player_open_result>();
    flow::job opening;
    opening.what = title;
    opening.work = [opened, path, opened_as](flow::job_control&) {
        *opened = streams::open_player_streams(path, {}, opened_as);
    };
    // A window's service drops the ends of its jobs once the window has gone, so `dialogs` is there
    // whenever the end comes.
    opening.then = [over = QPointer<QWidget>(over), &dialogs, opened, title](flow::job_end end) {
        if (!over || end.cancelled) {
            return;
        }
        if (!opened->streams) {
            flow::show_error(dialogs, *opened->failure);
            return;
        }
        auto* window = new frm_player(std::move(*opened->streams), from_utf8(title), frm_player::sound::device, over);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    };
    dialogs.run_with_progress(std::move(opening));
}

void frm_main::on_mnu_plugins_thumbnail()
{
    auto thumbnail = flow::read_opened_thumbnail(dpg_);
    if (thumbnail.rgb.empty()) {
        flow::show_error(dpg_.dialogs(), thumbnail.message);
        return;
    }
    auto* window = new frm_thumbnail(dpg_.dialogs(), dpg_.CurrentDpg.CurrentFileTitle, dpg_.CurrentDpg.CurrentFilePath,
                                     thumbnail.rgb, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void frm_main::set_create_services(std::unique_ptr<flow::convert_engine> engine, flow::rebuild_function rebuild)
{
    convert_engine_ = std::move(engine);
    rebuild_ = std::move(rebuild);
    ui_->mnu_plugins_rebuild->setVisible(static_cast<bool>(rebuild_));
}

void frm_main::on_mnu_file_new()
{
    if (create_ == nullptr) {
        // The create window needs an engine to refer to; without one the command does nothing.
        if (!convert_engine_) {
            return;
        }
        create_ = new frm_create(*convert_engine_, dpg_.dialogs(), this);
        create_->setObjectName(QStringLiteral("frm_create"));
        // A finished DPG opens as a dropped file does, through the usual open path.
        create_->set_open_action([this](const std::string& path) {
            open_given_path(path);
            raise();
            activateWindow();
        });
    }
    create_->show();
    create_->raise();
    create_->activateWindow();
}

void frm_main::on_mnu_plugins_rebuild()
{
    if (!rebuild_) {
        return;
    }
    flow::rebuild_opened_file(dpg_, rebuild_, [this](const std::string& written) { open_given_path(written); });
}
