/*
 * Words the remux's timing advice, its rate note and its failures from the facts in a
 * remux_result. The timing reason and advice are full sentences that can stand alone;
 * remux_failure_line strips their full stops and joins them into a single line.
 */
#include "remux_texts.h"

#include "messages.h"

#include "dpg/messages.h"
#include "dpg/mpeg1_video.h"
#include "outcomes/words.h"

namespace streams::text {
namespace {

// Takes off one full stop at most and leaves a text without one, or an empty text, as it is.
std::string without_full_stop(std::string sentence)
{
    if (sentence.ends_with('.')) {
        sentence.pop_back();
    }
    return sentence;
}

} // namespace

std::string mpeg_timing_reason(const remux_result& result)
{
    // Names both rates, since the conflict between them is the reason: the header's Fps / 256 and
    // the rate the stream's code stands for. A header Fps of 5120, for example, is a dpg_rate of
    // 20.
    return "An MPEG file (.mpg) cannot keep this video's timing: the DPG header plays it at " +
           rate_text(result.dpg_rate) + " FPS, but the video stream's own frame rate code says " +
           code_rate(result.coded_rate, result.frame_rate_code) + ", and players time an MPEG stream by that code.";
}

std::string mpeg_timing_advice(const remux_result& result)
{
    return "Remux to Matroska (.mkv) instead: it keeps the header's " + rate_text(result.dpg_rate) + " FPS.";
}

std::string remux_rate_note(const remux_result& result)
{
    if (!result.unofficial_rate) {
        return {};
    }
    // Looks the rate up from the code itself, so the note needs only unofficial_rate and
    // frame_rate_code to be set.
    return "The video's frame rate code " + std::to_string(result.frame_rate_code) + " (" +
           rate_text(dpg::frame_rate_of_code(result.frame_rate_code)) +
           " FPS) is one of the low rates beyond MPEG-1's own; FFmpeg, mpv and mplayer play it at that rate, "
           "players that keep strictly to MPEG-1 may not know it.";
}

std::string remux_failure_line(const remux_result& result, const std::string& source, const std::string& output)
{
    constexpr auto line = dpg::text::text_form::line;
    // Adds to a message that nothing was written. The lines for an output that is the source or
    // that already exists do not pass through it.
    const auto kept = [](std::string message) {
        return dpg::text::with_kept(line, std::move(message), dpg::text::nothing_written);
    };
    switch (result.failure) {
    case remux_failure::none: return {};
    case remux_failure::output_is_source: return dpg::text::source_as_output(output, line);
    case remux_failure::changed_on_disk: return kept(file_changed(source, line));
    case remux_failure::output_exists: return dpg::text::output_exists(output, line);
    case remux_failure::cannot_read:
    case remux_failure::cannot_write:
        return kept(result.io ? outcomes::line(*result.io)
                              : dpg::text::about_file(line, output, "could not be written"));
    case remux_failure::refused:
        // The rule's sentence ends with its full stop, which the one-line form leaves out.
        return kept(source + ": cannot be remuxed: " + without_full_stop(result.fault_message));
    case remux_failure::rate_not_mpeg:
        return kept(output + ": " + without_full_stop(mpeg_timing_reason(result)) + "; " +
                    without_full_stop(mpeg_timing_advice(result)));
    case remux_failure::muxer_failed: return kept(output + ": could not be written by FFmpeg: " + result.muxer_error);
    case remux_failure::cancelled: return kept(output + ": the remux was cancelled");
    }
    return kept({});
}

} // namespace streams::text
