#include "check.h"

#include "messages.h"
#include "packetizers.h"
#include "range_reader.h"
#include "stream_rules.h"

#include "dpg/gop_list.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"

#include "dpg/byte_order.h"
#include "dpg/messages.h"
#include "dpg/text_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace streams {
namespace {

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
    if (range.offset < 0 || range.size <= 0 || range.offset >= file_size) {
        return {std::clamp<std::int64_t>(range.offset, 0, file_size), 0};
    }
    return {range.offset, std::min(range.size, file_size - range.offset)};
}

// What every concern of the check reads from: the file as opened, the file as it is now, and the
// header's frame rate (0 when its Fps is not positive, so that nothing gets a time).
struct check_context {
    const dpg::dpg_file& file;
    io::input_file& input;
    std::int64_t file_size = 0;
    double fps = 0;

    // Second of display time of a picture; nullopt without a frame rate or past the report's end.
    std::optional<std::size_t> second_of(std::int64_t display_number) const
    {
        if (fps <= 0 || display_number < 0) {
            return std::nullopt;
        }
        const auto second = static_cast<std::int64_t>(std::floor(static_cast<double>(display_number) / fps));
        return second < report_max_seconds ? std::optional(static_cast<std::size_t>(second)) : std::nullopt;
    }
};

void add_bytes(std::vector<std::int64_t>& per_second, std::size_t second, std::int64_t bytes)
{
    if (per_second.size() <= second) {
        per_second.resize(second + 1, 0);
    }
    per_second[second] += bytes;
}

// ---- Ranges: the map the window draws. What is wrong with them is the shared rule's (stream_rules.h).

// The header's ranges as segments, with what of them lies past the file's end, which bytes two of them
// claim, and which bytes none claims.
void map_segments(const dpg::dpg_file& file, std::int64_t file_size, check_report& result)
{
    const auto& header = file.header;
    auto& segments = result.segments;
    segments.push_back({"header", 0, static_cast<std::int64_t>(dpg::dpg_header_size(header.Version))});
    if (const auto thumbnail = dpg::thumbnail_range(file)) {
        segments.push_back({"thumbnail", thumbnail->offset, thumbnail->size});
    }
    segments.push_back({"audio", header.AudioStreamOffset, header.AudioStreamSize});
    segments.push_back({"video", header.VideoStreamOffset, header.VideoStreamSize});
    if (const auto gop = dpg::gop_list_range(file)) {
        segments.push_back({"gop-list", gop->offset, gop->size});
    }
    std::vector<file_gap> claimed;
    for (auto& segment : segments) {
        const auto inside = readable_part({segment.offset, segment.size}, file_size);
        segment.past_end = std::max<std::int64_t>(segment.size, 0) - inside.size;
        if (inside.size > 0) {
            claimed.push_back({inside.offset, inside.size});
        }
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            const auto& a = segments[i];
            const auto& b = segments[j];
            if (a.size <= 0 || b.size <= 0) {
                continue;
            }
            const auto from = std::max(a.offset, b.offset);
            const auto to = std::min(a.offset + a.size, b.offset + b.size);
            if (from < to) {
                result.overlaps.push_back({a.name, b.name, from, to - from});
            }
        }
    }
    std::sort(claimed.begin(), claimed.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::int64_t covered = 0;
    for (const auto& part : claimed) {
        if (part.offset > covered) {
            result.gaps.push_back({covered, part.offset - covered});
        }
        covered = std::max(covered, part.offset + part.size);
    }
    if (covered < file_size) {
        result.gaps.push_back({covered, file_size - covered});
    }
}

// ---- The video stream.

struct video_facts {
    bool readable = false;
    std::optional<dpg::sequence_header> sequence;
    std::int64_t pictures = 0;
    std::int64_t b_pictures = 0;
    std::vector<dpg::walked_picture> intra; // stream order, which is also their display order
};

io::io_status scan_video(const check_context& ctx, dpg::byte_range range, report& out, video_facts& facts,
                          check_report& result)
{
    std::optional<std::int64_t> start;
    if (auto failure = locate_sequence_header(ctx.input, range.offset, range.size, start)) {
        return failure;
    }
    facts.readable = true;
    if (!start) {
        return std::nullopt;
    }
    if (ctx.file.video_header_kind == 1) {
        out.add(severity::info, "video-riff-block", text::video_riff_block(*start),
                {num("sequence_header_offset", *start)});
    } else if (*start > 0) {
        out.add(severity::warning, "video-data-before-sequence-header", text::video_data_before_sequence_header(*start),
                {num("sequence_header_offset", *start)});
    }
    range_reader reader(ctx.input, range.offset + *start, range.size - *start);
    dpg::picture_walk walk(
        [&](const dpg::walked_picture& picture) {
            if (const auto second = ctx.second_of(picture.display_number)) {
                add_bytes(result.video_bytes_per_second, *second, picture.size);
            }
            if (picture.type == dpg::picture_type::bidirectional) {
                ++facts.b_pictures;
            }
            if (picture.type == dpg::picture_type::intra) {
                facts.intra.push_back(picture);
            }
        },
        *start);
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
        walk.feed(chunk);
    }
    walk.finish();
    facts.sequence = walk.first_sequence();
    facts.pictures = walk.pictures();
    if (ctx.fps > 0) {
        for (const auto& picture : facts.intra) {
            result.intra_seconds.push_back(static_cast<double>(picture.display_number) / ctx.fps);
        }
    }
    return std::nullopt;
}

void report_video(const check_context& ctx, dpg::byte_range video, const video_facts& facts, report& out)
{
    if (!facts.sequence) {
        return;
    }
    const auto& header = ctx.file.header;
    const auto& seq = *facts.sequence;
    std::vector<finding_number> stream{num("video_size", video.size), num("width", seq.width),
                                       num("height", seq.height), num("frame_rate_code", seq.frame_rate_code),
                                       num("pictures", facts.pictures)};
    if (ctx.fps > 0) {
        stream.push_back(real("seconds", static_cast<double>(facts.pictures) / ctx.fps));
    }
    out.add(severity::info, "video-stream", text::video_stream(video.size, seq.width, seq.height, facts.pictures),
            std::move(stream));
    const double header_fps = header.Fps / 256.0;
    const double coded_fps = dpg::frame_rate_of_code(seq.frame_rate_code);
    std::vector<finding_number> rates{real("header_fps", header_fps), real("coded_fps", coded_fps),
                                      num("frame_rate_code", seq.frame_rate_code)};
    if (coded_fps <= 0) {
        out.add(severity::warning, "video-frame-rate-vs-header",
                text::video_rate_unknown_code(seq.frame_rate_code, header_fps), rates);
    } else if (header.Fps > 0) {
        // A stream can only say the rate nearest to the header's among those MPEG-1 encoders write
        // (12 for 12.5 fps): that one is right, any other a mismatch.
        const bool agrees = dpg::is_nearest_frame_rate(coded_fps, header_fps);
        out.add(agrees ? severity::info : severity::warning, "video-frame-rate-vs-header",
                agrees ? text::video_rate_agrees(coded_fps, seq.frame_rate_code, header_fps)
                       : text::video_rate_mismatch(coded_fps, seq.frame_rate_code, header_fps),
                rates);
    }
    out.add(facts.pictures == header.FramesTotal ? severity::info : severity::warning, "video-frames-vs-header",
            text::video_frames(facts.pictures, header.FramesTotal),
            {num("pictures", facts.pictures), num("frames_total", header.FramesTotal)});
}

// ---- The console player's limits.

void check_console(const check_context& ctx, const video_facts& facts, report& out)
{
    console_facts console;
    if (facts.sequence) {
        console.width = facts.sequence->width;
        console.height = facts.sequence->height;
    }
    console.fps = ctx.fps;
    console.b_pictures = facts.b_pictures;
    for (auto& f : console_findings(console)) {
        out.findings.push_back(std::move(f));
    }
}

// ---- The audio stream.

struct audio_facts {
    std::int64_t frames = 0;
    std::optional<audio_frame_header> first;
    std::int64_t other_rate_frames = 0;
    std::int64_t skipped = 0;
    double seconds = 0;
};

io::io_status scan_audio(io::input_file& input, dpg::byte_range range, audio_facts& facts, check_report& result)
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
            ++facts.other_rate_frames;
        }
        ++facts.frames;
        const auto second = static_cast<std::int64_t>(facts.seconds);
        if (second < report_max_seconds) {
            add_bytes(result.audio_bytes_per_second, static_cast<std::size_t>(second),
                      static_cast<std::int64_t>(frame.size()));
        }
        facts.seconds += static_cast<double>(layer2_samples_per_frame) / header.sample_rate;
    }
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
    out.add(first.sample_rate == header.AudioSampleRate ? severity::info : severity::warning,
            "audio-sample-rate-vs-header", text::audio_sample_rate(first.sample_rate, header.AudioSampleRate),
            {num("stream_sample_rate", first.sample_rate), num("header_sample_rate", header.AudioSampleRate)});
    if (facts.other_rate_frames > 0) {
        out.add(severity::warning, "audio-sample-rate-changes",
                text::audio_sample_rate_changes(facts.other_rate_frames, first.sample_rate),
                {num("frames", facts.other_rate_frames), num("first_sample_rate", first.sample_rate)});
    }
    out.add(header.AudioChannels == 0 ? severity::info : severity::warning, "audio-channels-vs-header",
            text::audio_channels(first.channels(), header.AudioChannels),
            {num("stream_channels", first.channels()), num("header_channels", header.AudioChannels)});
}

// Durations: what users see as sound out of sync.
void check_drift(const check_context& ctx, const video_facts& video, const audio_facts& audio, report& out)
{
    if (!video.sequence || !audio.first || ctx.fps <= 0) {
        return;
    }
    const double video_seconds = static_cast<double>(video.pictures) / ctx.fps;
    const double audio_seconds =
        static_cast<double>(audio.frames) * layer2_samples_per_frame / audio.first->sample_rate;
    const double drift_ms = (audio_seconds - video_seconds) * 1000.0;
    out.add(std::abs(drift_ms) > drift_warning_ms ? severity::warning : severity::info, "audio-video-drift",
            text::drift(audio_seconds, video_seconds, drift_ms),
            {real("video_seconds", video_seconds), real("audio_seconds", audio_seconds), real("drift_ms", drift_ms)});
}

// ---- The GOP list: every entry must let a player seek to an I picture, and every I picture needs one.

constexpr auto gop_entry_size = static_cast<std::int64_t>(dpg::gop_entry_size);

io::io_status read_gop_list(io::input_file& input, dpg::byte_range range, std::vector<dpg::gop_entry>& entries)
{
    const std::int64_t count = range.size / gop_entry_size;
    range_reader reader(input, range.offset, count * gop_entry_size, std::size_t{1} << 16);
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            return std::nullopt;
        }
        // Chunks hold whole entries: the buffer size is a multiple of the entry size.
        const auto decoded = dpg::decode_gop_list(chunk);
        entries.insert(entries.end(), decoded.begin(), decoded.end());
    }
}

// The first entry that shows a fault, and how many show it.
struct entry_fault {
    std::int64_t count = 0;
    std::int64_t entry = 0;
    dpg::gop_entry first;
    std::int64_t expected = -1; // the frame or offset the first entry should have held, where known

    void add(std::int64_t index, dpg::gop_entry e, std::int64_t should_be = -1)
    {
        if (count++ == 0) {
            entry = index;
            first = e;
            expected = should_be;
        }
    }
};

struct gop_faults {
    entry_fault not_sorted;
    dpg::gop_entry previous;
    entry_fault outside;
    entry_fault offset;
    entry_fault frame;
};

// The I picture that `offset` begins, if any.
const dpg::walked_picture* intra_at(const std::vector<dpg::walked_picture>& intra, std::int64_t offset)
{
    auto after = std::upper_bound(intra.begin(), intra.end(), offset,
                                  [](std::int64_t at, const dpg::walked_picture& p) { return at < p.start; });
    if (after == intra.begin()) {
        return nullptr;
    }
    const auto& candidate = *std::prev(after);
    return candidate.begins_at(offset) ? &candidate : nullptr;
}

// The I picture shown as `frame`, if any.
const dpg::walked_picture* intra_shown(const std::vector<dpg::walked_picture>& by_display, std::int64_t frame)
{
    const auto found =
        std::lower_bound(by_display.begin(), by_display.end(), frame,
                         [](const dpg::walked_picture& p, std::int64_t f) { return p.display_number < f; });
    return found != by_display.end() && found->display_number == frame ? &*found : nullptr;
}

void report_entry_faults(const gop_faults& faults, std::int64_t video_size, report& out)
{
    if (faults.not_sorted.count > 0) {
        const auto& f = faults.not_sorted;
        out.add(severity::warning, "gop-list-not-sorted",
                text::gop_list_not_sorted(f.entry, f.first.frame, f.first.offset, faults.previous.frame,
                                          faults.previous.offset, f.count),
                {num("entry", f.entry), num("frame", f.first.frame), num("offset", f.first.offset),
                 num("previous_frame", faults.previous.frame), num("previous_offset", faults.previous.offset),
                 num("entries_affected", f.count)});
    }
    if (faults.outside.count > 0) {
        const auto& f = faults.outside;
        out.add(severity::error, "gop-list-offset-outside-video",
                text::gop_offset_outside_video(f.entry, f.first.offset, video_size, f.count),
                {num("entry", f.entry), num("offset", f.first.offset), num("video_size", video_size),
                 num("entries_affected", f.count)});
    }
    if (faults.offset.count > 0) {
        const auto& f = faults.offset;
        out.add(severity::error, "gop-list-entry-offset", text::gop_entry_offset(f.entry, f.first.offset, f.count),
                {num("entry", f.entry), num("frame", f.first.frame), num("offset", f.first.offset),
                 num("entries_affected", f.count)});
    }
    if (faults.frame.count > 0) {
        const auto& f = faults.frame;
        std::vector<finding_number> numbers{num("entry", f.entry), num("frame", f.first.frame),
                                            num("offset", f.first.offset)};
        if (f.expected >= 0) {
            numbers.push_back(num("intra_frame", f.expected));
        }
        numbers.push_back(num("entries_affected", f.count));
        out.add(severity::warning, "gop-list-entry-frame",
                text::gop_entry_frame(f.entry, f.first.frame, f.first.offset, f.expected, f.count), std::move(numbers));
    }
}

// I pictures that no entry names, by offset or by frame: a seek meant for one lands on the listed I
// picture before it.
void report_missing_intra(const check_context& ctx, const video_facts& facts, const std::vector<bool>& named,
                          report& out)
{
    std::int64_t missing = 0;
    std::int64_t first_missing = 0;
    std::int64_t longest = 0;
    std::int64_t reachable = 0; // display number of the last I picture seeking can land on
    bool pending = false;
    for (std::size_t i = 0; i < facts.intra.size(); ++i) {
        const auto frame = facts.intra[i].display_number;
        if (!named[i]) {
            if (missing++ == 0) {
                first_missing = frame;
            }
            pending = true;
            continue;
        }
        if (pending) {
            longest = std::max(longest, frame - reachable);
        }
        reachable = frame;
        pending = false;
    }
    if (pending) {
        longest = std::max(longest, facts.pictures - reachable);
    }
    if (missing == 0) {
        return;
    }
    std::vector<finding_number> numbers{num("intra_pictures", missing), num("first_frame", first_missing),
                                        num("longest_gap_frames", longest)};
    if (ctx.fps > 0) {
        numbers.push_back(real("longest_gap_seconds", static_cast<double>(longest) / ctx.fps));
    }
    out.add(severity::warning, "gop-list-missing-intra",
            text::gop_missing_intra(missing, first_missing, longest, ctx.fps), std::move(numbers));
}

io::io_status check_gop_list(const check_context& ctx, const video_facts& facts, report& out, check_report& result)
{
    const auto range = dpg::gop_list_range(ctx.file);
    if (range && range->size <= 0) {
        out.add(severity::warning, "gop-list-empty", text::gop_list_empty(range->size),
                {num("gop_list_size", range->size)});
    }
    if (!range || range->size <= 0 || !io::range_fits(range->offset, range->size, ctx.file_size)) {
        return std::nullopt;
    }
    const std::int64_t count = range->size / gop_entry_size;
    out.add(severity::info, "gop-list", text::gop_list(count, range->offset, range->size),
            {num("gop_list_offset", range->offset), num("gop_list_size", range->size), num("entries", count)});
    if (range->size % gop_entry_size != 0) {
        out.add(severity::warning, "gop-list-size", text::gop_list_size(range->size),
                {num("gop_list_size", range->size), num("entry_size", gop_entry_size)});
    }
    std::vector<dpg::gop_entry> entries;
    if (auto failure = read_gop_list(ctx.input, *range, entries)) {
        return failure;
    }
    const auto video_size = ctx.file.header.VideoStreamSize;
    // Without a sequence header there are no pictures to compare the entries with.
    const bool compare = facts.sequence.has_value();
    auto by_display = facts.intra;
    std::stable_sort(by_display.begin(), by_display.end(),
                     [](const auto& a, const auto& b) { return a.display_number < b.display_number; });
    std::vector<bool> named(facts.intra.size(), false);
    const auto mark = [&](const dpg::walked_picture* picture) {
        if (picture != nullptr) {
            const auto at = intra_at(facts.intra, picture->start);
            named[static_cast<std::size_t>(at - facts.intra.data())] = true;
        }
    };
    gop_faults faults;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto e = entries[i];
        const auto index = static_cast<std::int64_t>(i);
        if (ctx.fps > 0) {
            result.gop_entry_seconds.push_back(static_cast<double>(e.frame) / ctx.fps);
        }
        if (i > 0 && (e.frame <= entries[i - 1].frame || e.offset <= entries[i - 1].offset)) {
            if (faults.not_sorted.count == 0) {
                faults.previous = entries[i - 1];
            }
            faults.not_sorted.add(index, e);
        }
        if (e.offset < 0 || e.offset >= video_size) {
            faults.outside.add(index, e);
            continue;
        }
        if (!compare) {
            continue;
        }
        const auto* at_offset = intra_at(facts.intra, e.offset);
        const auto* shown = intra_shown(by_display, e.frame);
        mark(at_offset);
        mark(shown);
        if (at_offset == nullptr) {
            faults.offset.add(index, e);
        }
        if (at_offset != nullptr ? at_offset->display_number != e.frame : shown == nullptr) {
            faults.frame.add(index, e, at_offset != nullptr ? at_offset->display_number : -1);
        }
    }
    report_entry_faults(faults, video_size, out);
    if (compare) {
        report_missing_intra(ctx, facts, named, out);
    }
    return std::nullopt;
}

// ---- Version 4's thumbnail.

io::io_status check_thumbnail(const check_context& ctx, report& out)
{
    const auto range = dpg::thumbnail_range(ctx.file);
    if (!range) {
        return std::nullopt;
    }
    const auto& tag = ctx.file.thumbnail->ThumbnailTag;
    if (tag != dpg::thumbnail_tag) {
        out.add(severity::warning, "thumbnail-tag", text::thumbnail_tag(std::string_view(tag.data(), tag.size())), {});
    }
    const auto& header = ctx.file.header;
    const std::int64_t end = range->offset + range->size;
    const bool past_file = end > ctx.file_size;
    const bool into_audio = header.AudioStreamSize > 0 && header.AudioStreamOffset < end;
    if (past_file || into_audio) {
        out.add(severity::error, "thumbnail-does-not-fit",
                text::thumbnail_does_not_fit(range->offset, range->size, header.AudioStreamOffset, ctx.file_size,
                                             into_audio),
                {num("thumbnail_offset", range->offset), num("thumbnail_size", range->size),
                 num("audio_offset", header.AudioStreamOffset), num("file_size", ctx.file_size)});
    }
    if (past_file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(range->size));
    std::size_t got = 0;
    if (auto failure = ctx.input.read_at(range->offset, pixels, got)) {
        return failure;
    }
    if (got != pixels.size()) {
        return io::io_error{std::string(io::text::ended_before_stream), ctx.input.path(),
                             std::make_error_code(std::errc::io_error)};
    }
    const auto first = dpg::read_le16(pixels, 0);
    for (std::size_t at = 2; at < pixels.size(); at += 2) {
        if (dpg::read_le16(pixels, at) != first) {
            return std::nullopt;
        }
    }
    // Bit 15 only marks a pixel as drawn; black is every colour bit clear.
    const bool black = (first & 0x7FFFU) == 0;
    out.add(severity::info, "thumbnail-one-colour", text::thumbnail_one_colour(first, black),
            {num("colour", first), num("black", black ? 1 : 0)});
    return std::nullopt;
}

} // namespace

std::string_view severity_name(severity level)
{
    switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::info: break;
    }
    return "info";
}

const finding_number* finding::number(std::string_view name) const
{
    const auto found = std::find_if(numbers.begin(), numbers.end(), [&](const auto& n) { return n.name == name; });
    return found == numbers.end() ? nullptr : &*found;
}

bool has_errors(const std::vector<finding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.level == severity::error; });
}

check_report inspect(const dpg::dpg_file& file, const io::copy_observer& observer)
{
    check_report result;
    result.file_size = file.file_size;
    report out;
    io::input_file input;
    const auto unreadable = [&](const io::io_error& error) {
        result.findings = {finding{severity::error, "file-unreadable", dpg::text::describe(error), {}}};
        return result;
    };
    if (auto failure = input.open(file.path)) {
        return unreadable(*failure);
    }
    if (!(input.identity() == file.identity)) {
        result.findings = {finding{severity::error, "file-changed-on-disk", text::file_changed(file.path), {}}};
        return result;
    }
    const auto& header = file.header;
    const check_context ctx{file, input, input.size(), header.Fps > 0 ? header.Fps / 256.0 : 0.0};
    const auto video = readable_part(dpg::stream_range(header, dpg::stream_kind::video), ctx.file_size);
    const auto audio = readable_part(dpg::stream_range(header, dpg::stream_kind::audio), ctx.file_size);
    if (observer) {
        // What the check reads is, near enough, both streams, the GOP list and the thumbnail.
        std::int64_t total = audio.size + video.size;
        for (const auto& range : {dpg::gop_list_range(file), dpg::thumbnail_range(file)}) {
            total += range ? readable_part(*range, ctx.file_size).size : 0;
        }
        input.observe_reads(observer, total);
    }
    result.file_size = ctx.file_size;
    map_segments(file, ctx.file_size, result);
    std::vector<file_fault> faults;
    if (auto failure = find_faults(file, input, faults)) {
        return unreadable(*failure);
    }
    add_fault_findings(out.findings, faults);
    if (!dpg::is_known_version(header.Version)) {
        out.add(severity::warning, "header-version-unknown", text::version_unknown(header.Version),
                {num("version_byte", static_cast<unsigned char>(header.Version))});
    }

    video_facts vfacts;
    if (auto failure = scan_video(ctx, video, out, vfacts, result)) {
        return unreadable(*failure);
    }
    report_video(ctx, video, vfacts, out);
    check_console(ctx, vfacts, out);

    audio_facts afacts;
    if (audio.size > 0) {
        if (auto failure = scan_audio(input, audio, afacts, result)) {
            return unreadable(*failure);
        }
    }
    report_audio(ctx, audio, afacts, out);
    if (afacts.first) {
        for (auto& f : console_findings({.sample_rate = afacts.first->sample_rate})) {
            out.findings.push_back(std::move(f));
        }
    }
    check_drift(ctx, vfacts, afacts, out);

    if (auto failure = check_gop_list(ctx, vfacts, out, result)) {
        return unreadable(*failure);
    }
    if (auto failure = check_thumbnail(ctx, out)) {
        return unreadable(*failure);
    }
    result.findings = std::move(out.findings);
    return result;
}

std::vector<finding> console_findings(const console_facts& facts)
{
    report out;
    if (facts.width && facts.height) {
        const int width = *facts.width;
        const int height = *facts.height;
        const bool size_within = width == console_width && height <= console_max_height;
        out.add(size_within ? severity::info : severity::warning, "console-video-size",
                text::console_size(width, height, size_within),
                {num("width", width), num("height", height), num("console_width", console_width),
                 num("console_max_height", console_max_height)});
    }
    if (facts.fps > 0) {
        const bool rate_within = facts.fps <= console_max_fps;
        out.add(rate_within ? severity::info : severity::warning, "console-frame-rate",
                text::console_rate(facts.fps, rate_within),
                {real("header_fps", facts.fps), real("console_max_fps", console_max_fps)});
    }
    if (facts.b_pictures > 0) {
        out.add(severity::warning, "console-b-pictures", text::console_b_pictures(facts.b_pictures),
                {num("b_pictures", facts.b_pictures)});
    }
    if (facts.sample_rate && *facts.sample_rate != console_sample_rate) {
        out.add(severity::warning, "console-sample-rate", text::console_sample_rate(*facts.sample_rate),
                {num("sample_rate", *facts.sample_rate), num("console_sample_rate", console_sample_rate)});
    }
    return std::move(out.findings);
}

std::vector<finding> check(const dpg::dpg_file& file, const io::copy_observer& observer)
{
    return inspect(file, observer).findings;
}

std::string numbers_text(const finding& f)
{
    std::string text;
    for (const auto& number : f.numbers) {
        text += (text.empty() ? "" : ", ") + number.name + "=";
        text += std::holds_alternative<std::int64_t>(number.value)
                    ? dpg::integer_text(std::get<std::int64_t>(number.value))
                    : text::rate_text(std::get<double>(number.value));
    }
    return text;
}

std::string finding_line(const finding& f)
{
    std::string line = std::string(severity_name(f.level)) + "\t" + f.code + "\t" + f.message;
    if (!f.numbers.empty()) {
        line += " [" + numbers_text(f) + "]";
    }
    return line;
}

std::string report_text(const std::string& path, const std::vector<finding>& findings)
{
    std::string lines = path + "\n";
    for (const auto& f : findings) {
        lines += finding_line(f) + "\n";
    }
    return lines;
}

} // namespace streams
