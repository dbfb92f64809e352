#pragma once

#include <QString>
#include <QStringList>

#include "platform.h"

#include <cstdint>

namespace preview {

// The player is started as a program with a list of arguments, never through a shell.
struct player_command {
    QString program;
    QStringList arguments;
    QString windows_text; // on Windows the process is started from this one text; empty elsewhere
};

// Frames per second after "-fps". Always with a point, whatever the user's regional settings: the
// player's options are not localised.
QString fps_text(std::int16_t fps);

// The Windows command line as one text: the player, the two quoted cache files and the options.
// `directory_piece` is the short form of the program's folder.
QString windows_command_line(const QString& directory_piece, std::int16_t fps);

// The command for this platform. mplayer gets the pieces after the player split at their blanks, mpv
// the equivalent options; each cache file is one argument whatever characters its folder holds. On
// Windows the command line is the one text above, built from `directory_piece`.
player_command player_command_for(const player_choice& player, const QString& cache_folder,
                                  const QString& directory_piece, std::int16_t fps);

} // namespace preview
