#include "mplayer_play.h"

#include "dpg/file_io.h"
#include "dpg/messages.h"

#include <QProcess>

#include <array>
#include <filesystem>
#include <string_view>

#ifdef Q_OS_WIN
#include <windows.h>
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
    {dpg::text::busy_reading_header, 10, false},
    {dpg::text::busy_demuxing_video, 25, true},
    {dpg::text::busy_demuxing_audio, 50, false},
    {dpg::text::busy_caching_video, 75, false},
    {dpg::text::busy_caching_audio, 85, false},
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

// One stream on its way into its cache file. It is copied into a temporary file beside the cache file
// while "Demuxing", and takes the cache file's place while "Caching", so that memory stays bounded
// whatever the stream's size.
class cache_copy {
public:
    explicit cache_copy(std::string target) : target_(std::move(target)) {}

    // Bytes the DPG file lacks become zeros: the cache file always has the stream's full size. A
    // negative size gives an empty cache file.
    void demux(const std::string& dpg_path, dpg::input_file& source, std::int32_t offset, std::int32_t size)
    {
        // A DPG file that lies in the cache folder under a cache file's name is never replaced.
        skipped_ = dpg::same_file(target_, dpg_path);
        if (skipped_) {
            return;
        }
        // Only the bytes the DPG file really has in the range: nothing is invented past its end.
        const std::int64_t start = offset < 0 ? source.size() : std::min<std::int64_t>(offset, source.size());
        const std::int64_t count = size < 0 ? 0 : std::min<std::int64_t>(size, source.size() - start);
        complete_ = !file_.create(target_) && !dpg::copy_range(source, start, count, file_);
        if (!complete_) {
            file_.abandon();
        }
    }

    void cache()
    {
        if (skipped_) {
            return;
        }
        if (complete_) {
            const auto failure = file_.commit();
            if (!failure) {
                return;
            }
        }
        // A stream that could not be copied leaves an empty cache file rather than another file's
        // stream. A file the system will not let go (a player still holding it) stays as it was.
        std::error_code ignored;
        std::filesystem::remove(dpg::to_fs_path(target_), ignored);
        dpg::replacement_file empty;
        if (!empty.create(target_)) {
            static_cast<void>(empty.commit());
        }
    }

private:
    std::string target_;
    dpg::replacement_file file_;
    bool complete_ = false;
    bool skipped_ = false;
};

void rebuild_cache(const std::string& dpg_path, dpg::input_file& source, const dpg::DPG_HEADER& header,
                   progress_view& busy, const QString& directory)
{
    cache_copy video(cache_file_path(directory, video_cache_name).toStdString());
    cache_copy audio(cache_file_path(directory, audio_cache_name).toStdString());

    busy.show();
    enter(busy, stages[0]);
    enter(busy, stages[1]);
    video.demux(dpg_path, source, header.VideoStreamOffset, header.VideoStreamSize);
    enter(busy, stages[2]);
    audio.demux(dpg_path, source, header.AudioStreamOffset, header.AudioStreamSize);
    enter(busy, stages[3]);
    video.cache();
    enter(busy, stages[4]);
    audio.cache();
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

void Mplayer_Play(const std::string& path, dpg::mod_dpg& module, progress_view& busy,
                  const player_environment& environment)
{
    // A file that cannot be opened is copied as zeros.
    dpg::input_file source;
    static_cast<void>(source.open(path));
    if (module.CurrentDpg.PreviewCached != -1) {
        rebuild_cache(path, source, module.DpgHeader, busy, environment.program_directory);
    }
    busy.hide();
    module.dialogs().set_main_window_enabled(true);
    source.close();
    const auto command = player_command_for(Get_ShortPathName(environment.program_directory), module.DpgHeader.Fps);
    module.CurrentDpg.PreviewCached = -1;
    environment.launch(command);
}

} // namespace preview
