#pragma once

#include <QLatin1String>
#include <QString>

#include "io/io_error.h"
#include "player_text.h"

// What the preview needs of the operating system: the program's folder, short path names and the
// place of the player.
namespace preview {

// The cache files live in the folder "Cache" of the program's folder where there is one, else in a
// folder of the user's own.
inline constexpr QLatin1String cache_folder{player_text::cache_folder.data(),
                                            static_cast<qsizetype>(player_text::cache_folder.size())};
inline constexpr QLatin1String video_cache_name{player_text::video_cache_name.data(),
                                                static_cast<qsizetype>(player_text::video_cache_name.size())};
inline constexpr QLatin1String audio_cache_name{player_text::audio_cache_name.data(),
                                                static_cast<qsizetype>(player_text::audio_cache_name.size())};

// The folder of the running executable, with native separators and without a trailing one.
QString program_directory();

// player_text::Get_ShortPathName of the path with native separators (on Windows a path the system
// cannot shorten comes back with backslashes).
QString Get_ShortPathName(const QString& path);

// Path of a cache file in the cache folder `folder`.
QString cache_file_path(const QString& folder, QLatin1String name);

// The folder of the cache files: "Cache" in the program's folder when it exists; otherwise, except on
// Windows, the per-user folder (see per_user_cache_folder), which is created with mode 0700 when
// missing. Fails when there is none or it cannot be created.
io::io_status choose_cache_folder(const QString& program_directory, QString& folder);

enum class player_kind { mplayer, mpv };

struct player_choice {
    QString program; // empty when none was found
    player_kind kind = player_kind::mplayer;
};

// The player: "mplayer.exe" in the program's folder on Windows. Elsewhere an executable "mplayer" in
// the program's folder, else "mplayer" on the PATH, else "mpv" on the PATH.
player_choice find_player(const QString& directory);

} // namespace preview
