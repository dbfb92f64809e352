/*
 * Boils a check report down to one line of text and a flag that says whether a rebuild mends the
 * file. The entry point settles the flag first, then tries its cases from worst to mildest and
 * returns at the first that applies, so later cases may rely on the earlier ones having failed.
 * Wording comes from a table of codes where it has an entry, and otherwise from the finding's own
 * message, trimmed to follow a colon. Nothing is kept between calls, and the helpers hand out
 * pointers into the report, which must outlive them.
 */
#include "check_verdict.h"

#include "dpg/text_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace flow {
namespace {

using streams::finding;
using streams::severity;

// Reads a number stored either way: a double is cut towards zero, so 2.9 gives 2. A finding
// without that number gives nullopt, and the callers choose their own default.
std::optional<std::int64_t> whole_number(const finding& f, std::string_view name)
{
    const auto* number = f.number(name);
    if (number == nullptr) {
        return std::nullopt;
    }
    if (const auto* value = std::get_if<std::int64_t>(&number->value)) {
        return *value;
    }
    return static_cast<std::int64_t>(std::get<double>(number->value));
}

std::optional<double> real_number(const finding& f, std::string_view name)
{
    const auto* number = f.number(name);
    if (number == nullptr) {
        return std::nullopt;
    }
    if (const auto* value = std::get_if<double>(&number->value)) {
        return *value;
    }
    return static_cast<double>(std::get<std::int64_t>(number->value));
}

// A finding's sentence as the end of the verdict's line.
std::string sentence(const finding& f)
{
    auto text = f.message;
    if (text.ends_with('.')) {
        text.pop_back();
    }
    // Just the article is lowered, since the text follows a colon; another first word may be a
    // name and keeps its capital.
    if (text.starts_with("The ")) {
        text.front() = 't';
    }
    return text;
}

std::string count(std::int64_t value, const char* one, const char* many)
{
    return dpg::grouped_integer_text(value) + " " + (value == 1 ? one : many);
}

// A finding that carries no count stands for one entry. words_for uses the same default of 1 when
// it picks the verb, so noun and verb agree: "1 GOP list entry points", "3 GOP list entries
// point".
std::string entries(const finding& f)
{
    return count(whole_number(f, "entries_affected").value_or(1), "GOP list entry", "GOP list entries");
}

// The verdict's words for a finding, by its code; nullopt for a code without words of its own.
std::optional<std::string> words_for(const finding& f)
{
    const auto& code = f.code;
    if (code == "gop-list-missing-intra") {
        const auto gap = real_number(f, "longest_gap_seconds");
        const auto missing = whole_number(f, "intra_pictures").value_or(0);
        const auto misses = "the GOP list misses " + count(missing, "I picture", "I pictures");
        // The gap is rounded to a tenth of a second: 2.34 becomes 23.4, then 23, then 2.3.
        return gap ? "Seeking lands up to " + dpg::real_text(std::round(*gap * 10.0) / 10.0, '.') +
                         " s early: " + misses
                   : "Seeking lands early: " + misses;
    }
    if (code == "gop-list-empty") {
        return std::string("It cannot seek: its GOP list names no picture");
    }
    if (code == "gop-list-offset-outside-video" || code == "gop-list-entry-offset") {
        return "Seeking goes astray: " + entries(f) +
               (whole_number(f, "entries_affected").value_or(1) == 1 ? " points" : " point") +
               " where no I picture begins";
    }
    if (code == "gop-list-entry-frame") {
        return "After seeking, the sound is off the picture: " + entries(f) +
               (whole_number(f, "entries_affected").value_or(1) == 1 ? " names" : " name") + " the wrong frame";
    }
    // Catches the remaining codes of this family, such as gop-list-size, so it has to stay below
    // the exact gop-list codes or their own words would never be reached.
    if (code.starts_with("gop-list")) {
        return "Seeking may go astray: " + sentence(f);
    }
    if (code == "video-frames-vs-header") {
        return "The header counts " + count(whole_number(f, "frames_total").value_or(0), "picture", "pictures") +
               "; the video holds " + dpg::grouped_integer_text(whole_number(f, "pictures").value_or(0));
    }
    if (code == "audio-sample-rate-vs-header" || code == "audio-channels-vs-header") {
        return "The header misnames the sound: " + sentence(f);
    }
    if (code.starts_with("console-")) {
        return "The console may not play it as it is: " + sentence(f);
    }
    if (code == "audio-video-drift") {
        return "Sound and picture drift apart: " + sentence(f);
    }
    return std::nullopt;
}

// The findings the verdict looks at first, most telling first; then any other warning.
constexpr std::array<std::string_view, 11> warning_order{
    "gop-list-missing-intra", "gop-list-empty",         "gop-list-not-sorted",         "gop-list-entry-frame",
    "gop-list-size",          "video-frames-vs-header", "audio-sample-rate-vs-header", "audio-channels-vs-header",
    "audio-video-drift",      "console-frame-rate",     "console-video-size"};

// Returns the first match in the report's order, as a pointer into the vector passed in, or null
// when none matches.
const finding* first_of(const std::vector<finding>& findings, const std::function<bool(const finding&)>& test)
{
    const auto found = std::find_if(findings.begin(), findings.end(), test);
    return found == findings.end() ? nullptr : &*found;
}

const streams::stream_segment* cut_stream(const streams::check_report& report)
{
    for (const auto& segment : report.segments) {
        if ((segment.name == "audio" || segment.name == "video") && segment.offset >= 0 && segment.past_end > 0) {
            return &segment;
        }
    }
    return nullptr;
}

} // namespace

std::string sizes_text(std::int64_t part, std::int64_t whole)
{
    // The larger size picks the unit for both. With whole at 3,135,242 bytes, at least 1,048,576,
    // the unit is MB: it shows as 2.99, and a part of 1,572,864 as 1.5.
    constexpr std::array<const char*, 4> units{"KB", "MB", "GB", "TB"};
    const auto shown = [](double value) {
        const double rounded = std::round(value * 100.0) / 100.0;
        return dpg::real_text(rounded, '.');
    };
    double scale = 1024.0;
    std::size_t unit = 0;
    while (unit + 1 < units.size() && static_cast<double>(whole) >= scale * 1024.0) {
        scale *= 1024.0;
        ++unit;
    }
    const auto part_text = shown(static_cast<double>(part) / scale);
    const auto whole_text = shown(static_cast<double>(whole) / scale);
    // A whole under 1024 bytes would be a fraction of a KB. Sizes that round alike would hide the
    // difference: 3,145,000 and 3,145,728 bytes both come to 3 MB, so they are written out in
    // bytes.
    if (whole < 1024 || part_text == whole_text) {
        return dpg::grouped_integer_text(part) + " of " + dpg::grouped_integer_text(whole) + " bytes";
    }
    return part_text + " of " + whole_text + " " + units[unit];
}

check_verdict verdict_of(const streams::check_report& report)
{
    const auto& findings = report.findings;
    check_verdict verdict;
    const auto* unmended_error =
        first_of(findings, [](const finding& f) { return f.level == severity::error && !f.mended_by_rebuild; });
    // Findings of level info do not count here, so a report holding nothing worse leaves the flag
    // false.
    const bool anything_mended = first_of(findings, [](const finding& f) {
                                     return f.level != severity::info && f.mended_by_rebuild;
                                 }) != nullptr;
    verdict.rebuild_mends = unmended_error == nullptr && anything_mended;

    if (const auto* unreadable = first_of(findings, [](const finding& f) {
            return f.code == "file-unreadable" || f.code == "file-changed-on-disk";
        })) {
        verdict.text = unreadable->message;
        // Takes back the flag set above, which other findings in the same report may have turned
        // on.
        verdict.rebuild_mends = false;
        return verdict;
    }
    if (cut_stream(report) != nullptr) {
        // The full size is the furthest end of a segment: one at offset 1,000,000 with 2,135,242
        // bytes needs 3,135,242. Starting from the file's own size keeps the whole from falling
        // below the part.
        std::int64_t whole = report.file_size;
        for (const auto& segment : report.segments) {
            if (segment.offset >= 0 && segment.size > 0) {
                whole = std::max(whole, segment.offset + segment.size);
            }
        }
        const auto* video = first_of(findings, [](const finding& f) { return f.code == "video-stream"; });
        const bool pictures = video != nullptr && whole_number(*video, "pictures").value_or(0) > 0;
        verdict.text = std::string(pictures ? "This copy is cut: " : "This copy is cut before its first picture: ") +
                       sizes_text(report.file_size, whole) + " are in the file";
        // Without a picture in the file the flag is withdrawn, even if each error is marked as
        // mended. A missing video-stream finding, or one without its count, is taken as no
        // pictures.
        verdict.rebuild_mends = verdict.rebuild_mends && pictures;
        return verdict;
    }
    if (unmended_error != nullptr) {
        verdict.text = "It does not play as it is: " + sentence(*unmended_error);
        return verdict;
    }
    // An error found here is one that a rebuild mends, because the others returned above.
    if (const auto* error = first_of(findings, [](const finding& f) { return f.level == severity::error; })) {
        verdict.text = words_for(*error).value_or("It needs a rebuild: " + sentence(*error));
        return verdict;
    }
    // The outer loop runs over the codes, so their order decides and not the order of the findings
    // in the report.
    for (const auto code : warning_order) {
        if (const auto* warning =
                first_of(findings, [&](const finding& f) { return f.level == severity::warning && f.code == code; })) {
            // Dereferenced without a test: each code in warning_order must get words from
            // words_for, by its exact code or by a prefix. Keep that true when adding a code to
            // the list.
            verdict.text = *words_for(*warning);
            return verdict;
        }
    }
    if (const auto* warning = first_of(findings, [](const finding& f) { return f.level == severity::warning; })) {
        verdict.text = words_for(*warning).value_or("It plays, with a warning: " + sentence(*warning));
        return verdict;
    }
    // Reached when the report holds no error and no warning; findings of level info do not change
    // the verdict.
    verdict.text = "Plays as it is";
    return verdict;
}

} // namespace flow
