#pragma once

#include "dpg/dpg_file.h"
#include "io/file_io.h"
#include "streams/remux_result.h"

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

using streams::remux_result;

// True when an MPEG program stream times the video as the DPG header does: the video's
// frame_rate_code names the header's rate, one of MPEG-1's own or of the unofficial low rates (5, 10,
// 12 and 15 fps) that FFmpeg, mpv and mplayer read.
bool mpeg_can_carry(std::int16_t fps, int frame_rate_code);

// The refusal of an MPEG program stream for a file whose video's frame_rate_code does not name its
// header's rate, with the rates it quotes.
streams::remux_result mpeg_refusal(const dpg::dpg_file& file, int frame_rate_code);

// Writes `output`. A file at its path when the new one is complete is replaced only when `existing`
// says so, and then only once the new one is complete. The observer hears bytes read against the
// bytes of both streams; returning false cancels and leaves nothing behind.
streams::remux_result remux(const dpg::dpg_file& file, const std::string& output, container format,
                            io::existing_file existing, const io::copy_observer& observer = {});
// The same from `input`, the open file that `file` was read from, which is not opened again.
streams::remux_result remux(const dpg::dpg_file& file, io::input_file& input, const std::string& output,
                            container format, io::existing_file existing, const io::copy_observer& observer = {});

// Where the remux's bytes go. The muxers seek back to fill in sizes and the index.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual io::io_status write(std::span<const std::uint8_t> bytes) = 0;
    virtual io::io_status seek(std::int64_t position) = 0;
};

// Takes every byte and keeps none: a remux run for what it finds, not for its file.
class null_sink : public byte_sink {
public:
    io::io_status write(std::span<const std::uint8_t>) override { return std::nullopt; }
    io::io_status seek(std::int64_t) override { return std::nullopt; }
};

// The remux into any sink, with the same refusals as remux(); `output_is_source` never happens.
streams::remux_result remux_to(const dpg::dpg_file& file, byte_sink& sink, container format,
                               const io::copy_observer& observer = {});

} // namespace media
