#include "remux_sources.h"

#include "dpg/picture_walk.h"

#include <algorithm>

namespace streams {

std::optional<std::int64_t> video_source::oversized_at() const
{
    if (held_oversized_) {
        return held_oversized_;
    }
    return packets_.oversized_at();
}

void video_source::time_picture(const video_packet_info& info, timed_packet& packet)
{
    if (info.group_start) {
        group_start_ = decoded_;
    }
    packet.dts = decoded_ - 1;
    const auto shown = group_start_ + dpg::place_in_gop(info.picture->temporal_reference, decoded_ - group_start_);
    // A broken temporal_reference cannot put a picture before its decoding.
    packet.pts = std::max(shown, packet.dts);
    packet.duration = 1;
    packet.key = info.picture->type == dpg::picture_type::intra;
    ++decoded_;
}

io::io_status video_source::next(timed_packet& packet, bool& got)
{
    got = false;
    for (;;) {
        bool raw_left = false;
        if (held_oversized_) {
            return std::nullopt;
        }
        if (auto failure = packets_.next(raw_, raw_left)) {
            return failure;
        }
        if (!raw_left) {
            if (held_.empty()) {
                return std::nullopt;
            }
            // Bytes without a picture at the stream's end go out alone.
            packet.bytes.swap(held_);
            held_.clear();
            packet.pts = packet.dts = decoded_ - 1;
            packet.duration = 0;
            packet.key = false;
            got = true;
            return std::nullopt;
        }
        const auto at = position_;
        position_ += static_cast<std::int64_t>(raw_.size());
        const auto info = describe_video_packet(raw_);
        if (held_.empty()) {
            held_at_ = at;
        }
        if (held_.size() + raw_.size() > dpg::max_picture_bytes) {
            held_oversized_ = held_at_;
            held_ = {};
            return std::nullopt;
        }
        held_.insert(held_.end(), raw_.begin(), raw_.end());
        if (!info.picture) {
            continue;
        }
        packet.bytes.swap(held_);
        held_.clear();
        time_picture(info, packet);
        got = true;
        return std::nullopt;
    }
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
