#pragma once

#include "dpg/dpg_file.h"
#include "dpg/file_io.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Remux of a DPG file's streams into a container every player reads: the packets are the file's own
// bytes, only the timing is new (the video's from the DPG header's Fps, the audio's from its frames).
namespace media {

enum class container {
    matroska,            // .mkv: takes every frame rate
    mpeg_program_stream, // .mpg: only when the video's own frame rate code states the header's rate
};

// The container an output path asks for by its extension (.mkv; .mpg or .mpeg), whatever its case.
std::optional<container> container_for_path(const std::string& path);
std::string_view extension_of(container format);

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
    dpg::io_status io;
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

// True when an MPEG program stream times the video as the DPG header does: the video's
// frame_rate_code names the header's rate, one of MPEG-1's own or of the unofficial low rates (5, 10,
// 12 and 15 fps) that FFmpeg, mpv and mplayer read.
bool mpeg_can_carry(std::int16_t fps, int frame_rate_code);

// Writes `output`. A file at its path when the new one is complete is replaced only when `existing`
// says so, and then only once the new one is complete. The observer hears bytes read against the
// bytes of both streams; returning false cancels and leaves nothing behind.
remux_result remux(const dpg::dpg_file& file, const std::string& output, container format, dpg::existing_file existing,
                   const dpg::copy_observer& observer = {});

// Where the remux's bytes go. The muxers seek back to fill in sizes and the index.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual dpg::io_status write(std::span<const std::uint8_t> bytes) = 0;
    virtual dpg::io_status seek(std::int64_t position) = 0;
};

// Takes every byte and keeps none: a remux run for what it finds, not for its file.
class null_sink : public byte_sink {
public:
    dpg::io_status write(std::span<const std::uint8_t>) override { return std::nullopt; }
    dpg::io_status seek(std::int64_t) override { return std::nullopt; }
};

// The remux into any sink, with the same refusals as remux(); `output_is_source` never happens.
remux_result remux_to(const dpg::dpg_file& file, byte_sink& sink, container format,
                      const dpg::copy_observer& observer = {});

} // namespace media
