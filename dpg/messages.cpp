#include "messages.h"

#include "extract.h"
#include "text_forms.h"

namespace dpg::text {

std::string describe(const io_error& error)
{
    return "The file\r\n" + error.path + "\r\n" + error.action + ":\r\n" + error.reason.message() + ".";
}

std::string stream_out_of_range(std::string_view stream, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                                const std::string& path)
{
    return "The " + std::string(stream) + " at offset " + integer_text(offset) + " with a size of " +
           integer_text(size) + " bytes does not lie within the file\r\n" + path + "\r\nof " + integer_text(file_size) +
           " bytes." + std::string(nothing_written);
}

std::string source_as_output(const std::string& path)
{
    return "The chosen file\r\n" + path + "\r\nis the opened DPG file itself, which is never overwritten." +
           std::string(nothing_written);
}

std::string progress_label(std::string_view what, std::int64_t done, std::int64_t total)
{
    return std::string(what) + "\r\n" + integer_text(done) + " of " + integer_text(total) + " bytes";
}

std::string output_exists(const std::string& path)
{
    return "The file\r\n" + path + "\r\nalready exists and was kept as it is.";
}

std::string changed_on_disk(const std::string& path)
{
    return "The file\r\n" + path +
           "\r\nhas changed on disk since it was opened. Open it again to work with it as it is now.";
}

std::string describe(const extract_error& error, std::string_view what)
{
    switch (error.kind) {
    case extract_failure::out_of_range:
        return stream_out_of_range(what, error.range.offset, error.range.size, error.file_size, error.path);
    case extract_failure::source_as_output: return source_as_output(error.path);
    case extract_failure::output_exists: return output_exists(error.path);
    case extract_failure::changed_on_disk: return changed_on_disk(error.path) + std::string(nothing_written);
    case extract_failure::cancelled: return {};
    case extract_failure::io: break;
    }
    return (error.io ? describe(*error.io) : error.path) + std::string(nothing_written);
}

std::string too_short_to_patch(const std::string& path)
{
    return "The file\r\n" + path + "\r\nis too short to hold the frame rate of a video stream header." +
           std::string(patch_not_applied);
}

std::string preview_failed(const io_error& error)
{
    return describe(error) + std::string(player_not_started);
}

std::string cache_is_opened_file(const std::string& path)
{
    return "The cache file\r\n" + path + "\r\nis the opened DPG file itself, which is never overwritten." +
           std::string(player_not_started);
}

std::string no_player(const std::string& program_folder, const std::string& path_variable)
{
#ifdef _WIN32
    (void)path_variable;
    return "No player for the preview was found. Looked for \"mplayer.exe\" in the program's folder\r\n" +
           program_folder + "\r\n\r\nPut mplayer.exe there to preview.";
#else
    return "No player for the preview was found. Looked for \"mplayer\" in the program's folder\r\n" + program_folder +
           "\r\nthen for \"mplayer\" and \"mpv\" in the folders of the PATH:\r\n" + path_variable +
           "\r\n\r\nInstall mplayer or mpv to preview.";
#endif
}

} // namespace dpg::text
