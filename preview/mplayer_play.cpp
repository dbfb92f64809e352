#include "mplayer_play.h"

#include "io/file_io.h"
#include "outcomes/outcome.h"

#include "cache_store.h"
#include "flow/window_texts.h"

#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <thread>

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

void enter(progress_view& busy, const stage& next)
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

// Runs `work` on a thread of its own while this thread keeps serving its events: the windows repaint
// and timers fire while a stage copies. When the loop is ended from outside (the program quits), the
// work is told to stop, and waited for, so that nothing outlives the call.
void off_thread(const std::function<void()>& work, std::atomic<bool>& stop)
{
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done) {
        loop.exec();
    }
    if (!done) {
        stop = true;
    }
    worker.join();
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

// The work of the stages, each run off the user-interface thread. A stop is honoured while a stream
// is copied; once both are whole the two quick renames and the stamp are always finished, so a stopped
// rebuild leaves the cache exactly as it was.
std::optional<std::string> rebuild_cache(io::input_file& source, const file_identity& identity,
                                         const dpg::DPG_HEADER& header, progress_view& busy, const QString& folder,
                                         const player_environment& environment, std::atomic<bool>& stop)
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

    io::io_status failure;
    // The copies stop when asked to; once both streams are whole, the renames and the stamp are
    // finished whatever a stop says, as the program's quitting waits for them.
    std::atomic<bool> finish{false};
    const auto step = [&](std::atomic<bool>& until, const std::function<io::io_status()>& work) {
        if (!failure && !stop) {
            off_thread([&] { failure = work(); }, until);
        }
        return !failure && !stop;
    };

    busy.show();
    enter(busy, stages[0]);
    enter(busy, stages[1]);
    if (step(stop, [&] { return video.demux(source, video_range, environment, stop); })) {
        enter(busy, stages[2]);
    }
    if (step(stop, [&] { return audio.demux(source, audio_range, environment, stop); })) {
        enter(busy, stages[3]);
    }
    if (failure || stop) {
        return failure ? std::optional(flow::text::preview_failed(*failure)) : std::nullopt;
    }
    off_thread(
        [&] {
            // From here on the pair is no longer the one the stamp names.
            failure = remove_stamp(folder_path);
            if (!failure) {
                failure = video.cache();
            }
        },
        finish);
    if (!failure) {
        enter(busy, stages[4]);
        off_thread(
            [&] {
                if ((failure = audio.cache())) {
                    return;
                }
                const auto video_file = entry_identity(video.target());
                const auto audio_file = entry_identity(audio.target());
                if (!video_file || !audio_file) {
                    failure =
                        outcomes::failure(outcomes::kind::cannot_write, !video_file ? video.target() : audio.target(),
                                          std::make_error_code(std::errc::no_such_file_or_directory));
                    return;
                }
                failure = write_stamp(folder_path, {identity, video_range, audio_range, *video_file, *audio_file});
            },
            finish);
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
                  const player_environment& environment, std::atomic<bool>* stop_request)
{
    std::atomic<bool> own_stop{false};
    std::atomic<bool>& stop = stop_request != nullptr ? *stop_request : own_stop;
    auto& dialogs = module.dialogs();
    const auto report = [&](const std::string& prompt, std::string_view title) {
        module.CurrentDpg.PreviewCached = 0;
        static_cast<void>(dialogs.message_box(prompt, std::string(title), flow::buttons::ok, flow::icon::none));
    };
    const auto report_io = [&](const outcomes::outcome& error) {
        report(flow::text::preview_failed(error), flow::text::io_error_title);
    };

    const auto player = find_player(environment.program_directory);
    if (player.program.isEmpty()) {
        report(flow::text::no_player(environment.program_directory.toStdString(),
                                     qEnvironmentVariable("PATH").toStdString()),
               flow::text::no_player_title);
        return;
    }
    QString folder;
    if (auto failure = choose_cache_folder(environment.program_directory, folder)) {
        report_io(*failure);
        return;
    }
    io::input_file source;
    if (auto failure = source.open(path)) {
        report_io(*failure);
        return;
    }
    const file_identity identity = source.identity();
    if (!io::is_opened_file(identity, module.opened_identity())) {
        report_io(outcomes::failure(outcomes::kind::changed_on_disk, path));
        return;
    }

    // The windows are served while the worker copies; the main window takes no input meanwhile.
    dialogs.set_main_window_enabled(false);
    cache_lock lock;
    io::io_status lock_failure;
    off_thread([&] { lock_failure = lock.acquire(folder.toStdString(), stop); }, stop);
    std::optional<std::string> failure;
    if (lock_failure) {
        failure = flow::text::preview_failed(*lock_failure);
    } else if (lock.held() && !stop &&
               !(module.CurrentDpg.PreviewCached == -1 && cache_is_current(folder, identity, module.DpgHeader))) {
        busy.set_close_action([&stop] { stop = true; });
        failure = rebuild_cache(source, identity, module.DpgHeader, busy, folder, environment, stop);
        busy.set_close_action({});
    }
    busy.hide();
    dialogs.set_main_window_enabled(true);
    source.close();
    if (failure) {
        // Another window may rebuild while this message waits for the user.
        lock.release();
        report(*failure, flow::text::io_error_title);
        return;
    }
    if (!lock.held() || stop) {
        return;
    }
    const auto command =
        player_command_for(player, folder, Get_ShortPathName(environment.program_directory), module.DpgHeader.Fps);
    module.CurrentDpg.PreviewCached = -1;
    // The lock is held until the player is started on the pair, so that no other window replaces it
    // in between.
    environment.launch(command);
}

} // namespace preview
