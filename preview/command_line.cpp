#include "command_line.h"

#include "platform.h"

#include "dpg/text_forms.h"

#include <QDir>

namespace preview {
namespace {

constexpr QLatin1String audiofile_option{" -audiofile "};
constexpr QLatin1String fps_option{" -fps "};
constexpr QLatin1String player_options{
    " -mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3"};

// Windows names are case-insensitive, so the command line there may name the folder "cache"; on
// Linux only "Cache" is the folder the files are written to.
#ifdef Q_OS_WIN
constexpr QLatin1String cache_folder_in_command{"cache"};
#else
constexpr QLatin1String cache_folder_in_command = cache_folder;
#endif

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString fps_text(std::int16_t fps)
{
    return QString::fromStdString(dpg::real_text(dpg::dpg_frames_per_second(fps), '.'));
}

QString windows_command_line(const QString& directory_piece, std::int16_t fps)
{
    const auto cache_file = [&](QLatin1String name) { return directory_piece + QLatin1String("\\cache\\") + name; };
    return directory_piece + QLatin1String("\\mplayer.exe") + QLatin1Char(' ') + quoted(cache_file(video_cache_name)) +
           audiofile_option + quoted(cache_file(audio_cache_name)) + fps_option + fps_text(fps) + player_options;
}

player_command player_command_for(const QString& directory_piece, std::int16_t fps)
{
    const auto cache_file = [&](QLatin1String name) {
        return directory_piece + QDir::separator() + cache_folder_in_command + QDir::separator() + name;
    };
    QStringList arguments{cache_file(video_cache_name), QString(audiofile_option.trimmed()),
                          cache_file(audio_cache_name), QString(fps_option.trimmed()), fps_text(fps)};
    arguments += QString(player_options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    player_command command{player_program(directory_piece), arguments, {}};
#ifdef Q_OS_WIN
    command.windows_text = windows_command_line(directory_piece, fps);
#endif
    return command;
}

} // namespace preview
