/*
 * Cuts a byte range into video packets of one picture or audio packets of one Layer II frame, and
 * finds the first sequence header in a range. Both packetizers append the reader's chunks to a
 * buffer, hand out bytes from its front and drop those on a later read. The video side takes its
 * boundaries from the picture walk, whose callback queues finished pictures; the audio side takes
 * them from each frame's header. Callers repeat next() until it fails or `got` is false.
 */
#include "packetizers.h"

#include "dpg/picture_walk.h"
#include <algorithm>

namespace streams {

video_packetizer::video_packetizer(range_reader& reader)
    : reader_(reader), walk_([this](const dpg::walked_picture& picture) { walked_.push_back(picture); })
{
}

io::io_status video_packetizer::next(std::vector<std::uint8_t>& packet, bool& got)
{
    got = false;
    packet.clear();
    while (walked_.empty() && !ended_) {
        // Tested before each read, so the bytes waiting for a picture's end exceed the limit by no
        // more than one chunk.
        if (dpg::larger_than_any_picture(static_cast<std::int64_t>(bytes_.size() - used_))) {
            // Whatever picture these bytes end in is larger than any can be.
            oversized_ = cut_;
            ended_ = true;
            bytes_ = {};
            return std::nullopt;
        }
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader_.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            // No later start code ends the last picture, so finish() has the walk hand it over; it
            // is then given out below.
            walk_.finish();
            ended_ = true;
            break;
        }
        // Once the handed-out bytes are gone, the buffer's first byte is the one at range offset
        // cut_.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ = 0;
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
        walk_.feed(chunk);
    }
    if (walked_.empty()) {
        return std::nullopt;
    }
    picture_ = walked_.front();
    walked_.pop_front();
    // Measured from cut_, not from the picture's start, so that bytes in front of the first
    // picture travel with it: a picture of 1000 bytes at offset 20 gives a first packet of 1020
    // bytes.
    const auto size = static_cast<std::size_t>(picture_.start + picture_.size - cut_);
    if (dpg::larger_than_any_picture(static_cast<std::int64_t>(size))) {
        oversized_ = cut_;
        ended_ = true;
        walked_.clear();
        bytes_ = {};
        return std::nullopt;
    }
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(used_);
    packet.assign(from, from + static_cast<std::ptrdiff_t>(size));
    used_ += size;
    cut_ += static_cast<std::int64_t>(size);
    got = true;
    return std::nullopt;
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
            // Moving start_ to the end keeps a further call from counting the same tail twice.
            skipped_ += static_cast<std::int64_t>(bytes_.size() - start_);
            start_ = bytes_.size();
            return std::nullopt;
        }
        const auto parsed = parse_layer2_header(std::span(bytes_).subspan(start_));
        if (!parsed) {
            // Only one byte is passed over, as a real header may begin at the very next one.
            ++start_;
            ++skipped_;
            continue;
        }
        const auto size = static_cast<std::size_t>(parsed->frame_size);
        // This call may erase the buffer's front and reset start_ to 0, so the frame's position is
        // worked out only afterwards.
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
    // Carries the last bytes read from one chunk into the next, so a start code split between two
    // is found; all ones cannot pass for the beginning of one.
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
                // p lies just after the code's fourth byte. With a chunk at 65536 and the code
                // ending on its second byte, this gives 65536 + 2 - 4 = 65534, in the chunk
                // before.
                found = chunk_start + (p - chunk.data()) - 4;
                return std::nullopt;
            }
        }
    }
}

} // namespace streams
