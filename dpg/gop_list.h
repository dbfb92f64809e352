#pragma once

#include "dpg_file.h"
#include "io/file_io.h"
#include "picture_walk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The GOP list of versions 2 and 4, and the scan of an MPEG-1 video elementary stream that makes it.
// The list holds one entry of 8 bytes per I picture, in stream order: the picture's number in display
// order (from 0), then the video stream offset where a decoder can start on it, both little-endian
// 32-bit integers.
namespace dpg {

struct gop_entry {
    std::int64_t frame = 0;  // the I picture's number in display order, from 0
    std::int64_t offset = 0; // video stream offset of its sequence header, else GOP header, else picture
    bool operator==(const gop_entry&) const = default;
};
inline constexpr std::size_t gop_entry_size = 8;

// The list's bytes. Every frame and offset must fit in 32 bits (the writer checks the stream's size).
std::vector<std::uint8_t> encode_gop_list(std::span<const gop_entry> entries);
// The whole entries of `bytes`; a trailing part of an entry is ignored.
std::vector<gop_entry> decode_gop_list(std::span<const std::uint8_t> bytes);
// Reads the whole entries of the list at `range` of `file` in pieces, so that a list of any size (a
// header may name gigabytes) is read in bounded memory: each piece goes to `take`, which returns false
// to stop. A file that ends before the list does is an error.
using gop_list_piece = std::function<bool(std::span<const gop_entry> entries)>;
io::io_status read_gop_list(io::input_file& file, byte_range range, const gop_list_piece& take);

// What a scan of a video elementary stream found.
struct video_stream_facts {
    std::vector<gop_entry> gop_list;
    std::int64_t pictures = 0;   // picture start codes: the DPG header's FramesTotal
    std::int64_t b_pictures = 0; // pictures of type B, which the console does not play
    // I pictures whose entry has no sequence header: a decoder cannot start there on the console.
    std::int64_t intra_without_sequence_header = 0;
    // Where the first picture larger_than_any_picture() begins (its walked start); nullopt for none.
    std::optional<std::int64_t> oversized_picture;
    bool starts_with_sequence_header = false; // the stream's first bytes are a sequence header's code
    bool sequence_extension = false;          // an extension of ID 1 follows a sequence header: MPEG-2
    // From the first sequence header; all 0 when there is none.
    int width = 0;
    int height = 0;
    int frame_rate_code = 0;
};

// Scans a video elementary stream fed in pieces of any size through the picture walk. A frame number
// is the I picture's display number, so a stream with B pictures gets display order.
class gop_list_builder {
public:
    gop_list_builder();
    // The walk calls back into the builder that holds it.
    gop_list_builder(const gop_list_builder&) = delete;
    gop_list_builder& operator=(const gop_list_builder&) = delete;
    void feed(std::span<const std::uint8_t> bytes);
    // The stream has ended: a header it ended inside counts with the bytes there were. Again is harmless.
    void finish();
    // Complete once finished.
    const video_stream_facts& facts() const { return facts_; }

private:
    video_stream_facts facts_;
    picture_walk walk_;
    // The stream's first bytes, until there are enough to tell whether a sequence header opens it.
    std::array<std::uint8_t, 4> head_{};
    std::size_t head_size_ = 0;
};

// Scans `range` of `file` through a buffer of io::copy_buffer_size bytes; the observer hears of the bytes
// scanned and can stop the scan, which then fails as cancelled.
io::io_status scan_video_stream(io::input_file& file, byte_range range, video_stream_facts& facts,
                                const io::copy_observer& observer = {});

} // namespace dpg
