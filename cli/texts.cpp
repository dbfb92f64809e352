#include "texts.h"

#include "json.h"

#include "dpg/messages.h"
#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"
#include "outcomes/words.h"

namespace velmux_cli::text {

using dpg::integer_text;

std::string no_video_header_block(const std::string& path)
{
    return path + ": its video stream does not begin with an AVI header block (\"RIFF\" and 160 bytes), so there is no "
                  "header to extract; nothing was written";
}

std::string output_taken(const std::string& source, const std::string& output, const std::string& first_source)
{
    return source + ": its output " + output + " is also that of " + first_source +
           " in this run; nothing was written for this one";
}

std::string output_is_run_input(const std::string& source, const std::string& output)
{
    return source + ": its output " + output +
           " is also an input of this run, and an input is never written; nothing was written for this one";
}

std::string framerate_corrected(const std::string& path, double stream_rate, int dpg_rate)
{
    return "The frame rate of " + path + " was corrected from " + dpg::real_text(stream_rate, '.') + " to " +
           integer_text(dpg_rate) + " FPS.";
}

std::string extraction_failed(const dpg::extract_error& error, std::string_view what)
{
    constexpr auto line = dpg::text::text_form::line;
    const auto kept = [](std::string message) {
        return dpg::text::with_kept(line, std::move(message), dpg::text::nothing_written);
    };
    switch (error.kind) {
    case dpg::extract_failure::out_of_range:
        return kept(error.path + ": the " + std::string(what) + " at offset " + integer_text(error.range.offset) +
                    " with a size of " + integer_text(error.range.size) + " bytes does not lie within the file of " +
                    integer_text(error.file_size) + " bytes");
    case dpg::extract_failure::source_as_output: return dpg::text::source_as_output(error.path, line);
    case dpg::extract_failure::output_exists: return dpg::text::output_exists(error.path, line);
    case dpg::extract_failure::changed_on_disk: return kept(dpg::text::changed_on_disk(error.path, line));
    case dpg::extract_failure::cancelled: return {};
    case dpg::extract_failure::io: break;
    }
    return kept(error.io ? outcomes::line(*error.io) : error.path);
}

std::string remux_unknown_container(const std::string& output)
{
    return dpg::text::with_kept(dpg::text::text_form::line,
                                output + ": ends in neither .mkv nor .mpg, the two kinds of file the remux writes",
                                dpg::text::nothing_written);
}

std::string negative_offset(std::string_view what, std::int64_t offset)
{
    return "The " + std::string(what) + " has a negative offset (" + integer_text(offset) + ").";
}

std::string negative_size(std::string_view what, std::int64_t size)
{
    return "The " + std::string(what) + " has a negative size (" + integer_text(size) + ").";
}

std::string range_past_end(std::string_view what, std::int64_t offset, std::int64_t size, std::int64_t file_size)
{
    return "The " + std::string(what) + " at offset " + integer_text(offset) + " with a size of " + integer_text(size) +
           " bytes ends past the end of the file of " + integer_text(file_size) + " bytes.";
}

std::string header_cut_short(std::int64_t file_size, std::int64_t header_size)
{
    return "The file ends after " + integer_text(file_size) + " bytes, inside its DPG header of " +
           integer_text(header_size) + " bytes.";
}

std::string range_in_header(std::string_view what, std::int64_t offset, std::int64_t header_size)
{
    return "The " + std::string(what) + " at offset " + integer_text(offset) + " begins inside the DPG header of " +
           integer_text(header_size) + " bytes.";
}

std::string ranges_overlap(std::string_view first, std::string_view second)
{
    return "The " + std::string(first) + " and the " + std::string(second) + " share bytes.";
}

namespace {
const std::string nothing_written(dpg::text::nothing_written_line);
}

std::string no_thumbnail(const std::string& path)
{
    return path + ": has no thumbnail (only version 4 files have one)" + nothing_written;
}

std::string thumbnail_tag_missing(const std::string& path, std::int64_t file_size)
{
    return path + ": ends after " + integer_text(file_size) + " bytes, before the tag of its thumbnail at offset " +
           integer_text(static_cast<std::int64_t>(dpg::thumbnail_offset - dpg::DPG4_THUMBNAIL_HEADER::size)) +
           nothing_written;
}

std::string thumbnail_tag_unknown(const std::string& path, std::string_view tag)
{
    return path + ": the tag before its thumbnail is \"" + tag_text(tag) + "\", not \"THM0\", so no thumbnail is " +
           "known to follow it" + nothing_written;
}

std::string thumbnail_cut_short(const std::string& path, std::int64_t file_size)
{
    return path + ": ends after " + integer_text(file_size) + " bytes, inside its thumbnail of " +
           integer_text(static_cast<std::int64_t>(dpg::thumbnail_size)) + " bytes at offset " +
           integer_text(dpg::thumbnail_offset) + nothing_written;
}

std::string thumbnail_not_png(const std::string& output)
{
    return output + ": a thumbnail is written as PNG, so its name ends in .png" + nothing_written;
}

namespace {

// What the files that ended with a code are, in a batch's summary.
std::string_view ended_with(exit_code code)
{
    switch (code) {
    case done: return "done";
    case usage_error: return "refused as asked";
    case not_dpg_data: return "unusable";
    case io_failure: return "could not be read or written";
    case check_finding: return "checked with errors";
    case salvaged: return "salvaged from a cut copy";
    }
    return "failed";
}

} // namespace

std::string summary(const batch_outcome& outcome)
{
    std::string text = std::string(program_name) + ": " + integer_text(outcome.files()) +
                       " files: " + integer_text(outcome.count(done)) + " done";
    for (const auto& [code, count] : outcome.counts()) {
        if (code != done) {
            text += ", " + integer_text(count) + " " + std::string(ended_with(code));
        }
    }
    return text + " (exit code " + integer_text(outcome.worst()) + ")";
}

std::string problem(std::string_view line)
{
    // A path may hold any byte but "/" and NUL: its line breaks and other control characters are shown
    // escaped, so that each problem stays one line for the scripts that read them.
    std::string text = std::string(program_name) + ": ";
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace velmux_cli::text
