#include "player_text.h"

#include "dpg/text_forms.h"

#ifdef _WIN32
#include <array>
#include <windows.h>
#endif

namespace player_text {

std::string fps_text(std::int16_t fps)
{
    return dpg::real_text(dpg::dpg_frames_per_second(fps), '.');
}

std::string windows_command_line(std::string_view directory_piece, std::int16_t fps)
{
    const std::string directory(directory_piece);
    const auto quoted_cache_file = [&](std::string_view name) {
        return "\"" + directory + "\\cache\\" + std::string(name) + "\"";
    };
    std::string line = directory + "\\mplayer.exe " + quoted_cache_file(video_cache_name);
    line.append(" ").append(audiofile_option).append(" ").append(quoted_cache_file(audio_cache_name));
    line.append(" ").append(fps_option).append(" ").append(fps_text(fps));
    line.append(" ").append(player_options);
    return line;
}

std::wstring Get_ShortPathName(const std::wstring& path)
{
#ifdef _WIN32
    std::array<wchar_t, short_path_capacity + 1> buffer{};
    // The result is the length without the terminating null, or the size needed with it when the
    // buffer is too small, or 0 on failure.
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(short_path_capacity));
    if (length == 0 || length > short_path_capacity) {
        return path;
    }
    return std::wstring(buffer.data(), length);
#else
    return path;
#endif
}

} // namespace player_text
