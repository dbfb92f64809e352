#pragma once

#include "stream_rules.h"

#include "dpg/dpg_file.h"
#include "io/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What is left of a cut copy: a DPG file whose audio or video stream runs on past the file's end, as an
// interrupted copy (a full card, a card pulled out) leaves it. The header and the audio come first in
// the file, so mostly the video stops early. Rebuild keeps what a decoder can show of it: the video up
// to its last whole picture, the sound cut to the same length at a frame boundary.
namespace streams {

// True when the audio or the video range begins at a place of the file that is not negative and runs
// on past its end (an empty range never does).
bool is_cut_copy(const dpg::dpg_file& file);

struct salvage_facts {
    // What of the streams is kept; each begins where the header's range does.
    dpg::byte_range video;
    dpg::byte_range audio;
    bool video_cut = false; // the header's range runs past the file's end
    bool audio_cut = false;

    // Whole pictures kept, in stream order: every one that a decoder shows in display order without a
    // gap. The pictures after them are lost.
    std::int64_t pictures = 0;
    // How many the whole copy had: the header's FramesTotal, which a cut stream cannot confirm; nullopt
    // where it cannot be that count (not above the pictures there are, for a cut video).
    std::optional<std::int64_t> pictures_whole;
    std::int64_t frames_total = 0; // the header's FramesTotal, as it is
    double fps = 0;                // the header's rate, else the sequence header's; 0 when neither has one
    double audio_seconds = 0;      // of the audio kept
    std::int64_t audio_frames = 0;

    double seconds() const { return fps > 0 ? static_cast<double>(pictures) / fps : 0; }
    // The whole copy's length, where its picture count is known.
    std::optional<double> seconds_whole() const
    {
        return fps > 0 && pictures_whole ? std::optional(static_cast<double>(*pictures_whole) / fps) : std::nullopt;
    }
    bool playable() const { return pictures > 0; }
};

// Reads what is there of the streams of `file` (a cut copy, opened as `input`) and settles what is kept.
// The faults of the whole file are the shared rule's (find_faults), which does not read a range that
// runs past the end; `faults` gets those of the part that is there which stop a rebuild all the same
// (MPEG-2 video, a zero picture size, cut sound without a frame to end it at). The observer hears of the
// bytes read out of salvage_read_size(), and can stop the reading, which then fails as cancelled.
io::io_status plan_salvage(const dpg::dpg_file& file, io::input_file& input, salvage_facts& plan,
                           std::vector<file_fault>& faults, const io::copy_observer& observer = {});

// The bytes plan_salvage reads: what is there of both streams.
std::int64_t salvage_read_size(const dpg::dpg_file& file);

// For a question asked before a repair: the facts of the cut copy at `path`; nullopt when it is no cut
// copy, cannot be read (which the repair tells) or the observer stopped the reading.
std::optional<salvage_facts> look_at_cut_copy(const std::string& path, const io::copy_observer& observer = {});

} // namespace streams
