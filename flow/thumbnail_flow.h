#pragma once

#include "mod_dpg.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Plug-ins > Thumbnail: the picture a version 4 file carries for the console's file list.
namespace flow {

namespace text {
inline constexpr std::string_view thumbnail_menu_item = "Thumbnail...";
inline constexpr std::string_view thumbnail_window_title = "Thumbnail - ";
inline constexpr std::string_view thumbnail_picture_suffix = "_Thumbnail.png";
} // namespace text

struct opened_thumbnail {
    std::vector<std::uint8_t> rgb; // RGB24, thumbnail_width x thumbnail_height; empty when there is none
    std::string message;           // why there is none
};

// Reads the opened file's thumbnail again, through checked reads, once the file is known to be still
// the one that was opened.
opened_thumbnail read_opened_thumbnail(const mod_dpg& dpg);

// Save as PNG: proposes <title>_Thumbnail.png, never writes over the opened file. True when written.
bool save_thumbnail_picture(dialog_service& dialogs, const std::string& title, const std::string& source,
                            std::span<const std::uint8_t> png);

} // namespace flow
