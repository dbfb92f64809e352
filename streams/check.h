#pragma once

#include "dpg/dpg_file.h"
#include "dpg/players.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A report of what is wrong or unusual in a DPG file: its ranges, its streams against its header, and
// the console player's limits. Reading is bounded in memory whatever the streams' sizes.
namespace streams {

// error: breaks playback or reading; warning: a mismatch the console tolerates but users notice;
// info: everything else, including comparisons that came out right.
enum class severity { error, warning, info };
std::string_view severity_name(severity level);

// A number the finding compared, under its own name ("pictures", "frames_total", "drift_ms").
struct finding_number {
    std::string name;
    std::variant<std::int64_t, double> value;

    bool operator==(const finding_number&) const = default;
};

struct finding {
    severity level = severity::info;
    std::string code; // stable, e.g. "video-frames-vs-header"; one code per comparison, whatever its outcome
    std::string message;
    std::vector<finding_number> numbers;
    // Rebuild mends it by writing that part anew (the GOP list, the header's counts, the ranges of a cut
    // copy), where a warning or an error. Not part of the report's JSON.
    bool mended_by_rebuild = false;

    const finding_number* number(std::string_view name) const;
};

// The codes of the findings against a chosen player, which the card's send acts on.
inline constexpr std::string_view version_not_played_code = "version-not-played-by-player";
inline constexpr std::string_view bitrate_above_player_code = "video-bitrate-above-player";

// Drift between the audio and the video duration beyond which sound is noticeably out of sync.
inline constexpr double drift_warning_ms = 500.0;
// The console player's widely documented limits.
inline constexpr int console_width = 256;
inline constexpr int console_max_height = 192;
using dpg::console_max_fps;
inline constexpr int console_sample_rate = 32000;

// A byte range the file's header names, as the check window's stream map draws it.
struct stream_segment {
    std::string name; // "header", "thumbnail", "audio", "video", "gop-list"
    std::int64_t offset = 0;
    std::int64_t size = 0;
    // Bytes of the range beyond the file's end: the whole size for a range that begins past it or at
    // a negative offset.
    std::int64_t past_end = 0;

    bool operator==(const stream_segment&) const = default;
};

// Bytes that two segments both claim.
struct segment_overlap {
    std::string first; // segment names, in the order of `segments`
    std::string second;
    std::int64_t offset = 0;
    std::int64_t size = 0;

    bool operator==(const segment_overlap&) const = default;
};

// Bytes of the file that no segment claims.
struct file_gap {
    std::int64_t offset = 0;
    std::int64_t size = 0;

    bool operator==(const file_gap&) const = default;
};

// The findings with what the check window draws, all from one reading of the file: the header's ranges
// against the file's size, and the streams' bytes along their display time. Times come from the
// header's frame rate; with an Fps that is not positive the time fields stay empty.
struct check_report {
    std::vector<finding> findings;
    std::int64_t file_size = 0;
    // Header first, then the thumbnail (version 4), audio, video and the GOP list (versions 2 to 4).
    std::vector<stream_segment> segments;
    std::vector<segment_overlap> overlaps;
    std::vector<file_gap> gaps;
    // Bytes of each second of display time, from the pictures' and the audio frames' sizes: element i
    // holds the bytes shown from second i to i + 1 (a picture's bytes at its display time, a picture
    // running from the headers before it to the next picture's).
    std::vector<std::int64_t> video_bytes_per_second;
    std::vector<std::int64_t> audio_bytes_per_second;
    // Display times in seconds of the I pictures (stream order), and of the pictures the GOP list's
    // entries name (list order).
    std::vector<double> intra_seconds;
    std::vector<double> gop_entry_seconds;
};

// The longest display time the per-second fields cover; bytes shown later are left out of them.
inline constexpr std::int64_t report_max_seconds = 24 * 60 * 60;

// Reads the file again (first checking that it is still the one opened) and reports: the findings and
// what the check window draws. A file that cannot be read or has changed gives one error finding
// saying so.
// The observer hears how many bytes of the streams have been read; when it says no, the check stops
// and its findings are incomplete. The file is judged for `player`: a version it does not play, and a
// second of video above what it keeps up with, are warnings.
check_report check_file(const dpg::dpg_file& file, const io::copy_observer& observer = {},
                        const dpg::player_profile& player = dpg::default_player());
// The same on `input`, the file that `file` was read from and is still open, which is not opened again.
check_report check_file(const dpg::dpg_file& file, io::input_file& input, const io::copy_observer& observer = {},
                        const dpg::player_profile& player = dpg::default_player());

// What the console player's limits are compared with; a finding for each fact given.
struct console_facts {
    // Each member has an initialiser, so that a designated initialiser may name only the facts it has.
    std::optional<int> width{}; // with the height, from the video's sequence header
    std::optional<int> height{};
    double fps = 0; // the header's; 0 when it has none
    std::int64_t b_pictures = 0;
    std::optional<int> sample_rate{}; // the audio stream's first frame's
};
// The check's findings on the console's limits, which mux and rebuild tell as warnings too; without
// `with_limits_met`, only the limits exceeded (a scan of thousands of files keeps no note of the rest,
// and their texts are the costliest part of a file's scan).
std::vector<finding> console_findings(const console_facts& facts, bool with_limits_met = true);

bool has_errors(const std::vector<finding>& findings);

// A finding's numbers, "name=value" each, separated by ", "; and the finding as one line: severity,
// code, message and the numbers in brackets, separated by tabs.
std::string numbers_text(const finding& f);
std::string finding_line(const finding& f);

// The report as text that a window shows and a terminal prints: one line per finding, severity,
// code, message and the numbers.
std::string report_text(const std::string& path, const std::vector<finding>& findings);

} // namespace streams
