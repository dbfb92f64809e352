#include "failure_messages.h"

#include "dpg/messages.h"
#include "dpg/text_forms.h"
#include "streams/messages.h"
#include "streams/remux_texts.h"

#include "outcomes/words.h"

namespace flow::text {

std::string message(const outcomes::outcome& o)
{
    auto text = "The file\r\n" + o.path + "\r\n" + outcomes::happened(o);
    if (const auto reason = outcomes::reason_words(o); !reason.empty()) {
        text += ":\r\n" + reason;
    }
    text += ".";
    if (auto kept = std::string(outcomes::kept_words(o.kept)); !kept.empty()) {
        kept[0] = static_cast<char>(kept[0] - 'a' + 'A');
        text += "\r\n\r\n" + kept + ".";
    }
    return text;
}

namespace {

std::string with_nothing_written(std::string message)
{
    return message + std::string(dpg::text::nothing_written);
}

} // namespace

std::string not_written(const outcomes::outcome& error)
{
    return with_nothing_written(message(error));
}

std::string stream_out_of_range(std::string_view stream, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                                const std::string& path)
{
    return "The " + std::string(stream) + " at offset " + dpg::integer_text(offset) + " with a size of " +
           dpg::integer_text(size) + " bytes does not lie within the file\r\n" + path + "\r\nof " +
           dpg::integer_text(file_size) + " bytes." + std::string(dpg::text::nothing_written);
}

std::string extraction_failed(const dpg::extract_error& error, std::string_view what)
{
    switch (error.kind) {
    case dpg::extract_failure::out_of_range:
        return stream_out_of_range(what, error.range.offset, error.range.size, error.file_size, error.path);
    case dpg::extract_failure::source_as_output: return dpg::text::source_as_output(error.path);
    case dpg::extract_failure::output_exists: return dpg::text::output_exists(error.path);
    case dpg::extract_failure::changed_on_disk: return with_nothing_written(dpg::text::changed_on_disk(error.path));
    case dpg::extract_failure::cancelled: return {};
    case dpg::extract_failure::io: break;
    }
    return with_nothing_written(error.io ? message(*error.io) : error.path);
}

std::string remux_unknown_container(const std::string& output)
{
    return with_nothing_written("The file\r\n" + output +
                                "\r\nends in neither .mkv nor .mpg, the two kinds of file the remux writes.");
}

std::string remux_failed(const streams::remux_result& result, const std::string& source, const std::string& output)
{
    using streams::remux_failure;
    switch (result.failure) {
    case remux_failure::none: return remux_written(output, result);
    case remux_failure::output_is_source: return dpg::text::source_as_output(output);
    case remux_failure::changed_on_disk: return with_nothing_written(streams::text::file_changed(source));
    case remux_failure::output_exists: return dpg::text::output_exists(output);
    case remux_failure::cannot_read:
    case remux_failure::cannot_write:
        return with_nothing_written(result.io ? message(*result.io)
                                              : "The file\r\n" + output + "\r\ncould not be written.");
    case remux_failure::refused:
        return with_nothing_written("The file\r\n" + source + "\r\ncannot be remuxed: " + result.fault_message);
    case remux_failure::rate_not_mpeg:
        return with_nothing_written(streams::text::mpeg_timing_reason(result) + "\r\n" +
                                    streams::text::mpeg_timing_advice(result));
    case remux_failure::muxer_failed:
        return with_nothing_written("The file\r\n" + output + "\r\ncould not be written by FFmpeg:\r\n" +
                                    result.muxer_error + ".");
    case remux_failure::cancelled: return with_nothing_written("The remux was cancelled.");
    }
    return with_nothing_written({});
}

std::string remux_written(const std::string& output, const streams::remux_result& result)
{
    const auto note = streams::text::remux_rate_note(result);
    return "The streams were remuxed into\r\n" + output + (note.empty() ? "" : "\r\n\r\n" + note);
}

} // namespace flow::text
