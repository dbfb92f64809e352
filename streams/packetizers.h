#pragma once

#include "dpg/mpeg1_video.h"
#include "mpeg_audio.h"
#include "range_reader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Cutting the DPG file's elementary streams into the packets a container stores, each packet the
// stream's own bytes.
namespace streams {

// Video packets cut where FFmpeg's MPEG video parser cuts a raw stream, so that a remuxed file holds
// the same packets as the extracted stream read by FFmpeg: a packet runs from its first byte through
// the slices of one picture and ends before the next start code that is not a slice's (the sequence
// and group headers before a picture travel with it); a sequence end code ends the packet it is in.
class video_packetizer {
public:
    explicit video_packetizer(range_reader& reader) : reader_(reader) {}

    // Sets `packet` to the next packet; `got` is false after the last one, and also once a packet has
    // grown past dpg::max_picture_bytes, which keeps memory bounded whatever the stream holds.
    io::io_status next(std::vector<std::uint8_t>& packet, bool& got);

    // Range offset of the packet that grew past dpg::max_picture_bytes; nullopt while none has.
    std::optional<std::int64_t> oversized_at() const { return oversized_; }

private:
    // Moves the bytes before chunk index `cut` (negative: inside the bytes kept from earlier chunks)
    // into `packet`.
    void take(std::ptrdiff_t cut, std::vector<std::uint8_t>& packet);
    void take_bytes(std::ptrdiff_t cut, std::vector<std::uint8_t>& packet);

    range_reader& reader_;
    std::span<const std::uint8_t> chunk_;
    std::size_t scanned_ = 0; // chunk bytes searched for start codes
    std::size_t kept_ = 0;    // chunk bytes before this one already belong to a packet or to pending_
    std::vector<std::uint8_t> pending_;
    std::uint32_t state_ = 0xFFFFFFFFU;
    bool in_slices_ = false;
    bool ended_ = false;
    std::int64_t emitted_ = 0; // bytes of the packets given out
    std::optional<std::int64_t> oversized_;
};

// What the headers at the start of a video packet say (they all precede its first slice).
struct video_packet_info {
    bool sequence_header = false;
    bool group_start = false;
    std::optional<dpg::picture_header> picture;
};
video_packet_info describe_video_packet(std::span<const std::uint8_t> packet);

// Layer II frames one after another. Bytes that are no frame header are skipped one at a time until a
// header follows; a frame cut short by the stream's end is no frame.
class audio_packetizer {
public:
    explicit audio_packetizer(range_reader& reader) : reader_(reader) {}

    // Sets `frame` to the next frame's bytes and `header` to its header; `got` is false after the last one.
    io::io_status next(std::vector<std::uint8_t>& frame, audio_frame_header& header, bool& got);

    // Bytes passed over so far: between frames, or the incomplete frame at the end.
    std::int64_t skipped_bytes() const { return skipped_; }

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
