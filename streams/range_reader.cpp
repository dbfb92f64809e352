/*
 * Hands out a byte range of a file chunk by chunk from one reused buffer. read_all loops over
 * next, so both advance the same position and a viewer sees the chunks of either.
 */
#include "range_reader.h"

#include "outcomes/outcome.h"

#include <algorithm>

namespace streams {

range_reader::range_reader(io::input_file& file, std::int64_t offset, std::int64_t size, std::size_t buffer_size)
    : file_(file), offset_(offset), size_(std::max<std::int64_t>(size, 0)), buffer_(buffer_size)
{
}

io::io_status range_reader::next(std::span<const std::uint8_t>& chunk)
{
    chunk = {};
    const std::int64_t left = size_ - position_;
    if (left <= 0) {
        return std::nullopt;
    }
    // The last chunk is cut to the range: with 10 bytes left and a buffer of 4, the reads ask for
    // 4, 4 and 2.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer_.size())));
    std::size_t got = 0;
    if (auto failure = file_.read_at(offset_ + position_, std::span(buffer_).first(want), got)) {
        return failure;
    }
    if (got == 0) {
        return outcomes::failure(outcomes::kind::ended_early, file_.path());
    }
    // Points into buffer_, so the next call overwrites it.
    chunk = std::span<const std::uint8_t>(buffer_).first(got);
    if (viewer_) {
        viewer_(position_, chunk);
    }
    position_ += static_cast<std::int64_t>(got);
    return std::nullopt;
}

io::io_status range_reader::read_all(const std::function<void(std::span<const std::uint8_t>)>& look)
{
    for (;;) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            return std::nullopt;
        }
        look(chunk);
    }
}

} // namespace streams
