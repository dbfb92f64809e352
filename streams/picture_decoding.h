#pragma once

#include "dpg/gop_list.h"
#include "io/file_io.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A thumbnail's picture as mux and rebuild ask for it, without FFmpeg: they copy streams as they are
// and decode nothing else, so a build without FFmpeg's libraries has them too. The decoding itself is
// passed in (FFmpeg's is media/picture.h). RGB24 throughout: three bytes a pixel, red first, rows top
// to bottom.
namespace streams {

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

// How pictures are decoded and fitted into a frame of the given size (display aspect ratio kept,
// centred on black). Empty where the build has no decoders: a thumbnail from the video is then
// black, with a warning, and an image file is refused.
struct picture_decoding {
    // The first picture of an image file (PNG, JPEG, BMP, ...).
    std::function<picture_result(const std::string& path, int width, int height)> image;
    // The picture `number` (display order, from 0) of the MPEG-1 video stream that fills `range` of
    // `file`; `gop_list` tells where decoding may start.
    std::function<picture_result(io::input_file& file, dpg::byte_range range, std::span<const dpg::gop_entry> gop_list,
                                 std::int64_t number, int width, int height)>
        video;
};

} // namespace streams
