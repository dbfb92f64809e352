/*
 * Turns the chosen player, the cache files and the frame rate into a call: a list of arguments on
 * every platform and, on Windows, also one command-line text. Both forms draw on the same option
 * constants, so a changed option reaches both.
 */
#include "command_line.h"

#include "platform.h"

#include "dpg/text_forms.h"

namespace preview {
namespace {

// The outer spaces separate the words in the Windows text; the argument list trims them off.
constexpr QLatin1String audiofile_option{" -audiofile "};
constexpr QLatin1String fps_option{" -fps "};
constexpr QLatin1String player_options{
    " -mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3"};

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString fps_text(std::int16_t fps)
{
    return QString::fromStdString(dpg::real_text(dpg::dpg_frames_per_second(fps), '.'));
}

// Only the cache files are quoted, not the program's path, so directory_piece should hold no
// spaces. It also comes without a closing backslash, as one is added here.
QString windows_command_line(const QString& directory_piece, std::int16_t fps)
{
    const auto cache_file = [&](QLatin1String name) { return directory_piece + QLatin1String("\\cache\\") + name; };
    return directory_piece + QLatin1String("\\mplayer.exe") + QLatin1Char(' ') + quoted(cache_file(video_cache_name)) +
           audiofile_option + quoted(cache_file(audio_cache_name)) + fps_option + fps_text(fps) + player_options;
}

player_command player_command_for(const player_choice& player, const QString& cache_folder,
                                  const QString& directory_piece, std::int16_t fps)
{
    const auto video = cache_file_path(cache_folder, video_cache_name);
    const auto audio = cache_file_path(cache_folder, audio_cache_name);
    QStringList arguments{video};
    if (player.kind == player_kind::mpv) {
        // mpv's spelling of the same wishes; its own synchronisation and decoder choice need no option.
        arguments += QStringList{QLatin1String("--audio-file=") + audio,
                                 QLatin1String("--fps=") + fps_text(fps),
                                 QStringLiteral("--quiet"),
                                 QStringLiteral("--osd-level=0"),
                                 QStringLiteral("--monitoraspect=4:3"),
                                 QStringLiteral("--af=lavfi=[volume=-4dB]")};
    } else {
        // Each path is an item of its own, so spaces in it need no quotes.
        arguments +=
            QStringList{QString(audiofile_option.trimmed()), audio, QString(fps_option.trimmed()), fps_text(fps)};
        // Splitting gives "-mc", "0", "-quiet" and so on, which works only while no option value
        // contains a space. The leading space would otherwise yield an empty argument.
        arguments += QString(player_options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    player_command command{player.program, arguments, {}};
#ifdef Q_OS_WIN
    command.windows_text = windows_command_line(directory_piece, fps);
#else
    (void)directory_piece;
#endif
    return command;
}

} // namespace preview
