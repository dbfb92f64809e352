/*
 * Maps the ranges that the header names and examines the thumbnail. map_segments turns the ranges
 * into segments and derives the bytes past the file's end, the overlaps between pairs and the
 * gaps; it fills the result and adds no finding. check_thumbnail reports an unexpected tag, a
 * range that does not fit and a picture of a single colour, and returns a failure when the pixels
 * cannot be read in full.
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
#include "outcomes/outcome.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace streams::check_steps {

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
        // What lies inside the file counts as claimed: in a file of 1000 bytes, a segment at 900
        // of size 300 has 100 bytes inside and past_end 200. A negative size counts as 0.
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
            // Ends are exclusive, so ranges that just touch share nothing. Ranges 0 to 100 and 80
            // to 200 share 20 bytes from 80.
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
        // max keeps a part that lies inside an earlier one from pulling covered back. In a file of
        // 120 bytes, parts 0 to 40, 10 to 20 and 60 to 100 leave gaps at 40 and 100, 20 bytes
        // each.
        covered = std::max(covered, part.offset + part.size);
    }
    if (covered < file_size) {
        result.gaps.push_back({covered, file_size - covered});
    }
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
    // Audio that has bytes must not begin before the thumbnail's end: with the end at 1100, audio
    // at 1000 is too early and audio at 1100 fits.
    const bool into_audio = header.AudioStreamSize > 0 && header.AudioStreamOffset < end;
    if (past_file || into_audio) {
        out.add(severity::error, "thumbnail-does-not-fit",
                text::thumbnail_does_not_fit(range->offset, range->size, header.AudioStreamOffset, ctx.file_size,
                                             into_audio),
                {num("thumbnail_offset", range->offset), num("thumbnail_size", range->size),
                 num("audio_offset", header.AudioStreamOffset), num("file_size", ctx.file_size)});
    }
    // Without all its bytes in the file the picture cannot be judged; running into the audio alone
    // does not stop the check.
    if (past_file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(range->size));
    std::size_t got = 0;
    if (auto failure = ctx.input.read_at(range->offset, pixels, got)) {
        return failure;
    }
    if (got != pixels.size()) {
        return outcomes::failure(outcomes::kind::ended_early, ctx.input.path());
    }
    const auto first = dpg::read_le16(pixels, 0);
    // Whole 16-bit values are compared, and the first that differs ends the check without a
    // finding.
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

} // namespace streams::check_steps
