#pragma once

#include "dpg/version.h"
#include "io/io_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dpg {
struct extract_error;
}

// Every text the program shows, defined once. Leading blanks and spellings are the program's own.
namespace dpg::text {

// How a message about a file is laid out: in lines for the window's message boxes, or as one line for
// a terminal, "PATH: what happened; what was kept", which velmux-cli starts with its own name.
enum class text_form { window, line };

inline constexpr std::string_view program_title = "Velmux " VELMUX_VERSION_TEXT;
inline constexpr std::string_view default_caption = " Velmux " VELMUX_VERSION_TEXT " - GBA\\NDS-MPEG Demuxer";
inline constexpr std::string_view open_caption_prefix = "Velmux " VELMUX_VERSION_TEXT " - ";
inline constexpr std::string_view about_title = " About Velmux " VELMUX_VERSION_TEXT " ...";
inline constexpr std::string_view about_version = "Velmux, version " VELMUX_VERSION_TEXT ", Inofficial Beta Release";
inline constexpr std::string_view dpg_filter = "*.dpg";

inline constexpr std::string_view io_error_title = " I\\O Error ";
inline constexpr std::string_view not_dpg_prompt = " Fileformat not DPG (NDS-MPEG) or invalid File Header.";

inline constexpr std::string_view unsupported_version_title = " Unsupported DPG Version (4.0)";
inline constexpr std::string_view unsupported_version_prompt =
    "The file you tried to open is a DPG Video in version 4.0.\r\n"
    "Velmux currently has full support for version 0,1,2, only.\r\n"
    "\r\n"
    "You only will be able to work with the Audio Stream.";

inline constexpr std::string_view quit_prompt = "Do you really want to quit ?";
inline constexpr std::string_view quit_title = " Quit ?";

inline constexpr std::string_view overwrite_prompt = "File already existing. Do you want to overwrite ?";
inline constexpr std::string_view overwrite_title = " Overwrite ?";
inline constexpr std::string_view extraction_title = " GBA\\NDS-MPEG, DPG - Decompiler";
inline constexpr std::string_view audio_written = "Audio Stream successfully extracted.";
inline constexpr std::string_view video_written = "Video Stream successfully extracted.";

inline constexpr std::string_view framerate_title_start = " Correct Framerate Difference of ";
inline constexpr std::string_view framerate_title_middle = " to ";
inline constexpr std::string_view framerate_title_end = " FPS ?";
inline constexpr std::string_view framerate_prompt = "The Framerate used by the Video Stream differs from the\r\n"
                                                     "Framerate that was specified in DPG Header. Do want to \r\n"
                                                     "correct the Framerate ?";

// The value texts of the main window's header rows; a value label that shows nothing reads no_value.
inline constexpr std::string_view no_value = "-";
inline constexpr std::string_view version_fraction = ".0";
inline constexpr std::string_view fps_suffix = " FPS";
inline constexpr std::string_view mpeg_layer2_audio = "MPEG Layer-2 (Audio)";
inline constexpr std::string_view moonshell_wave_audio = "Moonshell Wave Format";
inline constexpr std::string_view riff_avi_video = "RIFF / AVI (Video)";
inline constexpr std::string_view mpeg1_video = "MPEG-1 Video";
inline constexpr std::string_view unknown_video = "unknown or unsupported";
inline constexpr std::string_view dpg1_pixel_format_caption = "Pixel File Format: ";
inline constexpr std::string_view gop_list_offset_caption = "GOP-List Offset : ";
inline constexpr std::string_view gop_list_size_caption = "GOP-List Size : ";
inline constexpr std::string_view dpg2_pixel_format_caption = "Pixel File Format : ";

// The value texts of the details window; tags the program does not know read "? (TAG)".
inline constexpr std::string_view video_stream_type_text = "Video";
inline constexpr std::string_view mpeg1_handler_text = "Mpeg Layer-1 (Video)";
inline constexpr std::string_view unknown_tag_start = "? (";
inline constexpr std::string_view unknown_tag_end = ")";
inline constexpr std::string_view no_quotient = "?";

// The progress window of the preview: its caption when shown, then one caption per stage.
inline constexpr std::string_view busy_caption = " Velmux 1.2 - Loading ...";
inline constexpr std::string_view busy_reading_header = " Velmux 1.2 - Reading DPG Header";
inline constexpr std::string_view busy_demuxing_video = " Velmux 1.2 - Demuxing Video Stream";
inline constexpr std::string_view busy_demuxing_audio = " Velmux 1.2 - Demuxing Audio Stream";
inline constexpr std::string_view busy_caching_video = " Velmux 1.2 - Caching Video Stream";
inline constexpr std::string_view busy_caching_audio = " Velmux 1.2 - Caching Audio Stream";

// The preview: a failed rebuild of its cache, a cache file that is the opened file, and no player.
inline constexpr std::string_view player_not_started = "\r\n\r\nThe player was not started.";
inline constexpr std::string_view no_player_title = " Player not found";
std::string preview_failed(const io::io_error& error);
std::string cache_is_opened_file(const std::string& path);
// Names the players looked for and where: the program's folder and the folders of the PATH.
std::string no_player(const std::string& program_folder, const std::string& path_variable);
inline constexpr std::string_view could_not_be_locked = "could not be locked";

inline constexpr std::string_view audio_stream_name = "Audio Stream";
inline constexpr std::string_view video_stream_name = "Video Stream";
inline constexpr std::string_view video_header_name = "Video Header";

// An output whose folder is missing, so that there is no existing file to keep either.
inline constexpr std::string_view folder_missing = "its folder does not exist";

// A message about the file at `path`: "The file", the path and what happened, each on a line of its
// own in the window, with a full stop; "PATH: what happened" on one line.
std::string about_file(text_form form, const std::string& path, std::string_view happened,
                       std::string_view lead = "The file");
// A message followed by what was kept (nothing_written, patch_not_applied, player_not_started): a
// paragraph of its own in the window; "; " and the same words on one line.
std::string with_kept(text_form form, std::string message, std::string_view kept);

// A failed file operation: what failed, on which file, and the system's reason where there is one.
std::string describe(const io::io_error& error, text_form form = text_form::window);

// The progress dialog of a long copy: what is copied, then bytes done of the total.
std::string progress_label(std::string_view what, std::int64_t done, std::int64_t total);

// What a failed extraction or export kept, appended to its message.
inline constexpr std::string_view nothing_written = "\r\n\r\nNothing was written; an existing file keeps every byte.";
// The short form that ends a one-line text of velmux-cli.
inline constexpr std::string_view nothing_written_line = "; nothing was written";
inline constexpr std::string_view patch_not_applied =
    "\r\n\r\nThe extracted file was kept as written, without the frame-rate correction.";

std::string stream_out_of_range(std::string_view stream, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                                const std::string& path, text_form form = text_form::window);
std::string source_as_output(const std::string& path, text_form form = text_form::window);
std::string output_exists(const std::string& path, text_form form = text_form::window);
std::string changed_on_disk(const std::string& path, text_form form = text_form::window);
std::string too_short_to_patch(const std::string& path, text_form form = text_form::window);

// A failed extraction of `what` (a stream's name), with what was kept; empty for a cancelled one,
// which the user asked for.
std::string describe(const extract_error& error, std::string_view what, text_form form = text_form::window);

} // namespace dpg::text
