#pragma once

#include "exit_codes.h"

#include "outcomes/outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

// The texts that only velmux-cli shows; the ones it shares with the window come from outcomes/words.h,
// the check's and the remux's own sentences from streams/.
namespace velmux_cli::text {

inline constexpr std::string_view program_name = "velmux-cli";
inline constexpr std::string_view program_description =
    "Works on DPG files without asking anything: shows their headers, extracts their streams, remuxes\n"
    "them into Matroska or MPEG files, checks them for faults, and makes DPG files from videos or from\n"
    "their streams. One subcommand per task:";
inline constexpr std::string_view info_description = "Show the header of each DPG file, as rows or as JSON";
inline constexpr std::string_view extract_description = "Write the streams of each DPG file into files of their own";
inline constexpr std::string_view remux_description =
    "Remux the streams of each DPG file, without re-encoding, into a Matroska (.mkv) or MPEG (.mpg) file";
inline constexpr std::string_view check_description =
    "Report what is wrong or unusual in each DPG file, as text or as JSON";
inline constexpr std::string_view scan_description =
    "List the DPG files of folders with their version, length, picture, seeking, thumbnail and health";
inline constexpr std::string_view mux_description =
    "Put an MPEG-1 video stream (.m1v) and an MPEG-1 Layer II audio stream (.mp2) into a DPG file";
inline constexpr std::string_view rebuild_description =
    "Write each DPG file anew with the same stream bytes and a header made right: the frame count from the video\n"
    "stream, the GOP list made again, the version asked for, a thumbnail for version 4";
inline constexpr std::string_view thumbnail_description =
    "Write the thumbnail of a version 4 DPG file as a PNG picture";
inline constexpr std::string_view frame_description =
    "Write the picture shown at a time as a PNG picture, exactly or where the console's seek lands";
inline constexpr std::string_view create_description =
    "Convert video files into DPG files the console plays: MPEG-1 video of 256 x 192, MPEG-1 Layer II audio";
inline constexpr std::string_view cards_description =
    "List the cards found (removable drives UDisks2 has mounted) with their space and the player they carry";
inline constexpr std::string_view send_description =
    "Send DPG files and videos to a folder on a card: each checked and copied, rebuilt or converted for the\n"
    "card's player on the way, all of it checked against the card's space and names first, each file\n"
    "written whole or not at all";
inline constexpr std::string_view eject_description =
    "Flush, unmount and power off a card through UDisks2, so that it can be taken out";
// What a build without FFmpeg's libraries (the Windows one) leaves out, at the head of its help.
inline constexpr std::string_view without_media_help =
    "This build has no FFmpeg: remux, create and frame, which are built on its libraries, are left out.\n"
    "mux and rebuild decode no picture: a version 4 thumbnail they take from the video is black, and\n"
    "mux --thumbnail is a usage error; a version 4 file that rebuild keeps at version 4 keeps its own.\n"
    "info, extract, scan, check and thumbnail are whole.";
inline constexpr std::string_view exit_codes_help =
    "Exit codes: 0 everything done; 1 usage error; 2 a file is not a DPG file, a stream is out of range,\n"
    "its streams cannot be remuxed as asked, an input cannot be converted, streams given to mux or rebuild\n"
    "are not MPEG-1 video and Layer II audio, or a file has no thumbnail; 3 an I/O error, an existing\n"
    "output kept or a cancelled conversion; 4 check or scan found an error. With several files, the highest\n"
    "that occurred.";

// The captions of the main window's header rows and of the details window, without their colons.
inline constexpr std::string_view version_caption = "DPG Format Version";
inline constexpr std::string_view frames_total_caption = "Frames Total";
inline constexpr std::string_view fps_caption = "Frames Per Second";
inline constexpr std::string_view audio_format_caption = "Audio Stream Format";
inline constexpr std::string_view audio_sample_rate_caption = "Audio Sample Rate";
inline constexpr std::string_view audio_channels_caption = "Audio Channels";
inline constexpr std::string_view audio_offset_caption = "Audio Stream Offset";
inline constexpr std::string_view audio_size_caption = "Audio Stream Size";
inline constexpr std::string_view video_format_caption = "Video Format";
inline constexpr std::string_view video_offset_caption = "Video Stream Offset";
inline constexpr std::string_view video_size_caption = "Video Stream Size";
inline constexpr std::string_view additional_header_caption = "DPG Additional Header";
inline constexpr std::string_view avi_main_header_caption = "AVI Main Header";
inline constexpr std::string_view avi_stream_header_caption = "AVI Stream Header";
inline constexpr std::string_view file_size_caption = "File Size";
inline constexpr std::string_view microseconds_per_frame_caption = "MicroSeconds per Frame";
inline constexpr std::string_view max_bytes_per_second_caption = "Max bytes per Second";
inline constexpr std::string_view total_frames_caption = "Total Frames";
inline constexpr std::string_view initial_frames_caption = "Initial Frames";
inline constexpr std::string_view streams_caption = "Streams";
inline constexpr std::string_view suggested_buffer_size_caption = "Suggested Buffer Size";
inline constexpr std::string_view width_caption = "Width";
inline constexpr std::string_view height_caption = "Height";
inline constexpr std::string_view stream_type_caption = "Stream Type";
inline constexpr std::string_view stream_format_caption = "Stream Format";
inline constexpr std::string_view language_caption = "Language";
inline constexpr std::string_view frame_rate_caption = "Frame Rate";
inline constexpr std::string_view scale_caption = "Scale";
inline constexpr std::string_view rate_caption = "Rate";
inline constexpr std::string_view start_delay_caption = "Start Delay";
inline constexpr std::string_view length_caption = "Length";
inline constexpr std::string_view quality_caption = "Quality";
inline constexpr std::string_view sample_size_caption = "Sample Size";
inline constexpr std::string_view problems_caption = "Problems";
// Version 4's thumbnail, which the window does not show.
inline constexpr std::string_view thumbnail_caption = "Thumbnail";
inline constexpr std::string_view thumbnail_tag_caption = "Tag";
inline constexpr std::string_view thumbnail_offset_caption = "Offset";
inline constexpr std::string_view thumbnail_size_caption = "Size";

// The kinds of a failed open, as `error.kind` of the JSON output names them.
inline constexpr std::string_view cannot_open_kind = "cannot_open";
inline constexpr std::string_view not_dpg_kind = "not_dpg";
inline constexpr std::string_view short_header_kind = "short_header";

// What is wrong with the ranges a header names, one text each.
std::string negative_offset(std::string_view what, std::int64_t offset);
std::string negative_size(std::string_view what, std::int64_t size);
std::string range_past_end(std::string_view what, std::int64_t offset, std::int64_t size, std::int64_t file_size);
std::string range_in_header(std::string_view what, std::int64_t offset, std::int64_t header_size);
std::string header_cut_short(std::int64_t file_size, std::int64_t header_size);
std::string ranges_overlap(std::string_view first, std::string_view second);
inline constexpr std::string_view gop_list_name = "GOP-List";

// Follows the check's sentence on a DPG file whose version the card's player does not play.
std::string rebuild_hint(int version);

// Follows the core's one-line text for an existing output that was kept.
inline constexpr std::string_view force_hint = "; give --force to replace it";

// The last line on stderr when more than one file was given: how many files ended with each code, and
// in each way of ending with code 3 that says what was kept or left undone, those done first
// ("velmux-cli: 16 files: 5 done, 11 checked with errors (exit code 4)").
std::string summary(const batch_outcome& outcome);

// One problem as a terminal shows it: "velmux-cli: PATH: what happened; what was kept".
std::string problem(std::string_view line);
// An outcome so, an existing output that was kept with the hint of --force.
std::string problem(const outcomes::outcome& told);

} // namespace velmux_cli::text
