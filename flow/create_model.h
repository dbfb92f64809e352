#pragma once

#include "convert_engine.h"

#include "dpg/conversion_plan.h"
#include "dpg/players.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The sources, settings and queue of the "New DPG from Video" window, without the window: what a row
// holds, which settings each conversion gets, and which outputs must not or may not be written.
namespace flow {

enum class row_state { probing, unusable, waiting, converting, done, failed, cancelled, skipped };

struct source_row {
    std::string path;
    source_info info;
    int audio_track = no_track;    // an index into info.audio_tracks, or no_track
    int subtitle_track = no_track; // an index into info.subtitle_tracks, or no_track
    double thumbnail_seconds = 0;
    // The part converted, seconds on the source's time line; nothing: from its start, to its end.
    std::optional<double> start_seconds;
    std::optional<double> end_seconds;
    row_state state = row_state::probing;
    double progress = 0; // 0 to 1 while converting
    std::string message; // why it failed or was skipped
    std::vector<std::string> notes;
    std::string written; // the DPG written for this row
    // What `written` was converted with: while the row's settings are these, it is done.
    std::optional<convert_settings> converted_with;
};

// How big the outputs are: a video bitrate, a size for each file, or one size for all the listed
// files together (what is left on a card).
enum class size_rule { bitrate, each_file, all_files };

// The settings every row shares; the defaults are the ones the window starts with, those of the
// default player.
struct batch_settings {
    std::string output_folder; // empty: each DPG beside its source
    dpg::player_id player = dpg::default_player().id;
    int version = dpg::default_player().default_version;
    std::optional<double> fps; // empty: the converter's rule (24, or the source's rate when lower)
    flow::create_quality quality = create_quality::normal;
    size_rule size_by = size_rule::bitrate;
    int video_kbps = dpg::default_player().default_video_kbps; // with size_rule::bitrate
    std::int64_t size_bytes = 100'000'000;                     // with the two sizes
    // The sound's integrated loudness, LUFS; nothing: as the source has it.
    std::optional<double> loudness_lufs = dpg::default_loudness_lufs;
    bool mono = false;
    int gop = dpg::default_gop; // pictures from one I picture to the next
    int subtitle_letter_px = dpg::default_subtitle_letter_px;

    bool operator==(const batch_settings&) const = default;
};

// The settings kept within what `settings.player` plays: a version it does not read becomes its
// default one, a frame rate above its highest becomes that highest, a video bitrate is kept between
// the lowest that still shows a picture and the highest average the player keeps up with.
batch_settings within_player(batch_settings settings);
// The settings for another player: its default version and video bitrate, the rest kept within its limits.
batch_settings for_player(batch_settings settings, dpg::player_id player);

// What stands in the way of writing a row's output.
enum class output_check { fresh, exists, is_source };

class create_model {
public:
    const batch_settings& settings() const { return settings_; }
    // Kept within the player's limits. A done row whose conversion the change makes different is ready
    // to be converted again; one whose settings come back to those it was converted with is done again.
    void set_settings(const batch_settings& settings);

    const std::vector<source_row>& rows() const { return rows_; }
    const source_row& row(std::size_t index) const { return rows_.at(index); }

    // Adds the files not listed yet, each waiting for its probe; returns how many were added.
    std::size_t add(const std::vector<std::string>& paths);
    void remove(std::size_t index);
    // The probe's result for the row of `path`, if it is still listed.
    void set_probe(const std::string& path, const source_info& info);
    void set_audio_track(std::size_t index, int track);
    void set_subtitle_track(std::size_t index, int track);
    // Kept inside the part of the source converted.
    void set_thumbnail_seconds(std::size_t index, double seconds);
    // Nothing, or a time outside the source or not after the start, converts from the start or to
    // the end; the thumbnail's picture moves inside the part kept.
    void set_trim(std::size_t index, std::optional<double> start, std::optional<double> end);
    // Seconds of the source a row converts: its trim, or its whole duration (0 when unknown).
    double length_of(std::size_t index) const;

    std::string output_path(std::size_t index) const;
    output_check check_output(std::size_t index) const;
    convert_settings settings_for(std::size_t index, bool overwrite) const;
    // How the size rule sizes the row: one video bitrate for it, or for all the listed files together,
    // and each file's share; nothing with size_rule::bitrate.
    std::optional<dpg::size_plan> size_plan_for(std::size_t index) const;
    // The minutes that plan must hold: the row's, or all the listed files' together.
    double size_minutes(std::size_t index) const;

    // The queue: rows become waiting on start, and convert one after another.
    void queue_all();
    // A row that became ready while the queue runs (added then) joins it at the end.
    void join_queue(std::size_t index);
    bool queued(std::size_t index) const;
    std::optional<std::size_t> next_waiting() const;
    void set_state(std::size_t index, row_state state, std::string message = {});
    void set_progress(std::size_t index, double progress);
    // How a row's conversion with `settings` ended.
    void finish(std::size_t index, const convert_outcome& outcome, const convert_settings& settings);
    // Rows still waiting when the user cancels the queue.
    void cancel_waiting();
    // Progress over the rows of the last queue, 0 to 1, each row weighing as much as its duration: a
    // long film and a short clip are not half the work each.
    double overall_progress() const;
    // How the rows of the last queue that are still listed stand now.
    struct queue_summary {
        std::size_t listed = 0, done = 0, failed = 0, cancelled = 0, skipped = 0;
    };
    queue_summary summary() const;
    bool busy() const;

private:
    // A row done or waiting after a change: done exactly while its settings are those its DPG was
    // converted with.
    void reconcile(std::size_t index);
    bool converted_as_now(std::size_t index) const;
    dpg::planned_output planned(std::size_t index) const;
    // The rows that one size for all files is shared among: every row that can be converted.
    std::vector<std::size_t> size_batch() const;

    batch_settings settings_;
    std::vector<source_row> rows_;
    std::vector<std::size_t> queued_;
};

} // namespace flow
