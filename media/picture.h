#pragma once

#include "dpg/dpg_file.h"
#include "dpg/file_io.h"
#include "dpg/gop_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pictures for thumbnails: an image file, or a picture of an MPEG-1 video elementary stream, decoded
// and fitted into a frame of a given size (its display aspect ratio kept, centred on black), and a
// picture written as PNG. RGB24 throughout: three bytes a pixel, red first, rows top to bottom.
namespace media {

struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 3 bytes
};

// A picture, or what went wrong, as one line without the file's path.
struct picture_result {
    std::optional<rgb_picture> picture;
    std::string error;
};

// A place in a video: seconds from its start, or a percentage of its pictures.
struct picture_time {
    double value = 10;
    bool percent = true;
};
// "12.5" (seconds) or "10%"; nothing for a negative value, a percentage above 100 or anything else.
std::optional<picture_time> parse_picture_time(std::string_view text);
// The display-order number of the picture at `at`, among `pictures` pictures shown at `fps`; a time
// past the end gives the last picture.
std::int64_t picture_number_at(picture_time at, std::int64_t pictures, double fps);

// The first picture of an image file (PNG, JPEG, BMP, ... whatever FFmpeg reads), fitted.
picture_result image_picture(const std::string& path, int width, int height);

// The picture `number` (display order, from 0) of the MPEG-1 video stream that fills `range` of
// `file`, fitted. Decoding starts at the last entry of `gop_list` at or before that picture (at the
// stream's start without one); a stream with fewer pictures gives its last.
picture_result video_picture(dpg::input_file& file, dpg::byte_range range, std::span<const dpg::gop_entry> gop_list,
                             std::int64_t number, int width, int height);

// Writes the picture as a PNG file through a replacement_file; empty on success, else one line
// "PATH: what happened; nothing was written".
std::string write_png(const rgb_picture& picture, const std::string& output, bool overwrite);

} // namespace media
