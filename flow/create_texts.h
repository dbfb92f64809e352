#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts of the "New DPG from Video" window and of Plug-ins > Rebuild, defined once.
namespace flow::text {

// In a Windows menu the ampersand is not shown; it makes the next letter the item's access key,
// here N.
inline constexpr std::string_view new_menu_item = "&New DPG from Video...";
inline constexpr std::string_view rebuild_menu_item = "Rebuild...";
inline constexpr std::string_view window_title = "New DPG from Video";

// Row states in the queue.
inline constexpr std::string_view probing = "Reading...";
inline constexpr std::string_view ready = "Ready";
inline constexpr std::string_view waiting = "Waiting";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view cancelled = "Cancelled";
inline constexpr std::string_view finished_before_cancel = "Finished before Cancel took effect.";
// Inside this namespace the name hides create::no_track, the number -1, so code here that needs
// the number must qualify it.
inline constexpr std::string_view no_track = "None";
// The argument is a fraction from 0 to 1, not a percentage: 0.42 stands for 42 %.
std::string converting(double progress); // "Converting 42 %"
std::string failed(const std::string& message);
std::string skipped(const std::string& message);

inline constexpr std::string_view auto_frame_rate = "24 or the source's, when lower";
inline constexpr std::string_view size_by_bitrate = "Video bitrate";
inline constexpr std::string_view size_by_each_file = "Size of each file";
inline constexpr std::string_view size_by_all_files = "Size of all files";
// The Loudness choices, the default first: a target ("-16 LUFS (for the console's speakers)"), or
// nothing for the sound as the source has it.
struct loudness_choice {
    std::optional<double> lufs;
    std::string label;
};
std::vector<loudness_choice> loudness_choices();
// The end field of a trim at its lowest: no end is set.
inline constexpr std::string_view to_the_end = "End of the video";
// A size that even the lowest video bitrate cannot hold, of each file or of the files together: the
// size in the window's megabytes, then the fact as velmux-cli tells it (dpg::size_too_small).
std::string size_too_small(std::int64_t bytes, double minutes_that_fit, double minutes_asked, bool together);
// The video bitrate's tooltip: the player's limit in any second, and the highest average that keeps
// every second under it.
std::string bitrate_limit(std::string_view player, int max_kbps, int highest_average_kbps);

// Before converting.
inline constexpr std::string_view output_is_source = "The DPG would replace a source file; it is not converted.";
inline constexpr std::string_view replace_title = " Replace ?";
std::string replace_prompt(const std::string& output);
inline constexpr std::string_view kept_existing = "An existing file of that name was kept.";
inline constexpr std::string_view in_use_elsewhere =
    "Another command is working on its source or its DPG; it is not converted.";
inline constexpr std::string_view nothing_to_convert = "No source is waiting to be converted. Add video files first.";
inline constexpr std::string_view all_converted =
    "Every source has been converted with these settings. Change a setting or the output folder to convert "
    "again.";
std::string no_output_folder(const std::string& folder);
inline constexpr std::string_view thumbnail_version_4_only = "Only version 4 files have a thumbnail.";
// How the rows of the last run that are still listed stand, under the overall progress: "2 of 3
// converted, 1 failed"; a row whose settings changed since counts as listed and not converted.
std::string run_summary(std::size_t listed, std::size_t done, std::size_t failed, std::size_t cancelled,
                        std::size_t skipped);

// Preview.
std::string stop_preview(double progress); // "Stop preview (42 %)"
std::string preview_failed(const std::string& reason);
// The player's title: "Preview of holiday.mkv, 0:25.000 to 0:35.000".
std::string preview_title(const std::string& file_name, const std::string& from, const std::string& to);
inline constexpr std::string_view no_temporary_folder = "the system has no folder for temporary files";

// Rebuild.
inline constexpr std::string_view rebuild_title = " Rebuild";
inline constexpr std::string_view rebuild_suffix = "_rebuilt.dpg";
inline constexpr std::string_view rebuild_progress = "Rebuilding";
inline constexpr std::string_view version_prompt = "DPG version of the rebuilt file:";
inline constexpr std::string_view keep_version = "Keep the file's version";
// An entry's index is not its version: index 0 keeps the version, index 1 is version 0 and index 4
// is version 4, as there is no 3.
std::vector<std::string> version_choices(); // keep, then 0, 1, 2, 4
std::string rebuild_written(const std::string& output, const std::vector<std::string>& done);

} // namespace flow::text
