#pragma once

#include "picture_decoding.h"

#include "outcomes/outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Pictures written as PNG by our own encoder over zlib, so that every build writes them, with or
// without FFmpeg, and all write the same bytes: 8-bit RGB, no interlace, no filter on any row, the
// image data deflated at zlib's best compression, and no chunk but IHDR, IDAT and IEND.
namespace streams {

// The PNG file of `picture`; nothing when zlib fails (out of memory).
std::optional<std::vector<std::uint8_t>> encode_png(const rgb_picture& picture);

// Writes the picture as a PNG file through a replacement_file; empty on success, else what failed, with
// nothing written.
outcomes::status write_png(const rgb_picture& picture, const std::string& output, bool overwrite);

} // namespace streams
