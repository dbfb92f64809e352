#pragma once

#include "media_fixtures.h"

#include <string>

// The clips every media test uses, encoded once per test program into a folder removed at its end.
namespace media_test {

const clip& shared_clip(const std::string& name);
// "fps15_mono", "fps12_5_stereo", "fps25_stereo", "fps25_mono_b" (B pictures), "long_audio" (15 fps,
// 2 s of video, 4 s of audio), "b_after_150" (25 fps: 150 pictures without B pictures, then 90 with),
// "fps5_13s" (5 fps, 13 s: longer than the 10 s a muxer queues before it writes out of order).

} // namespace media_test
