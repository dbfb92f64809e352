#pragma once

#include "dpg_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

// What a DPG file's video stream must agree with, found without Velmux's walk: the tests' oracle
// (start_codes.h), and ffprobe's pictures in display order.
namespace media_test {

struct naive_scan {
    std::int64_t pictures = 0;
    // Per I picture, in stream order: where a decoder can start on it (oracle_picture::start).
    std::vector<std::int64_t> intra_entry_offsets;
};
naive_scan scan_start_codes(const velmux_test::bytes& video);

// The display-order numbers of the I pictures, and the number of pictures, as ffprobe decodes them.
struct probed_pictures {
    std::int64_t pictures = 0;
    std::vector<std::int64_t> intra_numbers;
};
probed_pictures probe_pictures(const std::string& video_path);

// ffmpeg's MPEG-1 encoding of testsrc2 at 256x192 and `rate` fps for `seconds`, with `extra` options.
void encode_video(const std::string& path, const std::string& rate, double seconds,
                  const std::vector<std::string>& extra);
// ffmpeg's mp2 encoding of a tone.
void encode_audio(const std::string& path, int sample_rate, int channels, double seconds);

} // namespace media_test
