#include "messages.h"

#include "extract.h"
#include "text_forms.h"

namespace dpg::text {

namespace {

constexpr std::string_view paragraph_break = "\r\n\r\n";

bool is_window(text_form form)
{
    return form == text_form::window;
}

} // namespace

std::string about_file(text_form form, const std::string& path, std::string_view happened, std::string_view lead)
{
    if (is_window(form)) {
        return std::string(lead) + "\r\n" + path + "\r\n" + std::string(happened) + ".";
    }
    return path + ": " + std::string(happened);
}

std::string with_kept(text_form form, std::string message, std::string_view kept)
{
    if (is_window(form) || kept.empty()) {
        return message + std::string(kept);
    }
    if (kept.starts_with(paragraph_break)) {
        kept.remove_prefix(paragraph_break.size());
    }
    if (kept.ends_with('.')) {
        kept.remove_suffix(1);
    }
    std::string words(kept);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return message + "; " + words;
}

std::string describe(const io::io_error& error, text_form form)
{
    if (!error.reason) {
        return about_file(form, error.path, error.action);
    }
    return about_file(form, error.path, error.action + (is_window(form) ? ":\r\n" : ": ") + error.reason.message());
}

std::string stream_out_of_range(std::string_view stream, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                                const std::string& path, text_form form)
{
    const auto range = "The " + std::string(stream) + " at offset " + integer_text(offset) + " with a size of " +
                       integer_text(size) + " bytes";
    if (is_window(form)) {
        return range + " does not lie within the file\r\n" + path + "\r\nof " + integer_text(file_size) + " bytes." +
               std::string(nothing_written);
    }
    return with_kept(form,
                     path + ": the " + range.substr(4) + " does not lie within the file of " + integer_text(file_size) +
                         " bytes",
                     nothing_written);
}

std::string source_as_output(const std::string& path, text_form form)
{
    return with_kept(
        form, about_file(form, path, "is the opened DPG file itself, which is never overwritten", "The chosen file"),
        nothing_written);
}

std::string progress_label(std::string_view what, std::int64_t done, std::int64_t total)
{
    return std::string(what) + "\r\n" + integer_text(done) + " of " + integer_text(total) + " bytes";
}

std::string output_exists(const std::string& path, text_form form)
{
    return about_file(form, path, io::text::kept_as_it_is);
}

std::string changed_on_disk(const std::string& path, text_form form)
{
    return about_file(form, path,
                      is_window(form)
                          ? "has changed on disk since it was opened. Open it again to work with it as it is now"
                          : "has changed on disk since it was opened");
}

std::string describe(const extract_error& error, std::string_view what, text_form form)
{
    switch (error.kind) {
    case extract_failure::out_of_range:
        return stream_out_of_range(what, error.range.offset, error.range.size, error.file_size, error.path, form);
    case extract_failure::source_as_output: return source_as_output(error.path, form);
    case extract_failure::output_exists: return output_exists(error.path, form);
    case extract_failure::changed_on_disk: return with_kept(form, changed_on_disk(error.path, form), nothing_written);
    case extract_failure::cancelled: return {};
    case extract_failure::io: break;
    }
    return with_kept(form, error.io ? describe(*error.io, form) : error.path, nothing_written);
}

std::string too_short_to_patch(const std::string& path, text_form form)
{
    return with_kept(form, about_file(form, path, "is too short to hold the frame rate of a video stream header"),
                     patch_not_applied);
}

std::string preview_failed(const io::io_error& error)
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
