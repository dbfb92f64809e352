/*
 * Reads the audio stream frame by frame and reports how it compares with the header and with the
 * video's length. The scan must run first: it fills the facts and the bytes per second, and the
 * two reporting steps work from those facts without touching the file. The first frame serves as
 * the reference for the whole stream; its absence means that no frame was found.
 */
#include "check_steps.h"

#include "messages.h"
#include "packetizers.h"
#include "range_reader.h"
#include "stream_rules.h"

#include "dpg/gop_list.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"

#include "dpg/byte_order.h"
#include "dpg/text_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace streams::check_steps {

// ---- The audio stream.

io::io_status scan_audio(io::input_file& input, dpg::byte_range range, audio_facts& facts, check_report& result)
{
    range_reader reader(input, range.offset, range.size);
    audio_packetizer frames(reader);
    // One buffer serves all frames, so its content is good only until the next call.
    std::vector<std::uint8_t> frame;
    for (;;) {
        audio_frame_header header;
        bool got = false;
        if (auto failure = frames.next(frame, header, got)) {
            // The facts then cover only the frames before the failure.
            return failure;
        }
        if (!got) {
            break;
        }
        if (!facts.first) {
            facts.first = header;
        } else if (header.sample_rate != facts.first->sample_rate) {
            // Counts frames that differ from the first, not the changes: rates of 32000, 48000,
            // 48000, 32000 give 2.
            ++facts.other_rate_frames;
        }
        ++facts.frames;
        // A frame's bytes all go to the second in which it starts. At 32000 Hz a frame of 1152
        // samples lasts 36 ms: the 28th starts at 0.972 s and counts for second 0, the 29th at
        // 1.008 s for second 1.
        const auto second = static_cast<std::int64_t>(facts.seconds);
        // Frames past the limit are still counted and timed; only their bytes are left out, which
        // bounds the vector's length.
        if (second < report_max_seconds) {
            add_bytes(result.audio_bytes_per_second, static_cast<std::size_t>(second),
                      static_cast<std::int64_t>(frame.size()));
        }
        // Added after the bytes are filed, so that `seconds` is the start of the current frame
        // above. Each frame counts at its own rate.
        facts.seconds += static_cast<double>(layer2_samples_per_frame) / header.sample_rate;
    }
    // Read after the loop, when the packetizer has been through the whole range.
    facts.skipped = frames.skipped_bytes();
    return std::nullopt;
}

void report_audio(const check_context& ctx, dpg::byte_range audio, const audio_facts& facts, report& out)
{
    const auto& header = ctx.file.header;
    if (audio.size == 0) {
        out.add(severity::info, "audio-stream-empty", text::audio_empty(), {num("audio_size", audio.size)});
        return;
    }
    // An audio stream without MPEG frames is one of the shared rule's faults.
    if (!facts.first) {
        return;
    }
    const auto& first = *facts.first;
    out.add(severity::info, "audio-stream",
            text::audio_stream(facts.frames, first.sample_rate, first.channels(), first.bit_rate_kbps),
            {num("audio_size", audio.size), num("frames", facts.frames), num("sample_rate", first.sample_rate),
             num("channels", first.channels()), num("bit_rate_kbps", first.bit_rate_kbps),
             real("seconds", static_cast<double>(facts.frames) * layer2_samples_per_frame / first.sample_rate)});
    if (facts.skipped > 0) {
        out.add(severity::warning, "audio-bytes-outside-frames", text::audio_bytes_outside_frames(facts.skipped),
                {num("bytes", facts.skipped)});
    }
    // The finding is made whether or not the rates agree; only its severity changes.
    out.add(first.sample_rate == header.AudioSampleRate ? severity::info : severity::warning,
            "audio-sample-rate-vs-header", text::audio_sample_rate(first.sample_rate, header.AudioSampleRate),
            {num("stream_sample_rate", first.sample_rate), num("header_sample_rate", header.AudioSampleRate)});
    if (facts.other_rate_frames > 0) {
        out.add(severity::warning, "audio-sample-rate-changes",
                text::audio_sample_rate_changes(facts.other_rate_frames, first.sample_rate),
                {num("frames", facts.other_rate_frames), num("first_sample_rate", first.sample_rate)});
    }
    // The severity depends on the header's value alone; the stream's channel count is only shown
    // beside it.
    out.add(header.AudioChannels == 0 ? severity::info : severity::warning, "audio-channels-vs-header",
            text::audio_channels(first.channels(), header.AudioChannels),
            {num("stream_channels", first.channels()), num("header_channels", header.AudioChannels)});
}

// Durations: what users see as sound out of sync.
void check_drift(const check_context& ctx, const video_facts& video, const audio_facts& audio, report& out)
{
    // Without a frame rate or a first frame there would be nothing to divide by, so no drift is
    // reported.
    if (!video.sequence || !audio.first || ctx.fps <= 0) {
        return;
    }
    const double video_seconds = static_cast<double>(video.pictures) / ctx.fps;
    const double audio_seconds =
        static_cast<double>(audio.frames) * layer2_samples_per_frame / audio.first->sample_rate;
    // Positive when the sound outlasts the pictures. 240 pictures at 24 fps last 10 s and 300
    // frames at 32000 Hz last 10.8 s: a drift of 800 ms, a warning. Exactly 500 ms either way is
    // still info.
    const double drift_ms = (audio_seconds - video_seconds) * 1000.0;
    out.add(std::abs(drift_ms) > drift_warning_ms ? severity::warning : severity::info, "audio-video-drift",
            text::drift(audio_seconds, video_seconds, drift_ms),
            {real("video_seconds", video_seconds), real("audio_seconds", audio_seconds), real("drift_ms", drift_ms)});
}

} // namespace streams::check_steps
