/*
 * Builds the window's texts that depend on values known only at run time, such as paths, byte
 * counts and findings. The functions keep no state and show nothing themselves. Line breaks are
 * written as CR LF on each platform.
 */
#include "window_texts.h"

#include "dialog_texts.h"

#include "dpg/text_forms.h"
#include "outcomes/outcome.h"
#include "streams/check.h"

namespace flow::text {

std::string preview_failed(const outcomes::outcome& error)
{
    return message(outcomes::with_kept(error, outcomes::kept::player_not_started));
}

// `path_variable` is shown only outside Windows, where the PATH is named as a place searched.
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

// Returns an outcome and not a text, so a caller can pass it on like any other failure.
outcomes::outcome in_use(const std::string& path)
{
    return outcomes::with_kept(outcomes::failure(outcomes::kind::in_use, path), outcomes::kept::nothing_written);
}

// "Remux" with 5 of 20 gives "Remux" and, on a second line, "5 of 20 bytes".
std::string progress_label(std::string_view what, std::int64_t done, std::int64_t total)
{
    return std::string(what) + "\r\n" + dpg::integer_text(done) + " of " + dpg::integer_text(total) + " bytes";
}

std::string check_summary(const std::vector<streams::finding>& findings)
{
    std::int64_t counts[3] = {0, 0, 0};
    for (const auto& f : findings) {
        // The level is the index, so its values must stay 0 for errors, 1 for warnings and 2 for
        // notes, and a new level needs its own slot. Levels 0, 2, 2 leave the counts at 1, 0, 2.
        ++counts[static_cast<int>(f.level)];
    }
    return dpg::count_text(counts[0], "error", "errors") + ", " + dpg::count_text(counts[1], "warning", "warnings") +
           ", " + dpg::count_text(counts[2], "note", "notes");
}

} // namespace flow::text
