#pragma once

#include <QLatin1String>
#include <QString>

// What the preview needs of the operating system: the program's folder, short path names and the
// place of the player.
namespace preview {

// The player and the cache files live in this folder, which the program never creates.
inline constexpr QLatin1String cache_folder{"Cache"};
inline constexpr QLatin1String video_cache_name{"cache.m1v"};
inline constexpr QLatin1String audio_cache_name{"cache.m2a"};

// The folder of the running executable, with native separators and without a trailing one.
QString program_directory();

// The short (8.3) form of an existing path on Windows, or the path itself where there is none: on
// Linux, and on Windows when the system fails or the short form needs more than 164 characters, so
// that the command line still names a real folder.
QString Get_ShortPathName(const QString& path);

// Path of a cache file for writing, under the "Cache" folder of the program's folder.
QString cache_file_path(const QString& program_directory, QLatin1String name);

// The player: "mplayer.exe" in the program's folder on Windows; on Linux an executable "mplayer" in
// the program's folder if there is one, else the one on the PATH, else the missing one in the
// program's folder, which then fails to start.
QString player_program(const QString& directory);

} // namespace preview
