#pragma once

#include "players.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A conversion into a DPG file before it runs: the defaults every front end starts from (the create
// window, velmux-cli create, the card's send), the bytes a file of a given length takes, and the one
// video bitrate that fits a file, or a batch of them, into a size. Standard C++ only, so that whatever
// estimates a size asks the same function as the conversion that lands in it.
namespace dpg {

inline constexpr int default_audio_kbps = 128;
inline constexpr int default_gop = 12;

// The sound's integrated loudness (EBU R128) by default, and the true peak it is kept under: the
// console's speakers are small and quiet, and -16 LUFS is where playback on small speakers is aimed,
// 7 LU above broadcast's -23. A target outside lowest to highest is refused.
inline constexpr double default_loudness_lufs = -16;
inline constexpr double loudness_true_peak_dbtp = -1;
inline constexpr double lowest_loudness_lufs = -40;
inline constexpr double highest_loudness_lufs = -5;

// The height in pixels of burned-in subtitles' capital letters on the console's 256 x 192 screen,
// where smaller letters cannot be read; the largest lets two lines still fit.
inline constexpr int default_subtitle_letter_px = 12;
inline constexpr int largest_subtitle_letter_px = 48;

// The lowest video bitrate a size may ask for. At 256 x 192, 24 pictures a second and an I picture
// every 12, MPEG-1 at its coarsest quantiser still takes 73 to 94 kbit/s of ordinary content
// (fractals, test patterns, film grain): below 96 the stream comes out larger than asked, so no size
// could be held, and what it shows is blocks.
inline constexpr int lowest_video_kbps = 96;

// The rate control is aimed this far under a size, the middle of the 3 % a file may land in.
inline constexpr double size_aim = 0.985;
// A file that lands lower than this share of its size is made again nearer to it.
inline constexpr double size_lowest_share = 0.97;

// One output as the plan sees it.
struct planned_output {
    double seconds = 0; // the output's length: the source's, or its trim
    double fps = 24;    // the output's frame rate
    int version = 4;    // 0, 1, 2 or 4
    int audio_kbps = default_audio_kbps;
    int gop = default_gop; // pictures from one I picture to the next
};

// Pictures of the output: its length at its frame rate.
std::int64_t planned_pictures(const planned_output& output);
// Every byte of the file but the video stream's: the header, the thumbnail (version 4), the audio
// stream (constant-rate Layer II frames as long as the video) and the GOP list (versions 2 and 4).
std::int64_t bytes_besides_video(const planned_output& output);
// The video stream's bytes at a bitrate in bit/s.
std::int64_t video_stream_bytes(const planned_output& output, std::int64_t video_bit_rate);
// The whole file at that bitrate.
std::int64_t planned_bytes(const planned_output& output, std::int64_t video_bit_rate);

// One video bitrate for all the outputs (each file the same quality), aimed at `size_aim` of `bytes`
// together, and each file's share of `bytes`: what its conversion must land under.
struct size_plan {
    bool fits = false;
    std::int64_t video_bit_rate = 0;  // bit/s
    std::vector<std::int64_t> shares; // bytes, one per output; together at most `bytes`
    // The size allows more than the player keeps up with: its highest average is taken, and the files
    // come out smaller than their shares.
    bool at_player_limit = false;
    // Without `fits`: the minutes of such files that `bytes` holds at the lowest bitrate.
    double minutes_that_fit = 0;
};
size_plan plan_size(std::span<const planned_output> outputs, std::int64_t bytes, const player_profile& player);

// Why a size is refused, in one line: "5000000 bytes hold about 3.2 minutes at the lowest video bitrate
// that still shows a picture (96 kbit/s), not 10.5".
std::string size_too_small(std::int64_t bytes, double minutes_that_fit, double minutes_asked);

} // namespace dpg
