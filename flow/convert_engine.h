#pragma once

#include "dpg/conversion_plan.h"
#include "dpg/players.h"
#include "io/file_io.h"
#include "outcomes/outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the "New DPG from Video" window asks of a converter, in standard types, so that the window and
// its model are tested with a converter of the test's own and run with the media library's. Every
// call may come from any thread; calls do not share state.
namespace flow {

enum class create_quality { fast, normal, best };

// A track the user can pick: its label, and its number among the source's tracks of its kind, which is
// what the converter is told.
struct source_track {
    std::string label;
    int position = 0;
    bool preferred = false; // the file marks it as its default
};

// What a probe of a source found: the tracks the user picks from, or why it cannot be converted.
struct source_info {
    std::string error;   // the converter's message; empty when the file can be converted
    double duration = 0; // seconds; 0 when unknown
    std::vector<source_track> audio_tracks;
    std::vector<source_track> subtitle_tracks; // only those the converter can burn into the picture

    bool usable() const { return error.empty(); }
};

inline constexpr int no_track = -1;

struct convert_settings {
    std::string input;
    std::string output;
    // The player the file is made for: its limits bound the settings below (dpg/players.h), and its
    // defaults are what a window starts them from.
    dpg::player_id player = dpg::default_player().id;
    int version = dpg::default_player().default_version;
    std::optional<double> fps;     // nothing: the converter's rule, 24 or the source's rate when lower
    bool allow_unsafe_fps = false; // a frame rate above the player's highest (the user accepted the risk)
    flow::create_quality quality = create_quality::normal;
    // The video bitrate, kbit/s; nothing: the player's default, or with `target_bytes` what fits.
    std::optional<int> video_kbps;
    // The size the output must land in, bytes (within 3 % under it): the video bitrate is chosen from
    // it. A batch that must fit together gets each file's share from dpg::plan_size.
    std::optional<std::int64_t> target_bytes;
    int audio_kbps = dpg::default_audio_kbps;
    bool mono = false;
    int gop = dpg::default_gop;
    // The sound's integrated loudness, LUFS; nothing: as the source has it.
    std::optional<double> loudness_lufs = dpg::default_loudness_lufs;
    // The part of the source converted, seconds from its start; nothing: from the start, to the end.
    std::optional<double> start_seconds;
    std::optional<double> end_seconds;
    int audio_track = no_track;                               // a track's position; no_track: the converter's choice
    int subtitle_track = no_track;                            // a track's position; no_track: none burned in
    int subtitle_letter_px = dpg::default_subtitle_letter_px; // capital letters' height on the console
    double thumbnail_seconds = 0; // where the version 4 thumbnail comes from, on the source's time line
    bool overwrite = false;       // replace an existing output (the user agreed)

    bool operator==(const convert_settings&) const = default;
};

struct convert_outcome {
    bool cancelled = false;
    std::string error;              // the converter's message; empty on success and on cancel
    outcomes::status failure;       // what `error` says, where the converter tells it as an outcome
    std::vector<std::string> notes; // what the converter changed or chose on the way

    bool ok() const { return !cancelled && error.empty(); }
};

// A conversion running as a job of the window: its work writes the progress and the outcome, the
// interface thread reads them.
struct running_conversion {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    std::shared_ptr<std::atomic<bool>> cancel;
    convert_outcome outcome;
};

// RGB24, rows top to bottom; empty with `error` set when no picture could be decoded.
struct source_picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::string error;
};

class convert_engine {
public:
    virtual ~convert_engine() = default;

    virtual source_info probe(const std::string& path) = 0;
    // The picture at `settings.thumbnail_seconds` of `settings.input` as the DPG will show it, with the
    // chosen subtitles; the console's 256 x 192.
    virtual source_picture thumbnail_picture(const convert_settings& settings) = 0;
    // Writes the DPG completely or not at all; reports progress and stops when the observer says no.
    virtual convert_outcome convert(const convert_settings& settings, const io::copy_observer& observer) = 0;
};

} // namespace flow
