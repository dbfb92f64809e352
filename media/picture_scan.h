#pragma once

#include "range_reader.h"

#include "dpg/mpeg1_video.h"

#include <cstdint>
#include <functional>
#include <optional>

// One pass over an MPEG-1 video stream that tells each picture's place, type, display number and
// size, holding nothing but the picture in hand.
namespace media {

// A picture as it lies in the stream. Offsets are video stream offsets; -1 where there is none.
struct scanned_picture {
    std::int64_t sequence_offset = -1; // the sequence header directly before it (user data and
    std::int64_t group_offset = -1;    // extensions between count as directly), and the GOP header
    std::int64_t picture_offset = 0;   // its picture start code
    std::int64_t size = 0;             // from its first header to the next picture's first header
    dpg::picture_type type = dpg::picture_type::unknown;
    // Number in display order, counted from 0: the pictures of the earlier GOPs, then its
    // temporal_reference within its own.
    std::int64_t display_number = 0;

    std::int64_t first_offset() const
    {
        return sequence_offset >= 0 ? sequence_offset : group_offset >= 0 ? group_offset : picture_offset;
    }
};

struct video_scan {
    std::optional<dpg::sequence_header> sequence; // the first one
    std::int64_t pictures = 0;
};

// Reads `reader` (which begins at video stream offset `stream_offset`, normally at the first sequence
// header) to its end and calls `on_picture` for every picture, in stream order, once its size is known.
dpg::io_status scan_pictures(range_reader& reader, std::int64_t stream_offset,
                             const std::function<void(const scanned_picture&)>& on_picture, video_scan& result);

} // namespace media
