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

enum class remux_failure {
    none,
    output_is_source, // the output path names the DPG file itself
    changed_on_disk,  // the file is no longer the one that was opened
    cannot_read,      // `io` tells why
    refused,          // the file has a fault the check reports too: `fault_code`, `fault_message`
    rate_not_mpeg,    // .mpg refused: `dpg_rate` and `coded_rate` say why
    cannot_write,     // `io` tells why; an existing output keeps every byte
    output_exists,    // a file appeared at the output's path and replacing it was not asked for
    muxer_failed,     // FFmpeg refused; `muxer_error` is its text
    cancelled,        // the observer said stop; nothing was written
};

struct remux_result {
    remux_failure failure = remux_failure::none;
    io::io_status io;
    std::string fault_code;
    std::string fault_message;
    double dpg_rate = 0;   // Fps / 256
    double coded_rate = 0; // the rate of the video's frame_rate_code; 0 for a code without one
    int frame_rate_code = 0;
    // A .mpg written with one of the unofficial low-rate codes (9 to 13), which strict MPEG-1
    // players may not know.
    bool unofficial_rate = false;
    std::string muxer_error;
    std::int64_t video_packets = 0;
    std::int64_t audio_packets = 0;

    bool ok() const { return failure == remux_failure::none; }
};

} // namespace streams
