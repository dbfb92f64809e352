#pragma once

#include "dpg/dpg_file.h"
#include "dpg/gop_list.h"
#include "io/file_io.h"
#include "outcomes/number_texts.h"
#include "outcomes/outcome.h"
#include "player_scan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the player needs to know of a DPG file before it decodes anything: where its streams lie, the
// header's frame rate (which times every picture, as the console times it, whatever the video stream's
// rate code says), and where seeking may start decoding.
namespace streams {

// How many pictures there are: the header's FramesTotal, unless it is 0 or less or the video stream
// is cut (the header then counts pictures that are not all there); a scan of the video stream counts
// them then, whatever the GOP list holds.
struct player_streams {
    std::string path;
    // The file's when its header was read: every later open (the GOP list, the decoder, the scan)
    // refuses a file that has changed since.
    io::file_identity identity;
    // The parts of the header's ranges that are in the file: all of each, unless the file is cut.
    dpg::byte_range audio;
    dpg::byte_range video;
    std::int16_t fps_field = 0; // the header's Fps: frames per second times 256
    // The header's FramesTotal where it counts the pictures; 0 where the scan counts them.
    std::int64_t frames_total = 0;
    int sample_rate = 0;
    // Where decoding may start: the file's own GOP list, frames and offsets both ascending, the stream's
    // start first. Without a usable list, the stream's start alone and the scan finds the rest.
    std::vector<dpg::gop_entry> entries;
    // Runs where the list is not usable (it finds the seek points) or frames_total is 0 (it counts).
    std::shared_ptr<seek_scan> scan;
    bool console_can_seek = false; // the entries are the file's own list
    std::string seek_note;         // why the console cannot seek in the file, when it cannot
    std::string cut_note;          // what of the streams is missing, when the file is cut
    std::string video_note;        // why the console cannot play the video, when the player can

    double fps() const { return fps_field / 256.0; }
    // Seconds from the start at which picture `frame` is shown.
    double time_of(std::int64_t frame) const { return static_cast<double>(frame) * 256.0 / fps_field; }
    // The picture shown at `seconds`.
    std::int64_t frame_at(double seconds) const;
    // The last entry at or before `frame`: where the console's seek to that picture lands; nullopt
    // while the scan has not yet got that far.
    std::optional<dpg::gop_entry> entry_for(std::int64_t frame) const;
    // The pictures: the header's count, else those the scan has found so far.
    std::int64_t pictures() const;
    // The last picture's display number.
    std::int64_t last_frame() const;
};

struct player_open_result {
    std::optional<player_streams> streams;
    outcomes::status failure; // without streams: why not
};

// A place asked for: seconds ("12.5"), minutes and seconds ("1:02.500"), or a display number ("#150").
struct play_position {
    double seconds = 0;
    std::optional<std::int64_t> frame;
};
std::optional<play_position> parse_play_position(std::string_view text);
// "m:ss.mmm".
using outcomes::play_time_text;

// Reads the header and the GOP list; starts the scan of the video stream when the list is missing or
// unusable, or the pictures need counting (`scan_observer` hears of its progress and can stop it).
// With `opened`, the identity of the file as it was opened elsewhere, a file changed since is refused.
player_open_result open_player_streams(const std::string& path, io::copy_observer scan_observer = {},
                                       const std::optional<io::file_identity>& opened = std::nullopt);

// The GOP list is usable when it has entries whose frames and offsets ascend and lie in the stream.
bool usable_gop_list(const std::vector<dpg::gop_entry>& entries, std::int64_t video_size);
// Whether `entry` may follow `previous` (nullptr for the first) in a usable list.
bool usable_gop_entry(const dpg::gop_entry* previous, const dpg::gop_entry& entry, std::int64_t video_size);

} // namespace streams
