#pragma once

#include "check.h"
#include "mpeg_audio.h"

#include "dpg/dpg_file.h"
#include "dpg/mpeg1_video.h"
#include "dpg/stream_ranges.h"
#include "io/file_io.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The one rule of what is wrong with a DPG file beyond repair: the check reports each fault as an
// error finding, and the remux refuses on the first fault that stops it. Bounded in memory whatever
// the streams hold.
namespace streams {

struct file_fault {
    std::string code;    // the check's finding code, e.g. "video-sequence-header-short"
    std::string message; // one sentence, the same in the check's report and in the remux's refusal
    std::vector<finding_number> numbers;
    bool stops_remux = true; // false for what the remux does not read (the GOP list) or reads anyway
    // True for what rebuild writes anew (the GOP list, the header's frame rate): it mends the fault
    // instead of refusing the file.
    bool mended_by_rebuild = false;
};

// The header of the first Layer II frame of the audio stream `range`, as the check reads it; nullopt
// when the stream holds none.
io::io_status first_audio_frame(io::input_file& input, dpg::byte_range range, std::optional<audio_frame_header>& first);

// The faults the header alone shows: its ranges and its frame rate. Reads nothing.
std::vector<file_fault> header_faults(const dpg::dpg_file& file);

// The video stream's sequence header: present, whole, with a picture size, not followed by MPEG-2's
// sequence extension. Only the first `search`
// bytes of the stream are looked through; a header not found there is a fault only when they are the
// whole stream. `found` is set when a whole sequence header was found.
struct found_sequence_header {
    std::int64_t offset = 0; // video stream offset of its start code
    dpg::sequence_header header;
};
io::io_status find_sequence_header_faults(io::input_file& input, dpg::byte_range range, std::int64_t search,
                                          std::vector<file_fault>& faults, std::optional<found_sequence_header>& found);

// Shown the video stream's bytes from its first sequence header on, in order, with the stream offset of
// the first: all that the fault scan reads of them, and then the rest, should the scan stop early. The
// check, which walks the stream for its own findings too, reads it once so.
using video_bytes_viewer = std::function<void(std::int64_t stream_offset, std::span<const std::uint8_t> bytes)>;

// The header's faults, then what the streams show: the video's sequence header (missing, cut short,
// a zero width or height), no picture at all, a picture larger than any MPEG-1 picture can be, audio
// without MPEG frames.
// `input` is the opened file, already known to be the one `file` was read from. With `pictures` false
// the video stream is read no further than its sequence header (no picture faults): for rebuild,
// whose copy of the stream finds them.
io::io_status find_faults(const dpg::dpg_file& file, io::input_file& input, std::vector<file_fault>& faults,
                          bool pictures = true, const video_bytes_viewer& view = {});

// The faults of find_faults that a video elementary stream at `range` of `input` shows by itself: for
// mux, whose video is such a stream.
io::io_status video_stream_faults(io::input_file& input, dpg::byte_range range, bool read_pictures,
                                  std::vector<file_fault>& faults, const video_bytes_viewer& view = {});

// A picture larger_than_any_picture() that begins at `stream_offset` of a video stream lying at
// `stream_start` of its file: the check's fault, and mux's and rebuild's refusal from their copy's scan.
file_fault picture_too_large_fault(std::int64_t stream_offset, std::int64_t stream_start);

// The fault of a range of `name` that does not lie within the file. One that begins at a place that is
// not negative and runs on past the file's end (or lies beyond it) is mended by rebuild, which keeps
// what is there of a cut copy (salvage.h).
file_fault range_outside_fault(dpg::named_range name, dpg::byte_range range, std::int64_t file_size);

// MPEG-2 video, which the console does not play: rebuild and mux refuse it, the remux carries it.
file_fault mpeg2_video_fault(std::int64_t sequence_offset);

// The first fault that stops the remux; nullptr when none does.
const file_fault* first_remux_refusal(const std::vector<file_fault>& faults);

// The first fault that stops the rebuild; nullptr when none does.
const file_fault* first_rebuild_refusal(const std::vector<file_fault>& faults);

// Each fault as an error finding of the check.
void add_fault_findings(std::vector<finding>& findings, const std::vector<file_fault>& faults);

// Whether rebuild writes anew what a finding of the check with `code`, other than a fault's, finds
// wrong: the GOP list, the header's counts of the streams and its version, the thumbnail's tag.
bool rebuild_writes_anew(std::string_view code);

} // namespace streams
