#pragma once

#include "streams/picture_decoding.h"

#include "dpg/gop_list.h"
#include "io/file_io.h"

#include <cstdint>
#include <span>
#include <string>

// FFmpeg's decoding of pictures for thumbnails: an image file, or a picture of an MPEG-1 video
// elementary stream, fitted into a frame of a given size (its display aspect ratio kept, centred on
// black).
namespace media {

// The first picture of an image file (PNG, JPEG, BMP, ... whatever FFmpeg reads), fitted.
streams::picture_result image_picture(const std::string& path, int width, int height);

// The picture `number` (display order, from 0) of the MPEG-1 video stream that fills `range` of
// `file`, fitted. Decoding starts at the last entry of `gop_list` at or before that picture (at the
// stream's start without one); a stream with fewer pictures gives its last.
streams::picture_result video_picture(io::input_file& file, dpg::byte_range range,
                                      std::span<const dpg::gop_entry> gop_list, std::int64_t number, int width,
                                      int height);

// The two above, for mux and rebuild. FFmpeg's own log is kept quiet: each failure is in the result.
streams::picture_decoding ffmpeg_pictures();

} // namespace media
