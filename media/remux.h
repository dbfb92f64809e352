#pragma once

#include "dpg/dpg_file.h"
#include "dpg/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Remux of a DPG file's streams into a container every player reads: the packets are the file's own
// bytes, only the timing is new (the video's from the DPG header's Fps, the audio's from its frames).
namespace media {

enum class container {
    matroska,            // .mkv: takes every frame rate
    mpeg_program_stream, // .mpg: only for a rate MPEG-1 can signal that the video's own code states
};

// The container an output path asks for by its extension (.mkv; .mpg or .mpeg), whatever its case.
std::optional<container> container_for_path(const std::string& path);
std::string_view extension_of(container format);

enum class remux_failure {
    none,
    output_is_source,    // the output path names the DPG file itself
    changed_on_disk,     // the file is no longer the one that was opened
    cannot_read,         // `io` tells why
    stream_out_of_range, // `stream` does not lie within the file
    no_sequence_header,  // the video stream holds no MPEG-1 sequence header
    no_frame_rate,       // the header's Fps is not positive
    audio_not_mpeg,      // the audio stream holds no MPEG audio frame
    rate_not_mpeg,       // .mpg refused: `dpg_rate` and `coded_rate` say why
    cannot_write,        // `io` tells why; an existing output keeps every byte
    output_exists,       // a file appeared at the output's path and replacing it was not asked for
    muxer_failed,        // FFmpeg refused; `muxer_error` is its text
    cancelled,           // the observer said stop; nothing was written
};

struct remux_result {
    remux_failure failure = remux_failure::none;
    dpg::io_status io;
    dpg::stream_kind stream = dpg::stream_kind::video;
    double dpg_rate = 0;   // Fps / 256
    double coded_rate = 0; // the rate of the video's frame_rate_code; 0 for a code without one
    int frame_rate_code = 0;
    std::string muxer_error;
    std::int64_t video_packets = 0;
    std::int64_t audio_packets = 0;

    bool ok() const { return failure == remux_failure::none; }
};

// True when an MPEG program stream times the video as the DPG header does: the header's rate is one
// MPEG-1 can signal and the video's frame_rate_code names that rate.
bool mpeg_can_carry(std::int16_t fps, int frame_rate_code);

// Writes `output`. A file at its path when the new one is complete is replaced only when `existing`
// says so, and then only once the new one is complete. The observer hears bytes read against the
// bytes of both streams; returning false cancels and leaves nothing behind.
remux_result remux(const dpg::dpg_file& file, const std::string& output, container format, dpg::existing_file existing,
                   const dpg::copy_observer& observer = {});

} // namespace media
