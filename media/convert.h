#pragma once

#include "picture.h"

#include "dpg/conversion_plan.h"
#include "dpg/players.h"
#include "outcomes/outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Conversion of any file FFmpeg's libraries open into a DPG file the console plays, in one pass:
// MPEG-1 video of 256 x 192 without B pictures, MPEG-1 Layer II audio at 32 kHz, the GOP list and the
// thumbnail. The streams go to temporary files beside the output, removed on every way out, and the
// DPG file appears complete or not at all.
namespace media {

enum class convert_quality {
    fast,   // the encoder's quickest choices
    normal, // rate-distortion macroblock decisions
    best,   // rate-distortion decisions, trellis quantisation and finer motion comparison
};
std::string_view quality_name(convert_quality quality);
std::optional<convert_quality> parse_quality(std::string_view name);

// Which subtitles are burned into the picture: none, a subtitle track of the input, or a file
// (.srt, .ass, .ssa, anything libass and FFmpeg read).
struct subtitle_choice {
    enum class source { none, track, file };
    source from = source::none;
    int track = 0;    // with `track`: the position among the input's subtitle tracks, from 0
    std::string path; // with `file`
};

struct convert_settings {
    // The player the file is made for: the version, frame rate and video bitrate must be ones it
    // plays, and its defaults are what the rest starts from.
    dpg::player_id player = dpg::default_player().id;
    int dpg_version = dpg::default_player().default_version; // 0, 1, 2 or 4
    std::optional<double> fps;                               // nothing: 24, or the source's rate when it is lower
    bool allow_unsafe_fps = false; // a frame rate above the player's highest, which it may not keep up with
    int video_kbps = dpg::default_player().default_video_kbps; // video bit rate, kbit/s
    // Above the player's highest average: the player may stall or lock up on the file.
    bool allow_unsafe_bitrate = false;
    // The size the file must land in, bytes: the video bitrate is chosen from it (dpg::plan_size) in
    // place of `video_kbps`, and the file comes out within 3 % under it.
    std::optional<std::int64_t> target_bytes;
    int audio_kbps = dpg::default_audio_kbps; // audio bit rate, kbit/s: one of MPEG-1 Layer II's rates
    bool mono = false;                        // one audio channel instead of two
    int gop = dpg::default_gop;               // pictures from one I picture to the next
    // The sound's integrated loudness, LUFS (EBU R128), with its true peak under
    // dpg::loudness_true_peak_dbtp; nothing: the sound as the source has it.
    std::optional<double> loudness_lufs = dpg::default_loudness_lufs;
    // The part of the source converted, seconds from its start; nothing: from the start, to the end.
    std::optional<double> start_seconds;
    std::optional<double> end_seconds;
    convert_quality quality = convert_quality::normal;
    streams::picture_time thumbnail_at{10, true}; // where the thumbnail's picture is taken
    std::optional<int> audio_track;               // the position among the input's audio tracks, from 0;
                                                  // nothing: the track FFmpeg ranks best
    subtitle_choice subtitles;
    int subtitle_letter_px = dpg::default_subtitle_letter_px; // capital letters' height on the console
    int threads = 0;        // the cores a conversion may keep busy; 0: all the process may run on
    bool overwrite = false; // replace an existing output (only ever by a complete new file)
};

// The console's limits and what the settings may ask for.
inline constexpr double min_fps = 5;
inline constexpr double max_fps = 30;
inline constexpr double default_fps = 24;

// Empty when the settings can be used; else one line saying what is wrong ("the frame rate 40 is
// outside 5 to 30").
std::string settings_error(const convert_settings& settings);

// The frame rate the DPG file gets for a source shown at `source_fps` (0 when unknown).
double output_fps(const convert_settings& settings, double source_fps);
// The DPG file's length in seconds for a source of `duration` seconds (0 when unknown): the part
// between the start and the end; 0 when unknown.
double output_seconds(const convert_settings& settings, double duration);

// One track of an input, for a window's track pickers.
struct track_info {
    enum class kind { video, audio, subtitle };
    kind type = kind::video;
    int position = 0;     // among the input's tracks of its kind, from 0: what the settings name
    int stream_index = 0; // FFmpeg's stream index in the file
    std::string codec;    // FFmpeg's short name, "h264", "aac", "subrip"
    std::string language; // the stream's "language" tag, e.g. "eng"; empty without one
    std::string title;    // the stream's "title" tag; empty without one
    bool is_default = false;
    // Video
    int width = 0;
    int height = 0;
    double fps = 0; // 0 when unknown
    // Audio
    int sample_rate = 0;
    int channels = 0;
    // Subtitle: text that libass draws; a picture-based track (DVD, Blu-ray) cannot be burned in.
    bool text = false;
};

struct media_info {
    outcomes::status failure; // empty when the file was opened
    std::vector<track_info> tracks;
    double duration = 0;     // seconds; 0 when unknown
    std::int64_t size = 0;   // bytes
    int width = 0;           // of the video track that would be converted; 0 without one
    int height = 0;          // as stored; the picture is turned when `rotation` is not 0
    int rotation = 0;        // degrees clockwise from the display matrix: 0, 90, 180 or 270
    double fps = 0;          // of that video track; 0 when unknown
    std::int64_t frames = 0; // pictures expected at output_fps, from the duration; 0 when unknown

    bool ok() const { return !failure; }
};

// Opens the input and reads what its container says (and a little of its streams).
media_info probe(const std::string& input);

// The picture at `seconds` of the input as the DPG file would show it: turned, deinterlaced, scaled
// and padded to 256 x 192, with the chosen subtitles burned in. RGB24.
streams::picture_result thumbnail_picture(const std::string& input, double seconds, const convert_settings& settings);

struct convert_progress {
    std::int64_t frames_done = 0;
    std::int64_t frames_expected = 0; // 0 when the input's duration is unknown
    double fps = 0;                   // pictures made per second of wall time so far
    double seconds_left = -1;         // negative when unknown
    std::vector<std::string> notes;   // the result's notes so far, told as they come
};
// Told after every few pictures; returning false cancels, which leaves nothing behind.
using convert_observer = std::function<bool(const convert_progress&)>;

struct convert_result {
    // Empty when the file was written; else what failed, on the input, the output or a subtitle file,
    // with nothing written: settings the input cannot have (settings_refused), an input that does not open
    // (cannot_open, already_dpg, media_unreadable), no video (no_video_stream), a track asked for that is
    // not there (track_missing), a decoder, filter or encoder that failed (ffmpeg_refused), an output that
    // exists (existing_kept) or cannot be written, or the observer's stop (cancelled).
    outcomes::status failure;
    // What the user should know about a file that was written: "no audio stream: silent track".
    std::vector<std::string> notes;
    std::int64_t skipped_frames = 0; // corrupt pictures and audio frames the decoders refused
    std::int64_t frames = 0;         // pictures in the video stream: the header's FramesTotal
    double fps = 0;                  // the rate in the header
    std::int64_t bytes = 0;          // size of the DPG file

    bool ok() const { return !failure; }
};

// Converts `input` into the DPG file `output`.
convert_result convert(const std::string& input, const std::string& output, const convert_settings& settings,
                       const convert_observer& observer = {});

} // namespace media
