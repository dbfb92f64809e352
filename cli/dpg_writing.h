#pragma once

#include "exit_codes.h"

#include "dpg/gop_list.h"
#include "dpg/writer.h"
#include "media/picture.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The steps that mux and rebuild share: the video stream scanned and judged, the thumbnail made, the
// DPG file written and the outcome told, each failure as one line "velmux-cli: PATH: what happened".
namespace velmux_cli {

// "velmux-cli: " and the text.
std::string problem_line(const std::string& text);

// The facts of the MPEG-1 video stream in `range` of `path`, or the refusal: no sequence header at its
// start (when `must_start_with_sequence` is set) or none at all, MPEG-2, or no picture.
struct scanned_video {
    std::optional<dpg::video_stream_facts> facts;
    exit_code code = done;
    std::string message; // with no facts
    std::optional<dpg::file_identity> identity;
};
scanned_video scan_video(const std::string& path, std::optional<dpg::byte_range> range, bool must_start_with_sequence);

// Frames per second: "24", "12.5", "30000/1001"; nothing for anything else or a rate not above 0.
std::optional<double> parse_rate(const std::string& text);

// The packed thumbnail: the image at `image` when given, else the video's picture at `at`. A picture
// that cannot be had from the video gives a black thumbnail and a warning on `err`; one that cannot
// be had from a given image is a failure (nothing returned, the line on `err`).
std::optional<std::vector<std::uint8_t>> make_thumbnail(const std::optional<std::string>& image,
                                                        const std::string& video_path, dpg::byte_range video_range,
                                                        const dpg::video_stream_facts& facts, double fps,
                                                        media::picture_time at, std::ostream& err);

// Refuses an existing output without --force before any work is done (the writer refuses it again,
// should it appear meanwhile).
std::optional<exit_code> refuse_existing(const std::string& output, bool force, std::ostream& err);

// Writes the file, with progress on a terminal; tells the written path on `out` or the failure on
// `err`, and returns the exit code.
exit_code write_and_tell(const dpg::dpg_parts& parts, const std::string& output, bool force, bool progress,
                         std::ostream& out, std::ostream& err);

} // namespace velmux_cli
