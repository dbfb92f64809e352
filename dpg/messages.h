#pragma once

#include "outcomes/outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

// The texts that the window, velmux-cli and the libraries' own reports share: how a message about a
// file is laid out, what a failure kept and the streams' names. The texts only the window shows are
// flow::text's, those only the terminal shows velmux_cli::text's.
namespace dpg {
struct open_result;
}

namespace dpg::text {

// How a message about a file is laid out: in lines for the window's message boxes, or as one line for
// a terminal, "PATH: what happened; what was kept", which velmux-cli starts with its own name.
enum class text_form { window, line };

inline constexpr std::string_view audio_stream_name = "Audio Stream";
inline constexpr std::string_view video_stream_name = "Video Stream";
inline constexpr std::string_view video_header_name = "Video Header";

// A message about the file at `path`: "The file", the path and what happened, each on a line of its
// own in the window, with a full stop; "PATH: what happened" on one line.
std::string about_file(text_form form, const std::string& path, std::string_view happened,
                       std::string_view lead = "The file");
// A message followed by what was kept (nothing_written, patch_not_applied, player_not_started): a
// paragraph of its own in the window; "; " and the same words on one line.
std::string with_kept(text_form form, std::string message, std::string_view kept);

// A file that did not open as a DPG file (open_dpg), as one line that every command says alike:
// "PATH: could not be opened: REASON" (or "PATH: is not a regular file" for a pipe or a device),
// "PATH: is not a DPG file: ...", "PATH: ends inside its DPG header of N bytes".
std::string open_failure_line(const std::string& path, const open_result& opened);

// What a failed extraction or export kept, appended to its message.
inline constexpr std::string_view nothing_written = "\r\n\r\nNothing was written.";
// The short form that ends a one-line text of velmux-cli.
inline constexpr std::string_view nothing_written_line = "; nothing was written";
inline constexpr std::string_view patch_not_applied =
    "\r\n\r\nThe extracted file was kept as written, without the frame-rate correction.";

std::string source_as_output(const std::string& path, text_form form = text_form::window);
std::string output_exists(const std::string& path, text_form form = text_form::window);
std::string changed_on_disk(const std::string& path, text_form form = text_form::window);

} // namespace dpg::text
