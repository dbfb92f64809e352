/*
 * Builds the messages about a file in one of two layouts: several lines ending in a full stop for
 * a message box, or a single line for a terminal. about_file lays out the path and what happened,
 * and with_kept then appends what was kept. The functions further down supply the wording and pass
 * the form through, while open_failure_line has only the one-line form.
 */
#include "messages.h"

#include "dpg_file.h"
#include "text_forms.h"

#include "outcomes/words.h"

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
    // The full stop is added here, so callers pass `happened` without one.
    if (is_window(form)) {
        return std::string(lead) + "\r\n" + path + "\r\n" + std::string(happened) + ".";
    }
    return path + ": " + std::string(happened);
}

std::string with_kept(text_form form, std::string message, std::string_view kept)
{
    // An empty `kept` returns here, so no "; " is left dangling on one line.
    if (is_window(form) || kept.empty()) {
        return message + std::string(kept);
    }
    // For the line form, "\r\n\r\nNothing was written." loses its break, then its full stop, then
    // its capital, giving "; nothing was written".
    if (kept.starts_with(paragraph_break)) {
        kept.remove_prefix(paragraph_break.size());
    }
    if (kept.ends_with('.')) {
        kept.remove_suffix(1);
    }
    std::string words(kept);
    // Stripping may have left nothing, so the first character is read only after the empty check.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return message + "; " + words;
}

std::string open_failure_line(const std::string& path, const open_result& opened)
{
    switch (opened.failure) {
    // Without an io_error to describe, the line is the bare path.
    case open_failure::cannot_open: return opened.io ? outcomes::line(*opened.io) : path;
    case open_failure::not_dpg:
        // The window's words for it, without the blank before them and the full stop after them.
        return path + ": is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header";
    case open_failure::short_header: break;
    }
    // The size depends on the version character already read into the header.
    return path + ": ends inside its DPG header of " +
           integer_text(static_cast<std::int64_t>(dpg_header_size(opened.header.Version))) + " bytes";
}

std::string source_as_output(const std::string& path, text_form form)
{
    return with_kept(
        form, about_file(form, path, "is the opened DPG file itself, which is never overwritten", "The chosen file"),
        nothing_written);
}

std::string output_exists(const std::string& path, text_form form)
{
    return about_file(form, path, outcomes::happened(outcomes::failure(outcomes::kind::existing_kept, path)));
}

std::string changed_on_disk(const std::string& path, text_form form)
{
    return about_file(form, path,
                      is_window(form)
                          ? "has changed on disk since it was opened. Open it again to work with it as it is now"
                          : "has changed on disk since it was opened");
}

} // namespace dpg::text
