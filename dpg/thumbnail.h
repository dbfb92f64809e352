#pragma once

#include "dpg_file.h"
#include "io/file_io.h"
#include "records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The thumbnail of a version 4 file: thumbnail_width x thumbnail_height pixels, rows top to bottom,
// each a little-endian 16-bit value with bit 15 set, blue in bits 10 to 14, green in 5 to 9 and red
// in 0 to 4. Pictures outside the file are RGB24: three bytes a pixel, red first, rows top to bottom.
namespace dpg {

inline constexpr std::size_t thumbnail_pixels = std::size_t{thumbnail_width} * thumbnail_height;
inline constexpr std::size_t thumbnail_rgb_size = thumbnail_pixels * 3;

// RGB24 (thumbnail_rgb_size bytes) to the file's thumbnail_size bytes; each 8-bit value goes to the
// nearest 5-bit one.
std::vector<std::uint8_t> pack_thumbnail(std::span<const std::uint8_t, thumbnail_rgb_size> rgb);

// The file's thumbnail_size bytes to RGB24; a 5-bit value v becomes (v << 3) | (v >> 2), so that packing
// the result gives back the same bytes.
std::vector<std::uint8_t> unpack_thumbnail(std::span<const std::uint8_t, thumbnail_size> packed);

// The thumbnail of a black picture.
std::vector<std::uint8_t> black_thumbnail();

// File offset of the thumbnail of a version 4 file.
inline constexpr std::int64_t thumbnail_offset = dpg_header_size('4');

// Reads the thumbnail of a version 4 file: `packed` holds its thumbnail_size bytes afterwards, or
// nothing when the file has none (another version, no "THM0" tag, or the file ends inside it). A
// failure is a file that could not be read.
io::io_status read_thumbnail(io::input_file& file, std::optional<std::vector<std::uint8_t>>& packed);

// Why read_thumbnail found none in `file`: another version, a file that ends before the tag or inside
// the pixels, or another tag.
outcomes::outcome thumbnail_absence(const dpg_file& file);

} // namespace dpg
