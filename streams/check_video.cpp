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
#include <deque>
#include <functional>
#include <optional>

namespace streams::check_steps {

// ---- The video stream.

void video_walk::feed(std::int64_t stream_offset, std::span<const std::uint8_t> bytes)
{
    if (!walk_) {
        start_ = stream_offset;
        next_ = stream_offset;
        // The callback holds this, so the object must stay at its address while the walk lives. It
        // counts a picture's bytes twice: by second of display time, and in the window of pictures
        // in stream order.
        walk_.emplace(
            [this](const dpg::walked_picture& picture) {
                take_into_last_second(picture);
                if (const auto second = ctx_.second_of(picture.display_number)) {
                    add_bytes(result_.video_bytes_per_second, *second, picture.size);
                }
                if (picture.type == dpg::picture_type::bidirectional) {
                    ++facts_.b_pictures;
                }
                if (picture.type == dpg::picture_type::intra) {
                    facts_.intra.push_back(picture);
                }
            },
            stream_offset);
    }
    // Bytes that do not begin exactly at next_ are dropped, so the walk sees neither a gap nor a
    // repeat, and scan_video can read on from next_.
    if (stream_offset == next_) {
        walk_->feed(bytes);
        next_ += std::ssize(bytes);
    }
}

void video_walk::take_into_last_second(const dpg::walked_picture& picture)
{
    const auto in_a_second = static_cast<std::size_t>(dpg::pictures_in_a_second(ctx_.fps));
    if (in_a_second == 0) {
        return;
    }
    last_second_.push_back(picture);
    last_second_bytes_ += picture.size;
    // With three pictures to a second and sizes 10, 20, 30 and 40, the sum runs 10, 30, 60 and
    // then 100 - 10 = 90. Windows not yet full count too, so a stream shorter than a second still
    // gets a value.
    if (last_second_.size() > in_a_second) {
        last_second_bytes_ -= last_second_.front().size;
        last_second_.pop_front();
    }
    // A later window of equal size does not replace the earlier one. The time is that of the
    // window's first picture in stream order.
    if (last_second_bytes_ > facts_.largest_second_bytes) {
        facts_.largest_second_bytes = last_second_bytes_;
        facts_.largest_second_at = static_cast<double>(last_second_.front().display_number) / ctx_.fps;
    }
}

// Clears what the callback has written. next_ needs no reset because the next feed sets it; the
// facts that finish writes are left alone, so call this before finish.
void video_walk::restart()
{
    walk_.reset();
    start_.reset();
    last_second_.clear();
    last_second_bytes_ = 0;
    facts_.largest_second_bytes = 0;
    facts_.largest_second_at = 0;
    facts_.b_pictures = 0;
    facts_.intra.clear();
    result_.video_bytes_per_second.clear();
}

void video_walk::finish()
{
    // Nothing was fed, so sequence stays empty, and report_video and check_gop_list then make no
    // comparisons with the stream.
    if (!walk_) {
        return;
    }
    walk_->finish();
    facts_.sequence = walk_->first_sequence();
    facts_.mpeg2 = walk_->sequence_extension();
    facts_.pictures = walk_->pictures();
}

io::io_status scan_video(const check_context& ctx, dpg::byte_range range, report& out, video_walk& walk,
                         video_facts& facts, check_report& result)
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
    // Facts from a walk that began elsewhere must not mix with these. A walk not yet fed has no
    // start, so it comes here too.
    if (walk.start() != start) {
        walk.restart();
    }
    // Both offsets count from range.offset: with the stream at byte 1000 of the file and its first
    // 4096 bytes already walked, reading resumes at byte 5096.
    const auto from = walk.start() ? walk.next() : *start;
    range_reader reader(ctx.input, range.offset + from, range.size - from);
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
        // position() already includes this chunk, so its length is taken off to get the chunk's
        // start, which must equal next() for feed to accept it.
        walk.feed(from + reader.position() - std::ssize(chunk), chunk);
    }
    walk.finish();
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
    out.add(severity::info, "video-stream",
            text::video_stream(video.size, seq.width, seq.height, facts.pictures, facts.mpeg2), std::move(stream));
    // Fps counts 256ths of a frame per second: 6144 / 256 = 24.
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

void check_player(const check_context& ctx, const video_facts& facts, const dpg::player_profile& player, report& out)
{
    const int version = dpg::version_value(ctx.file.header.Version);
    // An unknown version gets no finding here; the player is asked about known ones only.
    if (dpg::is_known_version(ctx.file.header.Version) && !player.plays_version(version)) {
        out.add(severity::warning, std::string(version_not_played_code), text::version_not_played(player, version),
                {num("version", version)});
    }
    const std::int64_t limit = player.max_video_bytes_per_second();
    // The comparison is in bytes, the finding in kilobits: 96000 bytes become 96000 * 8 / 1000 =
    // 768. A second exactly at the limit passes.
    if (facts.largest_second_bytes > limit) {
        out.add(severity::warning, std::string(bitrate_above_player_code),
                text::video_bitrate_above_player(player, facts.largest_second_bytes, facts.largest_second_at),
                {real("largest_second_kbps", static_cast<double>(facts.largest_second_bytes) * 8 / 1000),
                 real("from_seconds", facts.largest_second_at), num("player_max_kbps", player.max_video_kbps)});
    }
}

} // namespace streams::check_steps
