/*
 * Builds the sentences velmux-cli shows from the names and numbers its callers supply. Nothing
 * here prints or reads a file: each function returns a string, and the caller chooses the stream.
 * The sentences about ranges put "The " before the name they are given, so a caller passes that
 * name without an article. The batch summary walks the outcome's counts and has each pair of code
 * and way of ending worded by a helper. A single outcome is first turned into a line and then goes
 * through the same escaping and prefixing as plain text.
 */
#include "texts.h"

#include "json.h"

#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"
#include "outcomes/words.h"

namespace velmux_cli::text {

using dpg::integer_text;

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

std::string rebuild_hint(int version)
{
    // Starts with a space because it is appended to a sentence that is already complete.
    return " Give --rebuild to send it rebuilt as version " + integer_text(version) +
           ", with the same sound and picture.";
}

namespace {

// What the `count` files that ended with a code, in a way, are in a batch's summary.
std::string_view ended_with(exit_code code, ended how, int count)
{
    // The way of ending is asked before the code, as it says more: a kept file and a cancelled one
    // may share a code and still read differently. Only by_code leaves the wording to the switch
    // below.
    switch (how) {
    case ended::by_code: break;
    case ended::existing_kept:
        return count == 1 ? "not written over an existing file" : "not written over existing files";
    case ended::output_of_run:
        return count == 1 ? "not written over another file of this run" : "not written over other files of this run";
    case ended::cancelled: return "cancelled";
    case ended::not_sent: return "not sent";
    }
    switch (code) {
    case done: return "done";
    case usage_error: return "refused as asked";
    case not_dpg_data: return "unusable";
    case io_failure: return "could not be read or written";
    case check_finding: return "checked with errors";
    case salvaged: return "salvaged from a cut copy";
    }
    // Reached by a code that has no case above, so that the function still returns a text.
    return "failed";
}

} // namespace

std::string summary(const batch_outcome& outcome)
{
    // The done files are counted here even when there are none, so the line then reads "0 done".
    std::string text = std::string(program_name) + ": " + integer_text(outcome.files()) +
                       " files: " + integer_text(outcome.count(done)) + " done";
    for (const auto& [end, count] : outcome.counts()) {
        const auto& [code, how] = end;
        // The done files already stand at the head of the line; without this test they would be
        // listed twice.
        if (code != done) {
            text += ", " + integer_text(count) + " " + std::string(ended_with(code, how, count));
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
        // Where char is signed, bytes from 0x80 up are negative: uncast, they would pass the test
        // below 0x20 and index `digits` out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            // High half first: byte 0x1B gives the digits 1 and b, shown as \x1b.
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

std::string problem(const outcomes::outcome& told)
{
    // The hint joins the line before the escaping, and the other overload adds the program's name,
    // so the prefix appears once.
    return problem(outcomes::line(told) + (told.kind == outcomes::kind::existing_kept ? std::string(force_hint) : ""));
}

} // namespace velmux_cli::text
