#pragma once

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

// The output's frame rate as MPEG-1 and the DPG header take it, its sound's rate, and numbers as the
// settings' lines tell them.
namespace media::convert_stages {

// The sound's rate in the DPG file: the console plays 32 kHz.
inline constexpr int audio_sample_rate = 32000;

// The rate as a fraction: NTSC's 24000/1001 and 30000/1001 exactly, others to a thousandth.
AVRational rate_fraction(double fps);

// MPEG-1 has a frame_rate_code for the rate (counting the codes FFmpeg writes outside the standard).
bool has_code(AVRational rate);

// The shortest text of a number: "40", "12.5".
std::string number_text(double value);

} // namespace media::convert_stages
