#pragma once

#include "media_fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

// What the player's tests compare with: ffmpeg's own decoding of an elementary stream, and streams
// made for them.
namespace media_test {

// One decoded picture's planes, 4:2:0, rows as wide as their plane.
struct yuv_picture {
    velmux_test::bytes y, u, v;
};

// Every picture of an MPEG-1 video elementary stream as ffmpeg decodes it (-f rawvideo -pix_fmt yuv420p),
// in display order.
std::vector<yuv_picture> ffmpeg_pictures(const std::string& m1v, int width, int height);

// Encodes an MPEG-1 video elementary stream from a lavfi source; `extra` is added before the output.
void encode_m1v(const std::string& path, const std::string& source, int frames,
                const std::vector<std::string>& extra = {});
// Encodes an MP2 stream from a lavfi audio source.
void encode_mp2(const std::string& path, const std::string& source, double seconds, int sample_rate);

} // namespace media_test
