#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The texts of the library window, each in one place, with a count's noun in the singular for one.
namespace flow::text {

// "1 file", "10,000 files".
std::string count_of(std::int64_t count, std::string_view one, std::string_view many);
std::string files_count(std::int64_t count);

// The line below the table: "11 files, 0:02, 148.0 KiB", and the volume's free space after it.
std::string library_total(std::int64_t files, double seconds, std::uint64_t bytes);
std::string free_on_volume(std::uint64_t bytes);

// The progress line.
std::string scanning_progress(std::int64_t found);
std::string full_check_progress(std::int64_t done, std::int64_t total);
inline constexpr std::string_view scan_cancelled = "Scan cancelled: the list is incomplete";
// The rows whose full check was cancelled keep the health their headers tell.
std::string full_check_cancelled(std::int64_t left);
std::string folder_unreadable(const std::string& path, const std::string& reason);

// The Audio column: "32 kHz stereo", "22.05 kHz mono"; the rate alone where the channels are not known.
std::string audio_text(int sample_rate, int channels);

// Repair's question opens with this, for `files` DPG files; those left out follow their heading.
std::string repair_question_opening(std::size_t files);
std::string repair_left_out_heading(std::size_t files);
inline constexpr std::string_view repair_title = "Repair";

// The headings of Repair's closing message, for `lines` lines below each.
std::string repair_failed_heading(std::size_t lines);
std::string repair_salvaged_heading(std::size_t lines);
std::string repair_warnings_heading(std::size_t lines);

// Remux to Matroska asks once about the outputs in the folder already; `others` files are remuxed
// whatever the answer.
std::string replace_outputs_question(const std::vector<std::string>& names, std::size_t others);

} // namespace flow::text
