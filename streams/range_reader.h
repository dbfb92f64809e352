#pragma once

#include "io/file_io.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace streams {

// Reads one byte range of an open file front to back through a buffer of fixed size, so that a
// stream of any size is read in bounded memory and never copied elsewhere first.
class range_reader {
public:
    static constexpr std::size_t default_buffer_size = std::size_t{1} << 20;

    range_reader(io::input_file& file, std::int64_t offset, std::int64_t size,
                 std::size_t buffer_size = default_buffer_size);

    // The next bytes of the range; an empty chunk at its end. A file that ends before the range does
    // is an error ("ended before the stream did"), as it has shrunk since it was checked.
    io::io_status next(std::span<const std::uint8_t>& chunk);

    // Shows every chunk, with the range offset of its first byte, to `viewer` as it is read: a second
    // reader of the same bytes need not read them again.
    using chunk_viewer = std::function<void(std::int64_t position, std::span<const std::uint8_t> chunk)>;
    void show_chunks_to(chunk_viewer viewer) { viewer_ = std::move(viewer); }

    // Reads the rest of the range, showing each chunk to `look` in order.
    io::io_status read_all(const std::function<void(std::span<const std::uint8_t>)>& look);

    // Range offset of the next chunk's first byte.
    std::int64_t position() const { return position_; }
    std::int64_t size() const { return size_; }

private:
    io::input_file& file_;
    std::int64_t offset_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    chunk_viewer viewer_;
};

} // namespace streams
