#pragma once

#include "convert_engine.h"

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
    row_state state = row_state::probing;
    double progress = 0; // 0 to 1 while converting
    std::string message; // why it failed or was skipped
    std::vector<std::string> notes;
    std::string written; // the DPG written for this row
};

// What stands in the way of writing a row's output.
enum class output_check { fresh, exists, is_source };

class create_model {
public:
    // Settings for every row; the defaults are the ones the window starts with.
    std::string output_folder; // empty: each DPG beside its source
    int version = 4;
    std::optional<double> fps; // empty: the converter's rule (24, or the source's rate when lower)
    flow::create_quality quality = create_quality::normal;

    const std::vector<source_row>& rows() const { return rows_; }
    const source_row& row(std::size_t index) const { return rows_.at(index); }

    // Adds the files not listed yet, each waiting for its probe; returns how many were added.
    std::size_t add(const std::vector<std::string>& paths);
    void remove(std::size_t index);
    // The probe's result for the row of `path`, if it is still listed.
    void set_probe(const std::string& path, const source_info& info);
    void set_audio_track(std::size_t index, int track);
    void set_subtitle_track(std::size_t index, int track);
    void set_thumbnail_seconds(std::size_t index, double seconds);

    std::string output_path(std::size_t index) const;
    output_check check_output(std::size_t index) const;
    convert_settings settings_for(std::size_t index, bool overwrite) const;

    // The queue: rows become waiting on start, and convert one after another.
    void queue_all();
    // A row that became ready while the queue runs (added then) joins it at the end.
    void join_queue(std::size_t index);
    bool queued(std::size_t index) const;
    std::optional<std::size_t> next_waiting() const;
    void set_state(std::size_t index, row_state state, std::string message = {});
    void set_progress(std::size_t index, double progress);
    void finish(std::size_t index, const convert_outcome& outcome, const std::string& output);
    // Rows still waiting when the user cancels the queue.
    void cancel_waiting();
    // Progress over the rows of the last queue, 0 to 1.
    double overall_progress() const;
    // How the rows of the last queue ended.
    struct queue_summary {
        std::size_t done = 0, failed = 0, cancelled = 0, skipped = 0;
    };
    queue_summary summary() const;
    bool busy() const;

private:
    // A converted row whose settings change is ready to be converted again.
    void changed(source_row& row);

    std::vector<source_row> rows_;
    std::vector<std::size_t> queued_;
};

} // namespace flow
