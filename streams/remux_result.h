#pragma once

#include "io/io_error.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a remux gives back, apart from the remux that FFmpeg's writers do: the messages of the remux
// and the check tell it without FFmpeg.
namespace streams {

// The container an output named without one gets: Matroska keeps every DPG frame rate.
inline constexpr std::string_view remux_default_extension = ".mkv";

struct remux_result {
    // Empty when the remux succeeded; else what failed, with nothing written: the output that is the DPG
    // file itself (output_is_source), a file no longer the one opened (changed_on_disk), a fault the check
    // reports too (refused, `fault_code` its finding's code) or a timing an .mpg cannot keep (refused), a
    // file that could not be read or written, an output that appeared and replacing it was not asked for
    // (existing_kept), FFmpeg's refusal (ffmpeg_failed), or the observer's stop (cancelled).
    outcomes::status failure;
    std::string fault_code;
    double dpg_rate = 0;   // Fps / 256
    double coded_rate = 0; // the rate of the video's frame_rate_code; 0 for a code without one
    int frame_rate_code = 0;
    // A .mpg written with one of the unofficial low-rate codes (9 to 13), which strict MPEG-1
    // players may not know.
    bool unofficial_rate = false;
    std::int64_t video_packets = 0;
    std::int64_t audio_packets = 0;

    bool ok() const { return !failure; }
};

} // namespace streams
