#pragma once

#include "check.h"
#include "remux_result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The check's finding sentences, which its report shows and saves in the same words in the window and
// the terminal, and the remux's and the salvage's own sentences, which their outcomes quote.
namespace streams {
struct salvage_facts;
}

namespace streams::text {

// A rate rounded to three decimals, without trailing zeros: "15", "12.5", "29.97".
std::string rate_text(double fps);
// "25 FPS (frame rate code 3)", or "no frame rate (frame rate code 0)" for a code without one.
std::string code_rate(double fps, int code);

// Check findings.
std::string ranges_overlap(std::string_view first, std::int64_t first_offset, std::int64_t first_size,
                           std::string_view second, std::int64_t second_offset, std::int64_t second_size);
std::string range_in_header(std::string_view range, std::int64_t offset, std::int64_t header_size);
std::string fps_not_positive(std::int64_t fps);
std::string header_cut_short(std::int64_t file_size, std::int64_t header_size);
std::string video_sequence_header_short(std::int64_t offset, std::int64_t bytes, std::int64_t needed);
std::string video_picture_size_zero(int width, int height);
std::string video_picture_too_large(std::int64_t stream_offset, std::int64_t file_offset, std::int64_t limit);
std::string video_riff_block(std::int64_t sequence_offset);
std::string video_no_sequence_header(std::int64_t size);
std::string video_not_mpeg1();
std::string version_unknown(char version);
std::string video_no_pictures(std::int64_t bytes_from_sequence_header);
std::string video_data_before_sequence_header(std::int64_t bytes);
std::string video_stream(std::int64_t size, int width, int height, std::int64_t pictures, bool mpeg2);
std::string video_rate_unknown_code(int code, double header_fps);
std::string video_rate_mismatch(double coded_fps, int code, double header_fps);
std::string video_rate_agrees(double coded_fps, int code, double header_fps);
std::string video_frames(std::int64_t pictures, std::int64_t frames_total);
std::string console_size(int width, int height, bool within);
std::string console_rate(double fps, bool within);
std::string console_b_pictures(std::int64_t b_pictures);
std::string console_sample_rate(int sample_rate);
std::string version_not_played(const dpg::player_profile& player, int version);
std::string video_bitrate_above_player(const dpg::player_profile& player, std::int64_t bytes, double from_seconds);
std::string audio_empty();
std::string audio_no_frames(std::int64_t size);
std::string audio_not_mpeg(std::int64_t channels);
std::string audio_stream(std::int64_t frames, int sample_rate, int channels, int kbps);
std::string audio_bytes_outside_frames(std::int64_t bytes);
std::string audio_sample_rate(int stream_rate, std::int64_t header_rate);
std::string audio_sample_rate_changes(std::int64_t frames, int first_rate);
std::string audio_channels(int stream_channels, std::int64_t header_channels);
std::string drift(double audio_seconds, double video_seconds, double drift_ms);
std::string gop_list(std::int64_t entries, std::int64_t offset, std::int64_t size);
std::string gop_list_size(std::int64_t size);
std::string gop_list_empty(std::int64_t size);
std::string gop_list_not_sorted(std::int64_t entry, std::int64_t frame, std::int64_t offset,
                                std::int64_t previous_frame, std::int64_t previous_offset, std::int64_t count);
std::string gop_offset_outside_video(std::int64_t entry, std::int64_t offset, std::int64_t video_size,
                                     std::int64_t count);
std::string gop_entry_offset(std::int64_t entry, std::int64_t offset, std::int64_t count);
// `intra_frame`: the frame of the I picture the entry's offset begins; -1 when it begins none.
std::string gop_entry_frame(std::int64_t entry, std::int64_t frame, std::int64_t offset, std::int64_t intra_frame,
                            std::int64_t count);
// The quick scan's view of a list whose last entry lies long before the file's end.
std::string gop_list_ends_early(std::int64_t last_frame, std::int64_t frames_total, double fps);
std::string gop_missing_intra(std::int64_t pictures, std::int64_t first_frame, std::int64_t gap_frames, double fps);
std::string thumbnail_tag(std::string_view tag);
std::string thumbnail_does_not_fit(std::int64_t offset, std::int64_t size, std::int64_t audio_offset,
                                   std::int64_t file_size, bool into_audio);
std::string thumbnail_one_colour(std::uint16_t colour, bool black);

// The remux's own sentences: why an MPEG file (.mpg) cannot keep the video's timing and what to do
// instead, which its refusal quotes; the note on an unofficial frame rate code, "" when the output keeps
// to MPEG-1's own rates.
std::string mpeg_timing(const remux_result& result);
std::string remux_rate_note(const remux_result& result);

// Why a build without FFmpeg has no picture for a thumbnail.
inline constexpr std::string_view no_picture_decoder = "this build of Velmux has no picture decoder";
// A cut copy: what of it is in the file, as one sentence without its full stop: "2,314 of 4,320 pictures,
// 1:36 of 3:00, are in the file; the rest of the copy is missing".
std::string cut_copy(const salvage_facts& facts);

} // namespace streams::text
