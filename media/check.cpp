/*
 * Compares what a DPG file's header says with what its streams hold, and lists the differences as
 * findings with a severity, a code, a message and numbers. check opens the file, tests the ranges
 * against the file and each other, then has the scan functions walk the video, the audio and the
 * GOP list. The scans fill small fact structures, from which check draws its comparisons, so the
 * GOP list must come after the video, whose picture count it needs. A read failure at any point
 * replaces the whole list. inspect adds a map of the file, and report_text writes findings as
 * lines.
 */
#include "check.h"

#include "dpg/mpeg1_video.h"
#include "messages.h"
#include "packetizers.h"
#include "range_reader.h"

#include "dpg/byte_order.h"
#include "dpg/messages.h"
#include "dpg/text_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace media {
namespace {

constexpr std::string_view audio_name = "audio stream";
constexpr std::string_view video_name = "video stream";
constexpr std::string_view gop_name = "GOP list";

struct report {
    std::vector<finding> findings;

    void add(severity level, std::string code, std::string message, std::vector<finding_number> numbers)
    {
        findings.push_back(finding{level, std::move(code), std::move(message), std::move(numbers)});
    }
};

finding_number num(std::string name, std::int64_t value)
{
    return {std::move(name), value};
}
// Reals to a thousandth: enough for seconds and milliseconds, without the noise of binary fractions.
finding_number real(std::string name, double value)
{
    return {std::move(name), std::round(value * 1000.0) / 1000.0};
}

// The part of a range that lies inside the file: what can still be read of it.
dpg::byte_range readable_part(dpg::byte_range range, std::int64_t file_size)
{
    // A range that starts outside the file or has no size comes back empty, its offset moved into
    // the file, so that callers need to test only the size.
    if (range.offset < 0 || range.size <= 0 || range.offset >= file_size) {
        return {std::clamp<std::int64_t>(range.offset, 0, file_size), 0};
    }
    // In a file of 1000 bytes, offset 900 with size 300 gives 100 readable bytes. Subtracting from
    // the file size avoids the overflow that offset + size could meet with a huge size.
    return {range.offset, std::min(range.size, file_size - range.offset)};
}

// The same range is spelled three ways because messages, codes and number names differ: "GOP
// list", "gop-list" and "gop_list". The views point at string literals, so nothing here owns text.
struct named_range {
    std::string_view name;
    std::string_view code; // in finding codes
    std::string_view key;  // in number names
    dpg::byte_range range;
};

struct video_facts {
    bool readable = false;
    // Empty when no sequence header was found or its fields could not be parsed; comparisons that
    // need the stream's own values are then left out.
    std::optional<dpg::sequence_header> sequence;
    std::int64_t pictures = 0;
};

// Finds the first sequence header, then counts picture start codes from there to the end of the
// range. What is wrong with the content goes into `out`; the return value is kept for failures to
// read.
dpg::io_status scan_video(dpg::input_file& input, const dpg::dpg_file& file, dpg::byte_range range, report& out,
                          video_facts& facts)
{
    std::optional<std::int64_t> start;
    if (auto failure = locate_sequence_header(input, range.offset, range.size, start)) {
        return failure;
    }
    facts.readable = true;
    if (!start) {
        out.add(severity::error, "video-no-sequence-header", text::video_no_sequence_header(range.size),
                {num("video_size", range.size)});
        // Not a failure to read: the check goes on with the audio, while the empty sequence keeps
        // the video comparisons from running.
        return std::nullopt;
    }
    // Here the bytes before the sequence header are accounted for by the RIFF block, so they are
    // information; without it, the same gap is a warning.
    if (file.video_header_kind == 1) {
        out.add(severity::info, "video-riff-block", text::video_riff_block(*start),
                {num("sequence_header_offset", *start)});
    } else if (*start > 0) {
        out.add(severity::warning, "video-data-before-sequence-header", text::video_data_before_sequence_header(*start),
                {num("sequence_header_offset", *start)});
    }

    range_reader reader(input, range.offset + *start, range.size - *start);
    // Holds the last four bytes seen and lives outside the chunk loop, so that a start code split
    // between two chunks is still recognised. All ones cannot be mistaken for the beginning of a
    // 00 00 01 prefix.
    std::uint32_t state = 0xFFFFFFFFU;
    // The sequence header's fields follow its code; they may straddle two chunks.
    std::array<std::uint8_t, 8> fields{};
    // Stays 0 until the sequence header code is met, which sends the next eight bytes into
    // `fields` instead of the start code search.
    std::size_t fields_wanted = 0;
    std::size_t fields_got = 0;
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
        const auto* p = chunk.data();
        const auto* end = p + chunk.size();
        while (p < end) {
            // fields_got is never set back, so a repeated sequence header copies nothing more: the
            // fields of the first one are kept.
            if (fields_got < fields_wanted) {
                fields[fields_got++] = *p++;
                continue;
            }
            p = dpg::find_start_code(p, end, state);
            // The chunk ran out before a whole start code was seen; the state takes what was read
            // of it into the next chunk.
            if ((state & 0xFFFFFF00U) != 0x100U) {
                continue;
            }
            // The low byte tells which code it is: a state of 0x000001B3 gives 0xB3, MPEG-1's
            // sequence header code.
            const auto code = static_cast<std::uint8_t>(state);
            if (code == dpg::picture_start_code) {
                ++facts.pictures;
            } else if (code == dpg::sequence_header_code && !facts.sequence) {
                fields_wanted = fields.size();
            }
        }
    }
    // Parsed after the loop, once the bytes have come together from however many chunks. A stream
    // that ends inside the fields hands over just the bytes it had.
    facts.sequence = dpg::parse_sequence_header(std::span(fields).first(fields_got));
    return std::nullopt;
}

struct audio_facts {
    std::int64_t frames = 0;
    // The header of the first frame stands for the whole stream in the comparisons; empty means
    // that no MPEG audio frame was found.
    std::optional<audio_frame_header> first;
    std::int64_t other_rate_frames = 0;
    std::int64_t skipped = 0;
};

// Lets the packetizer cut the range into frames and keeps only counts and the first header; the
// frame's bytes are read into a buffer that is used again each time.
dpg::io_status scan_audio(dpg::input_file& input, dpg::byte_range range, audio_facts& facts)
{
    range_reader reader(input, range.offset, range.size);
    audio_packetizer frames(reader);
    std::vector<std::uint8_t> frame;
    for (;;) {
        audio_frame_header header;
        bool got = false;
        if (auto failure = frames.next(frame, header, got)) {
            return failure;
        }
        if (!got) {
            break;
        }
        if (!facts.first) {
            facts.first = header;
        } else if (header.sample_rate != facts.first->sample_rate) {
            // Measured against the first frame, not the one before: rates of 32000, 44100, 44100
            // and 32000 count two frames.
            ++facts.other_rate_frames;
        }
        ++facts.frames;
    }
    // Asked for after the last frame, when the packetizer has been through the range; earlier the
    // number would still be growing.
    facts.skipped = frames.skipped_bytes();
    return std::nullopt;
}

// An entry is two little-endian 32-bit numbers, a picture number and an offset in the video
// stream. Each of three faults is reported at most once, with the first entry that shows it and
// the number of entries affected, so that a thoroughly wrong list does not flood the report.
dpg::io_status scan_gop_list(dpg::input_file& input, dpg::byte_range range, dpg::byte_range video,
                             const video_facts& facts, report& out)
{
    // Rounds down, so a piece of an entry at the end is neither counted nor read; the size warning
    // below is what tells of it.
    const std::int64_t entries = range.size / gop_entry_size;
    out.add(severity::info, "gop-list", text::gop_list(entries, range.offset, range.size),
            {num("gop_list_offset", range.offset), num("gop_list_size", range.size), num("entries", entries)});
    if (range.size % gop_entry_size != 0) {
        out.add(severity::warning, "gop-list-size", text::gop_list_size(range.size),
                {num("gop_list_size", range.size), num("entry_size", gop_entry_size)});
    }
    // Reads whole entries only, and the buffer size is given here because the loop below relies on
    // it to find no entry split between chunks.
    range_reader reader(input, range.offset, entries * gop_entry_size, std::size_t{1} << 16);
    std::optional<finding> not_increasing;
    std::optional<finding> outside;
    std::optional<finding> beyond;
    std::int64_t not_increasing_count = 0;
    std::int64_t outside_count = 0;
    std::int64_t beyond_count = 0;
    std::int64_t entry = 0;
    std::int64_t previous = -1;
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
        // Chunks hold whole entries: the buffer size is a multiple of the entry size.
        for (std::size_t at = 0; at + gop_entry_size <= chunk.size(); at += gop_entry_size, ++entry) {
            const std::int64_t frame = dpg::read_le32(chunk, at);
            const std::int64_t offset = dpg::read_le32(chunk, at + 4);
            // The count goes up only when the conditions before it hold, and reaching 1 keeps the
            // first case. Frames 0, 15, 15, 10 give a count of 2 and a finding that shows entry 2.
            // Entry 0 has no predecessor to be compared with.
            if (entry > 0 && frame <= previous && ++not_increasing_count == 1) {
                not_increasing = finding{severity::warning,
                                         "gop-list-frames-not-increasing",
                                         {},
                                         {num("entry", entry), num("frame", frame), num("previous_frame", previous)}};
            }
            // Offsets count from the start of the video stream, so one equal to its size already
            // points past the last byte.
            if (offset >= video.size && ++outside_count == 1) {
                outside = finding{severity::error,
                                  "gop-list-offset-outside-video",
                                  {},
                                  {num("entry", entry), num("offset", offset), num("video_size", video.size)}};
            }
            // Pictures are numbered from 0, so in a video of 100 the last valid number is 99.
            // Without a sequence header the pictures were not counted, and the test would accuse
            // every entry.
            if (facts.sequence && frame >= facts.pictures && ++beyond_count == 1) {
                beyond = finding{severity::warning,
                                 "gop-list-frame-beyond-video",
                                 {},
                                 {num("entry", entry), num("frame", frame), num("pictures", facts.pictures)}};
            }
            // Updated even after a fault, so an entry is compared with its direct predecessor and
            // one stray number does not condemn the rest of the list.
            previous = frame;
        }
    }
    // Takes numbers by position: their order in the findings above must stay the order in which
    // the text functions expect them. std::get throws if one of them is made a real.
    const auto value = [](const finding& f, std::size_t i) { return std::get<std::int64_t>(f.numbers[i].value); };
    // Messages wait until now because they name the total count. It is appended as the last
    // number, which leaves positions 0 to 2 as they were.
    if (not_increasing) {
        not_increasing->message = text::gop_frames_not_increasing(value(*not_increasing, 0), value(*not_increasing, 1),
                                                                  value(*not_increasing, 2), not_increasing_count);
        not_increasing->numbers.push_back(num("entries_affected", not_increasing_count));
        out.findings.push_back(*not_increasing);
    }
    if (outside) {
        outside->message =
            text::gop_offset_outside_video(value(*outside, 0), value(*outside, 1), value(*outside, 2), outside_count);
        outside->numbers.push_back(num("entries_affected", outside_count));
        out.findings.push_back(*outside);
    }
    if (beyond) {
        beyond->message =
            text::gop_frame_beyond_video(value(*beyond, 0), value(*beyond, 1), value(*beyond, 2), beyond_count);
        beyond->numbers.push_back(num("entries_affected", beyond_count));
        out.findings.push_back(*beyond);
    }
    return std::nullopt;
}

} // namespace

std::string_view severity_name(severity level)
{
    // There is no default, so a compiler can warn when a new severity is not handled here; info
    // leaves the switch for the return below.
    switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::info: break;
    }
    return "info";
}

// The pointer leads into this finding's own vector, so it is good only while the finding lives and
// its numbers are not changed. Null when no number has that name.
const finding_number* finding::number(std::string_view name) const
{
    const auto found = std::find_if(numbers.begin(), numbers.end(), [&](const auto& n) { return n.name == name; });
    return found == numbers.end() ? nullptr : &*found;
}

// Warnings do not count, and an empty list has no errors.
bool has_errors(const std::vector<finding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.level == severity::error; });
}

// Findings come out in the order in which the steps below add them. A stream whose range does not
// fit is still scanned as far as it lies in the file, so one wrong offset or size does not hide
// what the rest has to tell.
std::vector<finding> check(const dpg::dpg_file& file, const dpg::copy_observer& observer)
{
    report out;
    dpg::input_file input;
    // Clears what was gathered before the failure, so that the caller gets a single
    // file-unreadable error and never a half-finished list that looks complete.
    const auto unreadable = [&](const dpg::io_error& error) {
        out.findings.clear();
        out.add(severity::error, "file-unreadable", dpg::text::describe(error), {});
        return out.findings;
    };
    if (auto failure = input.open(file.path)) {
        return unreadable(*failure);
    }
    // The offsets and sizes in `file` were taken from the file as it was then. If another file is
    // at the path now, they say nothing about its bytes, so the check ends here.
    if (!(input.identity() == file.identity)) {
        out.add(severity::error, "file-changed-on-disk", text::file_changed(file.path), {});
        return out.findings;
    }
    const auto& header = file.header;
    const std::int64_t file_size = input.size();
    if (observer) {
        // What the check reads is, near enough, both streams.
        const auto audio = dpg::stream_range(header, dpg::stream_kind::audio).size;
        const auto video = dpg::stream_range(header, dpg::stream_kind::video).size;
        // Sizes from the header can be negative; taken as 0, a bad one does not reduce the
        // expected total of the other stream.
        input.observe_reads(observer, std::max<std::int64_t>(audio, 0) + std::max<std::int64_t>(video, 0));
    }

    // Ranges against the file and against each other.
    std::vector<named_range> ranges{{audio_name, "audio", "audio", dpg::stream_range(header, dpg::stream_kind::audio)},
                                    {video_name, "video", "video", dpg::stream_range(header, dpg::stream_kind::video)}};
    // Empty when the file has no GOP list; the tests below then deal with the two streams alone.
    const auto gop_range = dpg::gop_list_range(file);
    if (gop_range) {
        ranges.push_back({gop_name, "gop-list", "gop_list", *gop_range});
    }
    for (const auto& [name, code, key, range] : ranges) {
        if (!dpg::range_fits(range.offset, range.size, file_size)) {
            out.add(severity::error, std::string(code) + "-range-outside-file",
                    text::range_outside_file(name, range.offset, range.size, file_size),
                    {num("offset", range.offset), num("size", range.size), num("file_size", file_size)});
        }
    }
    // j starts after i, so each pair is compared once and no range with itself.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        for (std::size_t j = i + 1; j < ranges.size(); ++j) {
            const auto& a = ranges[i];
            const auto& b = ranges[j];
            // Ends are exclusive, so neighbours do not overlap: audio at 100 with size 100 and
            // video at 200 pass, because 200 < 200 is false. Empty ranges occupy nothing and are
            // left out.
            if (a.range.size > 0 && b.range.size > 0 && a.range.offset < b.range.offset + b.range.size &&
                b.range.offset < a.range.offset + a.range.size) {
                std::string code(a.code);
                // Gives codes such as "audio-video-overlap", in the order of the list above.
                code.append("-").append(b.code).append("-overlap");
                const std::string a_key(a.key);
                const std::string b_key(b.key);
                out.add(
                    severity::error, std::move(code),
                    text::ranges_overlap(a.name, a.range.offset, a.range.size, b.name, b.range.offset, b.range.size),
                    {num(a_key + "_offset", a.range.offset), num(a_key + "_size", a.range.size),
                     num(b_key + "_offset", b.range.offset), num(b_key + "_size", b.range.size)});
            }
        }
    }

    // The field counts in 1/256 of a picture per second: 6144 is 24. It is worked out even for a
    // field of 0, so divisions by it must stay behind a test of header.Fps > 0, as they do below.
    const double header_fps = header.Fps / 256.0;
    if (header.Fps <= 0) {
        out.add(severity::error, "header-fps-not-positive", text::fps_not_positive(header.Fps),
                {num("fps_field", header.Fps)});
    }

    // The video stream.
    const auto video = readable_part(dpg::stream_range(header, dpg::stream_kind::video), file_size);
    video_facts vfacts;
    if (auto failure = scan_video(input, file, video, out, vfacts)) {
        return unreadable(*failure);
    }
    // Needs the stream's own header; without one, scan_video has already said why.
    if (vfacts.sequence) {
        const auto& seq = *vfacts.sequence;
        std::vector<finding_number> stream{num("video_size", video.size), num("width", seq.width),
                                           num("height", seq.height), num("frame_rate_code", seq.frame_rate_code),
                                           num("pictures", vfacts.pictures)};
        if (header.Fps > 0) {
            stream.push_back(real("seconds", static_cast<double>(vfacts.pictures) / header_fps));
        }
        out.add(severity::info, "video-stream", text::video_stream(video.size, seq.width, seq.height, vfacts.pictures),
                std::move(stream));
        const double coded_fps = dpg::frame_rate_of_code(seq.frame_rate_code);
        std::vector<finding_number> rates{real("header_fps", header_fps), real("coded_fps", coded_fps),
                                          num("frame_rate_code", seq.frame_rate_code)};
        if (coded_fps <= 0) {
            out.add(severity::warning, "video-frame-rate-vs-header",
                    text::video_rate_unknown_code(seq.frame_rate_code, header_fps), rates);
        } else if (header.Fps > 0) {
            // A stream can only say the rate nearest to the header's among those MPEG-1 encoders write
            // (12 for 12.5 fps): that one is right, any other a mismatch.
            const bool agrees = dpg::frame_rate_of_code(dpg::nearest_frame_rate_code(header_fps)) == coded_fps;
            // Exact comparison of the two reals works because both come out of frame_rate_of_code:
            // equal codes give the same value to the last bit.
            out.add(agrees ? severity::info : severity::warning, "video-frame-rate-vs-header",
                    agrees ? text::video_rate_agrees(coded_fps, seq.frame_rate_code, header_fps)
                           : text::video_rate_mismatch(coded_fps, seq.frame_rate_code, header_fps),
                    rates);
        }
        out.add(vfacts.pictures == header.FramesTotal ? severity::info : severity::warning, "video-frames-vs-header",
                text::video_frames(vfacts.pictures, header.FramesTotal),
                {num("pictures", vfacts.pictures), num("frames_total", header.FramesTotal)});
        // The width has to match exactly, while the height may be anything up to the maximum.
        const bool size_within = seq.width == console_width && seq.height <= console_max_height;
        out.add(size_within ? severity::info : severity::warning, "console-video-size",
                text::console_size(seq.width, seq.height, size_within),
                {num("width", seq.width), num("height", seq.height), num("console_width", console_width),
                 num("console_max_height", console_max_height)});
    }
    // Stands outside the sequence block because it needs the header alone, and so also runs when
    // the video has no sequence header.
    if (header.Fps > 0) {
        const bool rate_within = header_fps <= console_max_fps;
        out.add(rate_within ? severity::info : severity::warning, "console-frame-rate",
                text::console_rate(header_fps, rate_within),
                {real("header_fps", header_fps), real("console_max_fps", console_max_fps)});
    }

    // The audio stream.
    const auto audio = readable_part(dpg::stream_range(header, dpg::stream_kind::audio), file_size);
    audio_facts afacts;
    // Also true for an audio range that begins beyond the end of the file, which readable_part has
    // made empty.
    if (audio.size == 0) {
        out.add(severity::info, "audio-stream-empty", text::audio_empty(), {num("audio_size", audio.size)});
    } else {
        if (auto failure = scan_audio(input, audio, afacts)) {
            return unreadable(*failure);
        }
        if (!afacts.first) {
            // A channel field of 0 goes with MPEG audio, so finding no frames is an error. Another
            // value announces a different kind of audio, in which frames are not to be expected.
            if (header.AudioChannels == 0) {
                out.add(severity::error, "audio-no-mpeg-frames", text::audio_no_frames(audio.size),
                        {num("audio_size", audio.size), num("header_channels", header.AudioChannels)});
            } else {
                out.add(severity::info, "audio-not-mpeg", text::audio_not_mpeg(header.AudioChannels),
                        {num("audio_size", audio.size), num("header_channels", header.AudioChannels)});
            }
        } else {
            // A Layer II frame holds 1152 samples, so 1000 frames at 32000 Hz last 36 seconds. The
            // cast comes first to keep the division from dropping the fraction.
            const auto& first = *afacts.first;
            out.add(
                severity::info, "audio-stream",
                text::audio_stream(afacts.frames, first.sample_rate, first.channels(), first.bit_rate_kbps),
                {num("audio_size", audio.size), num("frames", afacts.frames), num("sample_rate", first.sample_rate),
                 num("channels", first.channels()), num("bit_rate_kbps", first.bit_rate_kbps),
                 real("seconds", static_cast<double>(afacts.frames) * layer2_samples_per_frame / first.sample_rate)});
            if (afacts.skipped > 0) {
                out.add(severity::warning, "audio-bytes-outside-frames",
                        text::audio_bytes_outside_frames(afacts.skipped), {num("bytes", afacts.skipped)});
            }
            out.add(first.sample_rate == header.AudioSampleRate ? severity::info : severity::warning,
                    "audio-sample-rate-vs-header", text::audio_sample_rate(first.sample_rate, header.AudioSampleRate),
                    {num("stream_sample_rate", first.sample_rate), num("header_sample_rate", header.AudioSampleRate)});
            if (afacts.other_rate_frames > 0) {
                out.add(severity::warning, "audio-sample-rate-changes",
                        text::audio_sample_rate_changes(afacts.other_rate_frames, first.sample_rate),
                        {num("frames", afacts.other_rate_frames), num("first_sample_rate", first.sample_rate)});
            }
            // Frames were found, so any value but 0 in the header contradicts the stream, even if
            // it equals the true number of channels.
            out.add(header.AudioChannels == 0 ? severity::info : severity::warning, "audio-channels-vs-header",
                    text::audio_channels(first.channels(), header.AudioChannels),
                    {num("stream_channels", first.channels()), num("header_channels", header.AudioChannels)});
        }
    }

    // Durations: what users see as sound out of sync.
    if (vfacts.sequence && afacts.first && header.Fps > 0) {
        const double video_seconds = static_cast<double>(vfacts.pictures) / header_fps;
        const double audio_seconds =
            static_cast<double>(afacts.frames) * layer2_samples_per_frame / afacts.first->sample_rate;
        // Positive when the sound outlasts the picture: 2400 pictures at 24 per second are 100 s,
        // 2800 audio frames at 32000 Hz are 100.8 s, and the drift is 800 ms.
        const double drift_ms = (audio_seconds - video_seconds) * 1000.0;
        out.add(
            std::abs(drift_ms) > drift_warning_ms ? severity::warning : severity::info, "audio-video-drift",
            text::drift(audio_seconds, video_seconds, drift_ms),
            {real("video_seconds", video_seconds), real("audio_seconds", audio_seconds), real("drift_ms", drift_ms)});
    }

    // Version 2's GOP list, when it lies in the file.
    if (gop_range && gop_range->size > 0 && dpg::range_fits(gop_range->offset, gop_range->size, file_size)) {
        // The offsets are held against the video size the header gives, not against the part that
        // could be read, so a file cut short does not make its list look wrong.
        if (auto failure =
                scan_gop_list(input, *gop_range, dpg::stream_range(header, dpg::stream_kind::video), vfacts, out)) {
            return unreadable(*failure);
        }
    }
    return out.findings;
}

// Puts the findings together with a map of the file. The segments repeat the header's numbers
// unchanged, so they may overlap, be negative or reach past file_size, and whoever draws them has
// to allow for that.
check_report inspect(const dpg::dpg_file& file, const dpg::copy_observer& observer)
{
    check_report result;
    result.findings = check(file, observer);
    result.file_size = file.file_size;
    const auto& header = file.header;
    // The header's length depends on the version: a fixed part and whatever that version adds.
    result.segments.push_back(
        {"header", 0, static_cast<std::int64_t>(dpg::DPG_HEADER::size + dpg::extra_header_size(header.Version))});
    result.segments.push_back({"audio", header.AudioStreamOffset, header.AudioStreamSize});
    result.segments.push_back({"video", header.VideoStreamOffset, header.VideoStreamSize});
    if (const auto gop = dpg::gop_list_range(file)) {
        result.segments.push_back({"gop-list", gop->offset, gop->size});
    }
    return result;
}

// The path comes first, then a line for each finding with tabs between severity, code and message,
// and the numbers in brackets at the end, as in "[width=256, height=192]". With no findings the
// path stands alone.
std::string report_text(const std::string& path, const std::vector<finding>& findings)
{
    std::string lines = path + "\n";
    for (const auto& f : findings) {
        lines += std::string(severity_name(f.level)) + "\t" + f.code + "\t" + f.message;
        if (!f.numbers.empty()) {
            lines += " [";
            for (std::size_t i = 0; i < f.numbers.size(); ++i) {
                const auto& number = f.numbers[i];
                lines += (i > 0 ? ", " : "") + number.name + "=";
                lines += std::holds_alternative<std::int64_t>(number.value)
                             ? dpg::integer_text(std::get<std::int64_t>(number.value))
                             : text::rate_text(std::get<double>(number.value));
            }
            lines += "]";
        }
        lines += "\n";
    }
    return lines;
}

} // namespace media
