#pragma once

#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"
#include "mpeg_audio.h"
#include "range_reader.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

// Cutting the DPG file's elementary streams into the packets a container stores, each packet the
// stream's own bytes.
namespace streams {

// Video packets, one picture each, cut where the picture walk bounds the pictures: a packet begins
// where a decoder can start on its picture (its sequence and GOP headers travel with it) and runs to
// where the next one begins, so the remux's packets, the check and the GOP list agree by construction.
// The bytes before the first picture go with it; a stream without a picture gives no packet. For a
// stream of sequence, GOP and picture headers and slices, these are the packets FFmpeg's MPEG video
// parser cuts from the extracted stream; user data between one picture's slices and the next
// picture's headers stays with the picture before, where FFmpeg's parser would give it to the next.
class video_packetizer {
public:
    explicit video_packetizer(range_reader& reader);
    // The walk calls back into the packetizer that holds it.
    video_packetizer(const video_packetizer&) = delete;
    video_packetizer& operator=(const video_packetizer&) = delete;

    // Sets `packet` to the next packet; `got` is false after the last one, and also once a packet has
    // grown past dpg::max_picture_bytes, which keeps memory bounded whatever the stream holds.
    io::io_status next(std::vector<std::uint8_t>& packet, bool& got);
    // The walk's record of the last packet's picture; its offsets are range offsets.
    const dpg::walked_picture& picture() const { return picture_; }

    // Range offset of the packet that grew past dpg::max_picture_bytes; nullopt while none has.
    std::optional<std::int64_t> oversized_at() const { return oversized_; }

private:
    range_reader& reader_;
    dpg::picture_walk walk_;
    std::deque<dpg::walked_picture> walked_; // pictures whose bytes have all been read
    std::vector<std::uint8_t> bytes_;        // read from range offset cut_ - used_ on
    std::size_t used_ = 0;                   // bytes_ before this already belong to a packet
    std::int64_t cut_ = 0;                   // range offset where the next packet begins
    dpg::walked_picture picture_;
    bool ended_ = false;
    std::optional<std::int64_t> oversized_;
};

// Layer II frames one after another. Bytes that are no frame header are skipped one at a time until a
// header follows; a frame cut short by the stream's end is no frame.
class audio_packetizer {
public:
    explicit audio_packetizer(range_reader& reader) : reader_(reader) {}

    // Sets `frame` to the next frame's bytes and `header` to its header; `got` is false after the last one.
    io::io_status next(std::vector<std::uint8_t>& frame, audio_frame_header& header, bool& got);

    // Bytes passed over so far: between frames, or the incomplete frame at the end.
    std::int64_t skipped_bytes() const { return skipped_; }
    // Range offset of the byte after the last frame handed over, or after the bytes passed over since.
    std::int64_t position() const { return reader_.position() - static_cast<std::int64_t>(bytes_.size() - start_); }

private:
    // Makes at least `count` bytes available from start_ on; false at the stream's end.
    io::io_status fill(std::size_t count, bool& available);

    range_reader& reader_;
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
    bool ended_ = false;
    std::int64_t skipped_ = 0;
};

} // namespace streams

namespace streams {

// Range offset of the first sequence header start code (00 00 01 B3) of the byte range, read through
// a buffer of fixed size; nullopt when the range holds none.
io::io_status locate_sequence_header(io::input_file& file, std::int64_t offset, std::int64_t size,
                                     std::optional<std::int64_t>& found);

} // namespace streams
