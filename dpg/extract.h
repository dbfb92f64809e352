#pragma once

#include "dpg_file.h"
#include "io/file_io.h"

#include <cstdint>
#include <optional>
#include <string>

// Writing what a DPG file holds into files of their own, without asking or telling the user
// anything. Every output is written as a replacement_file: complete, or not at all.
namespace dpg {

// Empty when the output was written; else what failed, with nothing written: the part outside the DPG
// file (stream_outside_file), the output that is the DPG file itself (output_is_source), an output that
// exists and may not be replaced (existing_kept), a DPG file that is no longer the one opened
// (changed_on_disk), a copy its observer stopped (cancelled), or a file that could not be read or written.
using extract_status = outcomes::status;

struct extract_options {
    // Replace an existing output, also one that appears while the output is written; without it, an
    // output that appears meanwhile is kept and the extraction fails with output_exists.
    bool overwrite = false;
    io::copy_observer observer; // progress and cancel of the copy
};

// Copies `range` of the DPG file at `source` into `output`. When `expected` is given, the file at
// `source` must still be that file.
extract_status extract_range(const std::string& source, const std::optional<io::file_identity>& expected,
                             outcomes::part part, byte_range range, const std::string& output,
                             const extract_options& options);

// The same from a DPG file that is already open and checked. Right before the copy the open file must
// still be as it was opened: one written in place since is refused as changed_on_disk.
extract_status extract_range(io::input_file& source, outcomes::part part, byte_range range, const std::string& output,
                             const extract_options& options);

extract_status extract_stream(const dpg_file& file, stream_kind stream, const std::string& output,
                              const extract_options& options);

// Writes the 160 bytes of the video header block as the records hold them. When `expected` is given,
// the file at `source` must still be the file the records were read from.
extract_status export_video_header(const AVI_MAIN_HEADER& main, const AVI_STREAM_HEADER& stream,
                                   const std::string& source, const std::optional<io::file_identity>& expected,
                                   const std::string& output, const extract_options& options);

// The extension of an extracted video stream: "mpg" for version 4 whatever the stream begins with,
// "avi" for a stream with the AVI header block, "m1v" for one that begins with an MPEG-1 sequence
// header, "bin" otherwise.
std::string video_stream_extension(char version, video_format format);

// What follows a file's stem in the name of each output.
inline constexpr std::string_view audio_output_suffix = "_AudioStream.mp2";
std::string video_output_suffix(char version, video_format format);

// Default output names, as the window proposes them for a freshly opened file.
std::string audio_output_name(const std::string& title);
std::string video_output_name(const std::string& title, char version, video_format format);

// The frame rate of the AVI stream header next to the DPG header's. differs is false when no
// correction is due: no block, a Scale of 0, a negative Fps, or equal rates.
struct framerate_comparison {
    bool differs = false;
    double stream_rate = 0;
    int dpg_rate = 0;
};
framerate_comparison compare_framerates(std::int16_t video_header_kind, const AVI_STREAM_HEADER& stream,
                                        std::int16_t fps);

// Makes the extracted AVI video file at `path` run at the DPG frame rate: the stream header's Scale
// becomes 1 and its Rate the DPG header's whole frame rate. No other byte changes.
io::io_status correct_framerate(const std::string& path, std::int16_t fps);

} // namespace dpg
