#pragma once

#include "dpg/version.h"
#include "io/io_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace streams {
struct finding;
}

// The captions, menu items, filters, prompts and titles that only the window shows, defined once.
// Leading blanks and spellings are the program's own.
namespace flow::text {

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
// Quitting while New DPG from Video converts, in place of the question above: Yes stops the
// conversion, which leaves nothing behind, and quits.
inline constexpr std::string_view quit_while_converting_prompt =
    "A conversion is running in New DPG from Video.\r\nDo you really want to stop it and quit ?";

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

// The progress window of the preview: its caption when shown, then one caption per stage.
inline constexpr std::string_view busy_caption = " Velmux 1.2 - Loading ...";
inline constexpr std::string_view busy_reading_header = " Velmux 1.2 - Reading DPG Header";
inline constexpr std::string_view busy_demuxing_video = " Velmux 1.2 - Demuxing Video Stream";
inline constexpr std::string_view busy_demuxing_audio = " Velmux 1.2 - Demuxing Audio Stream";
inline constexpr std::string_view busy_caching_video = " Velmux 1.2 - Caching Video Stream";
inline constexpr std::string_view busy_caching_audio = " Velmux 1.2 - Caching Audio Stream";

// The preview: a failed rebuild of its cache (a cache file that is the opened file too), and no player.
inline constexpr std::string_view no_player_title = " Player not found";
std::string preview_failed(const outcomes::outcome& error);
// Names the players looked for and where: the program's folder and the folders of the PATH.
std::string no_player(const std::string& program_folder, const std::string& path_variable);

// A command refused because another, not yet finished, works on the same file (or folder, or card).
outcomes::outcome in_use(const std::string& path);

// The progress dialog of a long copy: what is copied, then bytes done of the total.
std::string progress_label(std::string_view what, std::int64_t done, std::int64_t total);

// Plug-ins > Remux and Plug-ins > Check.
inline constexpr std::string_view remux_menu_item = "Remux (*.mkv, *.mpg)...";
inline constexpr std::string_view check_menu_item = "Check File...";
inline constexpr std::string_view remux_filter = "Matroska (*.mkv);;MPEG program stream (*.mpg)";
inline constexpr std::string_view remux_title = " Remux";
inline constexpr std::string_view remux_progress_name = "Remux";

// The check's report window and its Save.
inline constexpr std::string_view check_progress = "Check File";
// Repair reads what is there of a cut copy before it asks.
inline constexpr std::string_view repair_look_progress = "Reading the cut copy";
inline constexpr std::string_view check_window_title = "Check - ";
inline constexpr std::string_view check_report_filter = "JSON (*.json)";
inline constexpr std::string_view check_report_suffix = "_Check.json";
inline constexpr std::string_view check_picture_suffix = "_Check.png";
// The line above the report: "2 errors, 1 warning, 5 notes".
std::string check_summary(const std::vector<streams::finding>& findings);

} // namespace flow::text
