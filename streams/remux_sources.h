#pragma once

#include "packetizers.h"

#include <cstdint>
#include <optional>
#include <vector>

// The remux's packet sources: each stream's own bytes cut into the packets a container stores, each
// with its times in the stream's own exact unit (video: frames of the DPG header's rate; audio:
// samples of its first frame's rate).
namespace streams {

struct timed_packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    bool key = false;
};

// Video pictures in decode order with their display times: the picture walk's display number, which
// counts the pictures before its group of pictures plus its temporal_reference over the whole stream,
// so B pictures anywhere are timed right. Pictures decode one frame before the earliest can be shown
// (a B picture's anchor comes first): decode time is the picture's number minus one.
class video_source {
public:
    // `reader` starts at the stream's first sequence header.
    explicit video_source(range_reader& reader) : packets_(reader) {}

    // The next packet; `got` is false after the last one, and once a packet grew past
    // dpg::max_picture_bytes (oversized_at() then says where).
    io::io_status next(timed_packet& packet, bool& got);

    // Range offset of a packet that grew past dpg::max_picture_bytes; the stream ends before it.
    std::optional<std::int64_t> oversized_at() const { return packets_.oversized_at(); }

    std::int64_t pictures() const { return decoded_; }

private:
    video_packetizer packets_;
    std::int64_t decoded_ = 0; // pictures given out
};

// Layer II frames with their times in samples per channel.
class audio_source {
public:
    explicit audio_source(range_reader& reader) : frames_(reader) {}

    io::io_status next(timed_packet& packet, audio_frame_header& header, bool& got);

private:
    audio_packetizer frames_;
    std::int64_t samples_ = 0;
};

} // namespace streams
