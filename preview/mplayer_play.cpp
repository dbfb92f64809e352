#include "mplayer_play.h"

#include "io/file_io.h"
#include "outcomes/outcome.h"

#include "cache_store.h"
#include "flow/window_texts.h"

#include <QProcess>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace preview {
namespace {

struct stage {
    std::string_view caption;
    int value;
    bool repaint_before_value;
};

// The bar never reaches 100: the window is hidden after the last stage.
constexpr std::array<stage, 5> stages{{
    {flow::text::busy_reading_header, 10, false},
    {flow::text::busy_demuxing_video, 25, true},
    {flow::text::busy_demuxing_audio, 50, false},
    {flow::text::busy_caching_video, 75, false},
    {flow::text::busy_caching_audio, 85, false},
}};

void show_stage(progress_view& busy, const stage& next)
{
    busy.set_caption(QString::fromUtf8(next.caption.data(), static_cast<qsizetype>(next.caption.size())));
    if (next.repaint_before_value) {
        busy.repaint();
        busy.set_value(next.value);
    } else {
        busy.set_value(next.value);
        busy.repaint();
    }
}

// Each stage is shown on the interface thread as the worker reaches it, before the worker goes on.
void enter(flow::job_control& control, progress_view& busy, const stage& next)
{
    control.post_and_wait([&busy, next] { show_stage(busy, next); });
}

// One stream on its way into its cache file: only the bytes the DPG file has in the stream's range
// are copied, into an unnamed file in the cache folder, which replaces the cache file's directory
// entry on commit (never what a link there points to, and without waiting for the disk: the cache
// can always be made again).
class cache_copy {
public:
    explicit cache_copy(std::string target) : target_(std::move(target)) {}

    const std::string& target() const { return target_; }

    io::io_status demux(io::input_file& source, stream_range range, const player_environment& environment,
                        const std::atomic<bool>& stop)
    {
        if (auto status = file_.create(target_, {.through_link = false, .flush = false})) {
            return status;
        }
        const auto bytes = clip_to_file(range, source.size());
        const auto slice = std::max<std::int64_t>(environment.slice_bytes, 1);
        for (std::int64_t done = 0; done < bytes.size && !stop; done += slice) {
            if (auto status = io::copy_range(source, bytes.offset + done, std::min(slice, bytes.size - done), file_)) {
                return status;
            }
            if (environment.after_slice) {
                environment.after_slice();
            }
        }
        return std::nullopt;
    }

    // The old file's name is let go first: renaming over an existing file makes ext4 start writing the
    // new one to the disk at once (its guard for files replaced by a rename), which cost about a third
    // of a second per 512 MiB, the very flush the cache does without. The lock keeps other previews out
    // of the moment without a file; a player still holding the old one keeps it until it ends.
    io::io_status cache()
    {
#ifdef Q_OS_WIN
        std::error_code error;
        std::filesystem::remove(io::to_fs_path(target_), error);
#else
        // unlink, never rmdir: a folder in the file's place stays and makes the commit fail.
        errno = 0;
        const std::error_code error = ::unlink(target_.c_str()) == 0 || errno == ENOENT
                                          ? std::error_code{}
                                          : std::error_code{errno, std::generic_category()};
#endif
        if (error) {
            return outcomes::failure(outcomes::kind::cannot_replace, target_, error);
        }
        return file_.commit(io::existing_file::replace);
    }

private:
    std::string target_;
    io::replacement_file file_;
};

// The work of the stages, on the job's worker. A stop is honoured while a stream is copied; once both
// are whole the two quick renames and the stamp are always finished, so a stopped rebuild leaves the
// cache exactly as it was.
std::optional<std::string> rebuild_cache(io::input_file& source, const file_identity& identity,
                                         const dpg::DPG_HEADER& header, progress_view& busy, const QString& folder,
                                         const player_environment& environment, const std::atomic<bool>& stop,
                                         flow::job_control& control)
{
    const auto folder_path = folder.toStdString();
    cache_copy video(cache_file_path(folder, video_cache_name).toStdString());
    cache_copy audio(cache_file_path(folder, audio_cache_name).toStdString());
    // Renaming over the entry that is the opened DPG file would take the user's file away.
    for (const auto* copy : {&video, &audio}) {
        const auto entry = entry_identity(copy->target());
        if (entry && entry->device == identity.device && entry->inode == identity.inode) {
            return flow::text::preview_failed(outcomes::failure(outcomes::kind::output_is_source, copy->target()));
        }
    }
    const stream_range video_range{header.VideoStreamOffset, header.VideoStreamSize};
    const stream_range audio_range{header.AudioStreamOffset, header.AudioStreamSize};

    control.post_and_wait([&busy] { busy.show(); });
    enter(control, busy, stages[0]);
    enter(control, busy, stages[1]);
    io::io_status failure = video.demux(source, video_range, environment, stop);
    if (!failure && !stop) {
        enter(control, busy, stages[2]);
        failure = audio.demux(source, audio_range, environment, stop);
    }
    if (!failure && !stop) {
        enter(control, busy, stages[3]);
    }
    if (failure || stop) {
        return failure ? std::optional(flow::text::preview_failed(*failure)) : std::nullopt;
    }
    // From here on the pair is no longer the one the stamp names; the renames and the stamp are
    // finished whatever a stop says, as the program's quitting waits for them.
    failure = remove_stamp(folder_path);
    if (!failure) {
        failure = video.cache();
    }
    if (!failure) {
        enter(control, busy, stages[4]);
        failure = audio.cache();
    }
    if (!failure) {
        const auto video_file = entry_identity(video.target());
        const auto audio_file = entry_identity(audio.target());
        if (!video_file || !audio_file) {
            failure = outcomes::failure(outcomes::kind::cannot_write, !video_file ? video.target() : audio.target(),
                                        std::make_error_code(std::errc::no_such_file_or_directory));
        } else {
            failure = write_stamp(folder_path, {identity, video_range, audio_range, *video_file, *audio_file});
        }
    }
    if (failure) {
        return flow::text::preview_failed(*failure);
    }
    return std::nullopt;
}

// True when the stamp names this file and these ranges, and the cache files are still the ones it was
// written with.
bool cache_is_current(const QString& folder, const file_identity& identity, const dpg::DPG_HEADER& header)
{
    const auto record = read_stamp(folder.toStdString());
    return record && record->dpg == identity &&
           record->video == stream_range{header.VideoStreamOffset, header.VideoStreamSize} &&
           record->audio == stream_range{header.AudioStreamOffset, header.AudioStreamSize} &&
           entry_identity(cache_file_path(folder, video_cache_name).toStdString()) == record->video_file &&
           entry_identity(cache_file_path(folder, audio_cache_name).toStdString()) == record->audio_file;
}

} // namespace

void start_detached(const player_command& command)
{
    QProcess player;
    player.setProgram(command.program);
    player.setArguments(command.arguments);
#ifdef Q_OS_WIN
    // The process gets the exact command-line text and starts minimized and activated.
    std::wstring text = command.windows_text.toStdWString();
    player.setCreateProcessArgumentsModifier([&text](QProcess::CreateProcessArguments* process) {
        process->arguments = text.data();
        process->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        process->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    static_cast<void>(player.startDetached());
}

void Mplayer_Play(const std::string& path, flow::mod_dpg& module, progress_view& busy,
                  const player_environment& environment, std::shared_ptr<std::atomic<bool>> stop_request,
                  std::function<void()> ended)
{
    const auto stop = stop_request ? std::move(stop_request) : std::make_shared<std::atomic<bool>>(false);
    auto& dialogs = module.dialogs();
    const auto report = [&module](const std::string& prompt, std::string_view title) {
        module.CurrentDpg.PreviewCached = 0;
        static_cast<void>(
            module.dialogs().message_box(prompt, std::string(title), flow::buttons::ok, flow::icon::none));
    };
    const auto give_up = [&](const std::string& prompt, std::string_view title) {
        report(prompt, title);
        if (ended) {
            ended();
        }
    };
    const auto give_up_io = [&](const outcomes::outcome& error) {
        give_up(flow::text::preview_failed(error), flow::text::io_error_title);
    };

    const auto player = find_player(environment.program_directory);
    if (player.program.isEmpty()) {
        return give_up(flow::text::no_player(environment.program_directory.toStdString(),
                                             qEnvironmentVariable("PATH").toStdString()),
                       flow::text::no_player_title);
    }
    QString folder;
    if (auto failure = choose_cache_folder(environment.program_directory, folder)) {
        return give_up_io(*failure);
    }
    auto source = std::make_shared<io::input_file>();
    if (auto failure = source->open(path)) {
        return give_up_io(*failure);
    }
    const file_identity identity = source->identity();
    if (!io::is_opened_file(identity, module.opened_identity())) {
        return give_up_io(outcomes::failure(outcomes::kind::changed_on_disk, path));
    }

    // The windows are served while the worker copies; the main window takes no input meanwhile.
    auto hold =
        dialogs.hold_main_window({flow::job_target::file(path), flow::job_target::folder(folder.toStdString())});
    if (!hold) {
        return give_up_io(flow::text::in_use(path));
    }
    struct preview_state {
        cache_lock lock;
        std::optional<std::string> failure;
    };
    auto state = std::make_shared<preview_state>();
    busy.set_close_action([stop] { *stop = true; });
    flow::job rebuild;
    rebuild.progress_dialog = false;
    rebuild.cancel = stop;
    rebuild.hold = std::move(*hold);
    rebuild.work = [state, source, identity, header = module.DpgHeader, folder, environment, stop, &busy,
                    maybe_current = module.CurrentDpg.PreviewCached == -1](flow::job_control& control) {
        if (auto failure = state->lock.acquire(folder.toStdString(), *stop)) {
            state->failure = flow::text::preview_failed(*failure);
        } else if (state->lock.held() && !*stop && !(maybe_current && cache_is_current(folder, identity, header))) {
            state->failure = rebuild_cache(*source, identity, header, busy, folder, environment, *stop, control);
        }
        source->close();
    };
    rebuild.then = [state, folder, environment, stop, player, &module, &busy, report, ended](flow::job_end) {
        busy.set_close_action({});
        busy.hide();
        const auto end = [&] {
            if (ended) {
                ended();
            }
        };
        if (state->failure) {
            // Another window may rebuild while this message waits for the user.
            state->lock.release();
            report(*state->failure, flow::text::io_error_title);
            return end();
        }
        if (!state->lock.held() || *stop) {
            return end();
        }
        const auto command =
            player_command_for(player, folder, Get_ShortPathName(environment.program_directory), module.DpgHeader.Fps);
        module.CurrentDpg.PreviewCached = -1;
        // The lock is held until the player is started on the pair, so that no other window replaces it
        // in between.
        environment.launch(command);
        state->lock.release();
        end();
    };
    dialogs.run_with_progress(std::move(rebuild));
}

} // namespace preview
