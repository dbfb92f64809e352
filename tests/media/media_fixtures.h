#pragma once

#include "dpg_fixture.h"
#include "run_program.h"

#include <cstdint>
#include <string>
#include <vector>

// Real streams encoded by ffmpeg at test time and DPG files built around them.
namespace media_test {

using velmux_test::program_result;
using velmux_test::run;

struct clip_recipe {
    std::string name;
    int rate_num = 15; // video frame rate as a fraction
    int rate_den = 1;
    int frames = 30;
    int channels = 1;
    int sample_rate = 32000;
    double audio_seconds = 0; // 0: as long as the video
    bool b_pictures = false;
    int plain_frames = 0; // with b_pictures: the first frames encoded without B pictures, as a stream of their own
};

struct clip {
    clip_recipe recipe;
    std::string video_path; // the elementary streams as ffmpeg wrote them
    std::string audio_path;
    velmux_test::bytes video;
    velmux_test::bytes audio;

    std::int16_t fps_field() const { return static_cast<std::int16_t>(recipe.rate_num * 256 / recipe.rate_den); }
};

// Encodes the clip's streams into `folder` (256x192 test pattern, a sine tone in MP2 at 64 kbit/s per channel).
clip encode_clip(const std::string& folder, const clip_recipe& recipe);

// A version-0 DPG file recipe: header, audio right after it, then video, with the clip's own numbers.
velmux_test::dpg_file_contents dpg_recipe(const clip& c);

// The GOP list an MPEG-1 video stream should have, as the tests' oracle (start_codes.h) reads it: for
// each I picture, its number in display order and where a decoder can start on it.
struct gop_entry {
    std::uint32_t frame = 0;
    std::uint32_t offset = 0;
};
std::vector<gop_entry> gop_entries(const velmux_test::bytes& video);
velmux_test::bytes gop_list_bytes(const std::vector<gop_entry>& entries);

// A version-2 DPG file: the 48-byte header, audio, video, and the GOP list after the video.
velmux_test::bytes build_dpg2(const clip& c, const std::vector<gop_entry>& entries);

// 256x192 pixels of a pattern, every pixel with bit 15 set and no two rows alike.
velmux_test::bytes test_thumbnail();
// A DPG file of version 2, 3 or 4, laid out as build_dpg2's; version 4 adds the tag "THM0" at 48 and the
// thumbnail (`thumbnail`, else test_thumbnail()) at 52, before the audio.
velmux_test::bytes build_dpg_with_gop_list(const clip& c, const std::vector<gop_entry>& entries, char version,
                                           const velmux_test::bytes& thumbnail = {});

} // namespace media_test
