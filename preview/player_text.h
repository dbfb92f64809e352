#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The parts of the preview's platform layer that need no Qt: the names of the cache files, the
// Windows command line as one text and the short form of a Windows path. Texts are UTF-8 except where
// the system call wants UTF-16.
namespace player_text {

inline constexpr std::string_view cache_folder{"Cache"};
inline constexpr std::string_view video_cache_name{"cache.m1v"};
inline constexpr std::string_view audio_cache_name{"cache.m2a"};

// Frames per second after "-fps". Always with a point, whatever the user's regional settings: the
// player's options are not localised.
std::string fps_text(std::int16_t fps);

// mplayer's options: the audio file, the frame rate, and the fixed ones after it (separated by single
// blanks).
inline constexpr std::string_view audiofile_option{"-audiofile"};
inline constexpr std::string_view fps_option{"-fps"};
inline constexpr std::string_view player_options{
    "-mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3"};
// The decoder choice among the fixed options, kept in the Windows command line only: elsewhere it makes
// mplayer decode with libmpeg2, which decodes P pictures wrongly, where its default decoder gives the
// pictures exactly.
inline constexpr std::string_view windows_decoder_option{"-vc"};

// The Windows command line as one text: the player, the two quoted cache files and the options.
// `directory_piece` is the short form of the program's folder.
std::string windows_command_line(std::string_view directory_piece, std::int16_t fps);

// The longest short form the command line takes, in UTF-16 units.
inline constexpr std::size_t short_path_capacity = 164;

// The short (8.3) form of an existing path on Windows, or the path itself where there is none: on
// other systems, and on Windows when the system fails or the short form does not fit
// short_path_capacity, so that the command line still names a real folder.
std::wstring Get_ShortPathName(const std::wstring& path);

} // namespace player_text
