/*
 * Stamps packets with times as the packetizers cut them: video from the picture walk's numbers,
 * audio from a running sample count.
 */
#include "remux_sources.h"

#include <algorithm>

namespace streams {

io::io_status video_source::next(timed_packet& packet, bool& got)
{
    if (auto failure = packets_.next(packet.bytes, got); failure || !got) {
        return failure;
    }
    const auto& picture = packets_.picture();
    // Numbers start at 0, so the first picture decodes at -1. In I P B order, P (number 1, shown
    // 2) gets dts 0 and pts 2, B dts 1 and pts 1.
    packet.dts = picture.number - 1;
    // A broken temporal_reference cannot put a picture before its decoding.
    packet.pts = std::max(picture.display_number, packet.dts);
    packet.duration = 1;
    packet.key = picture.type == dpg::picture_type::intra;
    ++decoded_;
    return std::nullopt;
}

io::io_status audio_source::next(timed_packet& packet, audio_frame_header& header, bool& got)
{
    if (auto failure = frames_.next(packet.bytes, header, got)) {
        return failure;
    }
    if (got) {
        packet.pts = packet.dts = samples_;
        packet.duration = layer2_samples_per_frame;
        packet.key = true;
        samples_ += layer2_samples_per_frame;
    }
    return std::nullopt;
}

} // namespace streams
