/*
 * Turns the chosen player, the cache folder and the frame rate into the command that starts the
 * preview. The option texts come from player_text and are converted to Qt strings here; the two
 * players differ only in how the same inputs are spelled.
 */
#include "player_command.h"

#include "platform.h"
#include "player_text.h"

namespace preview {
namespace {

QString latin1(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null.
    return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString fps_text(std::int16_t fps)
{
    return QString::fromStdString(player_text::fps_text(fps));
}

QString windows_command_line(const QString& directory_piece, std::int16_t fps)
{
    return QString::fromStdString(player_text::windows_command_line(directory_piece.toStdString(), fps));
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
        // Option and value are separate list elements, so a blank in the cache folder's name
        // cannot split the path.
        arguments +=
            QStringList{latin1(player_text::audiofile_option), audio, latin1(player_text::fps_option), fps_text(fps)};
        // Splitting at blanks works only as long as no fixed option has a blank inside its value.
        const auto fixed = latin1(player_text::player_options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < fixed.size(); ++i) {
            // Drops two pieces: "-mc 0 -quiet -vc +mpeg12 -af ..." becomes "-mc", "0", "-quiet",
            // "-af" and so on.
            if (fixed[i] == latin1(player_text::windows_decoder_option)) {
                ++i; // and its value
                continue;
            }
            arguments += fixed[i];
        }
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
