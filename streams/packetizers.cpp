#include "packetizers.h"

#include "dpg/picture_walk.h"
#include <algorithm>

namespace streams {

void video_packetizer::take(std::ptrdiff_t cut, std::vector<std::uint8_t>& packet)
{
    take_bytes(cut, packet);
    if (packet.size() > dpg::max_picture_bytes) {
        oversized_ = emitted_;
        ended_ = true;
        packet.clear();
        return;
    }
    emitted_ += static_cast<std::int64_t>(packet.size());
}

void video_packetizer::take_bytes(std::ptrdiff_t cut, std::vector<std::uint8_t>& packet)
{
    if (cut >= 0) {
        packet.swap(pending_);
        packet.insert(packet.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(kept_), chunk_.begin() + cut);
        pending_.clear();
        kept_ = static_cast<std::size_t>(cut);
        return;
    }
    // The start code began in an earlier chunk: its first bytes go with the next packet.
    const auto split = pending_.end() + cut;
    packet.assign(pending_.begin(), split);
    pending_.erase(pending_.begin(), split);
    kept_ = 0;
}

io::io_status video_packetizer::next(std::vector<std::uint8_t>& packet, bool& got)
{
    got = false;
    packet.clear();
    while (!ended_) {
        if (scanned_ == chunk_.size()) {
            pending_.insert(pending_.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(kept_), chunk_.end());
            if (pending_.size() > dpg::max_picture_bytes) {
                oversized_ = emitted_;
                ended_ = true;
                pending_ = {};
                return std::nullopt;
            }
            if (auto failure = reader_.next(chunk_)) {
                return failure;
            }
            scanned_ = 0;
            kept_ = 0;
            if (chunk_.empty()) {
                ended_ = true;
                if (!pending_.empty()) {
                    packet.swap(pending_);
                    pending_.clear();
                    emitted_ += static_cast<std::int64_t>(packet.size());
                    got = true;
                }
                return std::nullopt;
            }
            continue;
        }
        const auto* begin = chunk_.data();
        const auto* after = dpg::find_start_code(begin + scanned_, begin + chunk_.size(), state_);
        scanned_ = static_cast<std::size_t>(after - begin);
        if ((state_ & 0xFFFFFF00U) != 0x100U) {
            continue;
        }
        const auto code = static_cast<std::uint8_t>(state_ & 0xFFU);
        const auto code_end = static_cast<std::ptrdiff_t>(scanned_);
        if (code == dpg::sequence_end_code) {
            take(code_end, packet);
            in_slices_ = false;
            state_ = 0xFFFFFFFFU;
            got = !oversized_;
            return std::nullopt;
        }
        if (dpg::is_slice_code(code)) {
            in_slices_ = true;
        } else if (in_slices_) {
            in_slices_ = false;
            take(code_end - 4, packet);
            got = !oversized_;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

video_packet_info describe_video_packet(std::span<const std::uint8_t> packet)
{
    video_packet_info info;
    dpg::picture_walk walk([&info](const dpg::walked_picture& picture) {
        if (info.picture || !picture.has_header) {
            return;
        }
        info.sequence_header = picture.sequence_offset >= 0;
        info.group_start = picture.group_offset >= 0;
        info.picture = dpg::picture_header{picture.temporal_reference, picture.type};
    });
    walk.feed(packet);
    walk.finish();
    return info;
}

io::io_status audio_packetizer::fill(std::size_t count, bool& available)
{
    while (bytes_.size() - start_ < count && !ended_) {
        if (start_ > 0) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader_.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            ended_ = true;
        }
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    }
    available = bytes_.size() - start_ >= count;
    return std::nullopt;
}

io::io_status audio_packetizer::next(std::vector<std::uint8_t>& frame, audio_frame_header& header, bool& got)
{
    got = false;
    for (;;) {
        bool available = false;
        if (auto failure = fill(4, available)) {
            return failure;
        }
        if (!available) {
            skipped_ += static_cast<std::int64_t>(bytes_.size() - start_);
            start_ = bytes_.size();
            return std::nullopt;
        }
        const auto parsed = parse_layer2_header(std::span(bytes_).subspan(start_));
        if (!parsed) {
            ++start_;
            ++skipped_;
            continue;
        }
        const auto size = static_cast<std::size_t>(parsed->frame_size);
        if (auto failure = fill(size, available)) {
            return failure;
        }
        if (!available) {
            skipped_ += static_cast<std::int64_t>(bytes_.size() - start_);
            start_ = bytes_.size();
            return std::nullopt;
        }
        frame.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(start_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(start_ + size));
        start_ += size;
        header = *parsed;
        got = true;
        return std::nullopt;
    }
}

} // namespace streams

namespace streams {

io::io_status locate_sequence_header(io::input_file& file, std::int64_t offset, std::int64_t size,
                                     std::optional<std::int64_t>& found)
{
    found.reset();
    // No larger a buffer than the range: the scan of a folder looks through 4 KB of each file.
    range_reader reader(file, offset, size,
                        static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, std::int64_t{1} << 16)));
    std::uint32_t state = 0xFFFFFFFFU;
    for (;;) {
        const std::int64_t chunk_start = reader.position();
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            return std::nullopt;
        }
        const auto* p = chunk.data();
        const auto* end = p + chunk.size();
        while (p < end) {
            p = dpg::find_start_code(p, end, state);
            if ((state & 0xFFFFFFFFU) == 0x100U + dpg::sequence_header_code) {
                found = chunk_start + (p - chunk.data()) - 4;
                return std::nullopt;
            }
        }
    }
}

} // namespace streams
