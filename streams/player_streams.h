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

struct player_streams {
    std::string path;
    dpg::byte_range audio;
    dpg::byte_range video;
    std::int16_t fps_field = 0; // the header's Fps: frames per second times 256
    std::int64_t frames_total = 0;
    int sample_rate = 0;
    // Where decoding may start: the file's own GOP list, frames and offsets both ascending, the stream's
    // start first. Without a usable list, the stream's start alone and the scan finds the rest.
    std::vector<dpg::gop_entry> entries;
    std::shared_ptr<seek_scan> scan;
    bool console_can_seek = false; // the entries are the file's own list
    std::string seek_note;         // why the console cannot seek in the file, when it cannot

    double fps() const { return fps_field / 256.0; }
    // Seconds from the start at which picture `frame` is shown.
    double time_of(std::int64_t frame) const { return static_cast<double>(frame) * 256.0 / fps_field; }
    // The picture shown at `seconds`.
    std::int64_t frame_at(double seconds) const;
    // The last entry at or before `frame`: where the console's seek to that picture lands; nullopt
    // while the scan has not yet got that far.
    std::optional<dpg::gop_entry> entry_for(std::int64_t frame) const;
    // The last picture's display number: the header's count, else the pictures the scan has found.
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
// "m:ss.mmm", the outcomes' form of a time.
using outcomes::play_time_text;

// Reads the header and the GOP list; starts the scan of the video stream for its I pictures when the
// list is missing or unusable (`scan_observer` hears of its progress and can stop it).
player_open_result open_player_streams(const std::string& path, io::copy_observer scan_observer = {});

// The GOP list is usable when it has entries whose frames and offsets ascend and lie in the stream.
bool usable_gop_list(const std::vector<dpg::gop_entry>& entries, std::int64_t video_size);

} // namespace streams
