/*
 * Keeps the list of sources, the settings they share and the queue of conversions, and works out
 * what each conversion is told; running them is left to the caller. A row is added as probing, and
 * its probe makes it waiting or unusable. Once the queue is filled, the caller takes the next
 * waiting row, asks for its settings, marks it converting, reports progress and hands back the
 * outcome. The queue holds indices into the rows, so removing a row renumbers it. A finished row
 * remembers the settings it was converted with, and later changes are compared with them to tell
 * whether it is still done.
 */
#include "create_model.h"

#include "io/file_io.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace flow {

batch_settings within_player(batch_settings settings)
{
    const auto& player = dpg::player(settings.player);
    if (!player.plays_version(settings.version)) {
        settings.version = player.default_version;
    }
    if (settings.fps && *settings.fps > player.max_fps) {
        settings.fps = player.max_fps;
    }
    settings.video_kbps = std::clamp(settings.video_kbps, dpg::lowest_video_kbps, player.highest_average_kbps());
    // A size of zero or less becomes 1 byte, so the size plan is given a positive number.
    settings.size_bytes = std::max<std::int64_t>(settings.size_bytes, 1);
    if (settings.loudness_lufs) {
        settings.loudness_lufs =
            std::clamp(*settings.loudness_lufs, dpg::lowest_loudness_lufs, dpg::highest_loudness_lufs);
    }
    settings.subtitle_letter_px =
        std::clamp(settings.subtitle_letter_px, dpg::default_subtitle_letter_px, dpg::largest_subtitle_letter_px);
    return settings;
}

batch_settings for_player(batch_settings settings, dpg::player_id player)
{
    const auto& chosen = dpg::player(player);
    // The player, version and bitrate must be in place before within_player runs, because it takes
    // its limits from settings.player.
    settings.player = player;
    settings.version = chosen.default_version;
    settings.video_kbps = chosen.default_video_kbps;
    return within_player(std::move(settings));
}

void create_model::set_settings(const batch_settings& settings)
{
    settings_ = within_player(settings);
    // The rows share these settings, so one change can make a done row waiting, or a waiting one
    // done again.
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        reconcile(index);
    }
}

std::size_t create_model::add(const std::vector<std::string>& paths)
{
    std::size_t added = 0;
    for (const auto& path : paths) {
        // Rows added earlier in this call are searched too, so a path given twice is listed once.
        // io::same_file is asked as well, since one file can be reached by differently written
        // paths.
        const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const source_row& row) {
            return row.path == path || io::same_file(row.path, path);
        });
        if (path.empty() || listed) {
            continue;
        }
        source_row row;
        row.path = path;
        rows_.push_back(std::move(row));
        ++added;
    }
    return added;
}

void create_model::remove(std::size_t index)
{
    // A converting row stays, because its progress and outcome are reported by index. An index
    // past the end is ignored here, while most other methods throw through at().
    if (index >= rows_.size() || rows_[index].state == row_state::converting) {
        return;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    // The removed index must leave the queue before the others move down. Removing row 3 from {1,
    // 3, 4} leaves {1, 4}, then {1, 3}; the other way round, old row 4 would be erased as well.
    std::erase(queued_, index);
    for (auto& queued : queued_) {
        if (queued > index) {
            --queued;
        }
    }
}

void create_model::set_probe(const std::string& path, const source_info& info)
{
    for (auto& row : rows_) {
        // The row is found by path because indices may have shifted while the probe ran. A result
        // for a row that is no longer probing is dropped, so it cannot overwrite the user's
        // choices.
        if (row.path != path || row.state != row_state::probing) {
            continue;
        }
        row.info = info;
        // The first track is the choice unless a later one is marked as preferred. What is stored
        // is the index in this list, not the track's position in the source.
        row.audio_track = info.audio_tracks.empty() ? no_track : 0;
        for (std::size_t track = 0; track < info.audio_tracks.size(); ++track) {
            if (info.audio_tracks[track].preferred) {
                row.audio_track = static_cast<int>(track);
                break;
            }
        }
        row.subtitle_track = no_track;
        // A picture a little way in says more of a video than its first, which is often black.
        row.thumbnail_seconds = info.duration / 10;
        row.state = info.usable() ? row_state::waiting : row_state::unusable;
        row.message = info.error;
    }
}

void create_model::set_audio_track(std::size_t index, int track)
{
    auto& row = rows_.at(index);
    // The size is cast to int so that the comparison stays signed: no_track is -1 and would turn
    // into a huge number against an unsigned size. A track out of range leaves the row as it was.
    if (track >= no_track && track < static_cast<int>(row.info.audio_tracks.size())) {
        row.audio_track = track;
        reconcile(index);
    }
}

void create_model::set_subtitle_track(std::size_t index, int track)
{
    auto& row = rows_.at(index);
    if (track >= no_track && track < static_cast<int>(row.info.subtitle_tracks.size())) {
        row.subtitle_track = track;
        reconcile(index);
    }
}

void create_model::set_thumbnail_seconds(std::size_t index, double seconds)
{
    auto& row = rows_.at(index);
    const double first = row.start_seconds.value_or(0);
    // The larger of duration and start keeps the bounds in order, as std::clamp needs. With an
    // unknown duration of 0 and a start at 30, both bounds are 30.
    const double last = row.end_seconds.value_or(std::max(row.info.duration, first));
    row.thumbnail_seconds = std::clamp(seconds, first, last);
    reconcile(index);
}

void create_model::set_trim(std::size_t index, std::optional<double> start, std::optional<double> end)
{
    auto& row = rows_.at(index);
    const double duration = row.info.duration;
    // Where the duration is unknown, any time may be within the source.
    const auto inside = [duration](double seconds) { return seconds >= 0 && (duration <= 0 || seconds < duration); };
    row.start_seconds = start && *start > 0 && inside(*start) ? start : std::nullopt;
    // The end is measured against the start just accepted, not the one asked for. In a source of
    // 100 s, a start of 120 is dropped, and an end of 50 is then kept because it is above 0. An
    // end equal to the duration also becomes nothing, which means the same.
    row.end_seconds = end && *end > row.start_seconds.value_or(0) && inside(*end) ? end : std::nullopt;
    // Moves the thumbnail into the new part and reconciles the row, so no separate call is needed
    // here.
    set_thumbnail_seconds(index, row.thumbnail_seconds);
}

double create_model::length_of(std::size_t index) const
{
    const auto& row = rows_.at(index);
    const double end = row.end_seconds.value_or(row.info.duration);
    // With an unknown duration and no end, a start of 20 would give -20; this becomes 0, which
    // callers read as unknown length.
    return std::max(0.0, end - row.start_seconds.value_or(0));
}

bool create_model::converted_as_now(std::size_t index) const
{
    const auto& converted = rows_[index].converted_with;
    // The old overwrite flag is passed back in, so it cannot make a difference by itself. The
    // output path and, under size_rule::all_files, the row's share are compared too, so a new
    // folder or a change to another row can make this one differ.
    return converted && *converted == settings_for(index, converted->overwrite);
}

void create_model::reconcile(std::size_t index)
{
    auto& row = rows_[index];
    // Rows that are converting, failed, cancelled or skipped keep their state, and so does a
    // waiting row that was never converted.
    if (!row.converted_with || (row.state != row_state::done && row.state != row_state::waiting)) {
        return;
    }
    const bool done = converted_as_now(index);
    row.state = done ? row_state::done : row_state::waiting;
    row.progress = done ? 1 : 0;
}

std::string create_model::output_path(std::size_t index) const
{
    const auto source = io::to_fs_path(rows_.at(index).path);
    const auto& folder_text = settings_.output_folder;
    const auto folder = folder_text.empty() ? source.parent_path() : io::to_fs_path(folder_text);
    // Just the last extension is replaced: "a.b.mkv" becomes "a.b.dpg".
    auto name = source.stem();
    name += ".dpg";
    // The path comes out as UTF-8 in char8_t, which does not convert to std::string, so it is
    // copied unit by unit.
    const auto output = (folder / name).u8string();
    return std::string(output.begin(), output.end());
}

output_check create_model::check_output(std::size_t index) const
{
    const auto output = output_path(index);
    // Any listed source, not only this row's: a.dpg converted from a.mkv must not replace a.dpg
    // listed as another row's source.
    for (const auto& row : rows_) {
        // Tested before existence, because a source on disk would otherwise be reported as an
        // output that may be replaced.
        if (row.path == output || io::same_file(row.path, output)) {
            return output_check::is_source;
        }
    }
    std::error_code error;
    // With the error_code form, a path that cannot be queried does not throw but gives false, and
    // so counts as fresh.
    return std::filesystem::exists(io::to_fs_path(output), error) ? output_check::exists : output_check::fresh;
}

convert_settings create_model::settings_for(std::size_t index, bool overwrite) const
{
    const auto& row = rows_.at(index);
    convert_settings settings;
    settings.input = row.path;
    settings.output = output_path(index);
    settings.player = settings_.player;
    settings.version = settings_.version;
    settings.fps = settings_.fps;
    settings.quality = settings_.quality;
    // The size rule fills either the bitrate or the target size and leaves the other empty.
    switch (settings_.size_by) {
    case size_rule::bitrate: settings.video_kbps = settings_.video_kbps; break;
    case size_rule::each_file: settings.target_bytes = settings_.size_bytes; break;
    case size_rule::all_files: {
        // The queue starts no run whose files do not fit; a share of 0 is one the converter refuses.
        settings.target_bytes = 0;
        const auto batch = size_batch();
        const auto plan = size_plan_for(index);
        // Shares are numbered by place in the batch, not by row. If row 1 of three is unusable,
        // the batch is {0, 2} and row 2 takes shares[1].
        const auto place = std::find(batch.begin(), batch.end(), index);
        if (plan && plan->fits && place != batch.end()) {
            settings.target_bytes = plan->shares.at(static_cast<std::size_t>(place - batch.begin()));
        }
        break;
    }
    }
    settings.loudness_lufs = settings_.loudness_lufs;
    settings.mono = settings_.mono;
    settings.gop = settings_.gop;
    settings.subtitle_letter_px = settings_.subtitle_letter_px;
    settings.start_seconds = row.start_seconds;
    settings.end_seconds = row.end_seconds;
    if (row.audio_track != no_track) {
        // The row keeps an index into the probed list, while the converter is told the track's own
        // position; the two can differ.
        settings.audio_track = row.info.audio_tracks.at(static_cast<std::size_t>(row.audio_track)).position;
    }
    if (row.subtitle_track != no_track) {
        settings.subtitle_track = row.info.subtitle_tracks.at(static_cast<std::size_t>(row.subtitle_track)).position;
    }
    settings.thumbnail_seconds = row.thumbnail_seconds;
    settings.overwrite = overwrite;
    return settings;
}

std::vector<std::size_t> create_model::size_batch() const
{
    // Rows that are done, failed, cancelled or skipped still take a share. The indices come in
    // list order, and both the plan's outputs and the lookup of a row's share depend on that
    // order.
    std::vector<std::size_t> batch;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (rows_[index].state != row_state::probing && rows_[index].state != row_state::unusable) {
            batch.push_back(index);
        }
    }
    return batch;
}

dpg::planned_output create_model::planned(std::size_t index) const
{
    dpg::planned_output output;
    output.seconds = length_of(index);
    // Without a chosen frame rate the plan reckons with 24, the highest the converter's own rule
    // gives.
    output.fps = settings_.fps.value_or(24);
    output.version = settings_.version;
    output.gop = settings_.gop;
    return output;
}

std::optional<dpg::size_plan> create_model::size_plan_for(std::size_t index) const
{
    const auto& player = dpg::player(settings_.player);
    switch (settings_.size_by) {
    case size_rule::bitrate: return std::nullopt;
    case size_rule::each_file: {
        const std::array outputs{planned(index)};
        return dpg::plan_size(outputs, settings_.size_bytes, player);
    }
    case size_rule::all_files: {
        // The plan covers the whole batch, so it is the same whichever index is asked for.
        std::vector<dpg::planned_output> outputs;
        for (const auto listed : size_batch()) {
            outputs.push_back(planned(listed));
        }
        return dpg::plan_size(outputs, settings_.size_bytes, player);
    }
    }
    return std::nullopt;
}

double create_model::size_minutes(std::size_t index) const
{
    if (settings_.size_by != size_rule::all_files) {
        return length_of(index) / 60;
    }
    double seconds = 0;
    for (const auto listed : size_batch()) {
        seconds += length_of(listed);
    }
    return seconds / 60;
}

void create_model::queue_all()
{
    // Starts a new queue, in which failed, cancelled and skipped rows get another try. Call it
    // with no conversion running, since a converting row would be set to waiting as well.
    queued_.clear();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        auto& row = rows_[index];
        if (row.state == row_state::unusable || row.state == row_state::probing) {
            continue;
        }
        // A row converted before is converted again only when its settings, or where its DPG goes,
        // changed since.
        if (row.state == row_state::done && converted_as_now(index)) {
            continue;
        }
        row.state = row_state::waiting;
        row.progress = 0;
        row.message.clear();
        row.notes.clear();
        queued_.push_back(index);
    }
}

void create_model::join_queue(std::size_t index)
{
    // A second entry for the same row would count twice in the progress and the summary.
    if (rows_.at(index).state == row_state::waiting && !queued(index)) {
        queued_.push_back(index);
    }
}

bool create_model::queued(std::size_t index) const
{
    return std::find(queued_.begin(), queued_.end(), index) != queued_.end();
}

std::optional<std::size_t> create_model::next_waiting() const
{
    // Entries are not taken off the queue; a row's state is what moves it on. The caller must
    // change the state of the row it gets, or the next call returns the same one.
    for (const auto index : queued_) {
        if (rows_[index].state == row_state::waiting) {
            return index;
        }
    }
    return std::nullopt;
}

void create_model::set_state(std::size_t index, row_state state, std::string message)
{
    auto& row = rows_.at(index);
    row.state = state;
    // Leaving out the message clears the earlier one.
    row.message = std::move(message);
}

void create_model::set_progress(std::size_t index, double progress)
{
    rows_.at(index).progress = std::clamp(progress, 0.0, 1.0);
}

void create_model::finish(std::size_t index, const convert_outcome& outcome, const convert_settings& settings)
{
    auto& row = rows_.at(index);
    row.notes = outcome.notes;
    if (outcome.ok()) {
        row.state = row_state::done;
        row.progress = 1;
        row.written = settings.output;
        // Must be the settings the run was started with, not the current ones, and must be stored
        // before reconcile compares against them.
        row.converted_with = settings;
        row.message.clear();
        // The row's settings may have changed while it converted with those it took at its start.
        reconcile(index);
    } else {
        // What an earlier successful run wrote, and its settings, stay recorded in the row.
        row.state = outcome.cancelled ? row_state::cancelled : row_state::failed;
        row.progress = 0;
        row.message = outcome.error;
    }
}

void create_model::cancel_waiting()
{
    // The row being converted is left alone and ends through finish. Cancelled rows stay in the
    // queue, so the summary still counts them.
    for (const auto index : queued_) {
        if (rows_[index].state == row_state::waiting) {
            rows_[index].state = row_state::cancelled;
        }
    }
}

double create_model::overall_progress() const
{
    // A row of unknown length weighs as much as the others do on average.
    double known = 0;
    std::size_t known_rows = 0;
    for (const auto index : queued_) {
        if (length_of(index) > 0) {
            known += length_of(index);
            ++known_rows;
        }
    }
    // With no known length at all, each row weighs 1 and the progress is a share of the rows.
    const double unknown_weight = known_rows > 0 ? known / static_cast<double>(known_rows) : 1.0;
    double total = 0;
    double covered = 0;
    for (const auto index : queued_) {
        const auto& row = rows_[index];
        const double weight = length_of(index) > 0 ? length_of(index) : unknown_weight;
        total += weight;
        // A file that ended, whatever the end, counts as covered.
        const double part = row.state == row_state::converting ? row.progress
                            : row.state == row_state::waiting  ? 0.0
                                                               : 1.0;
        // Take lengths of 100 s done, 300 s half converted and one unknown still waiting. The
        // unknown weighs 200, so 100 + 150 + 0 of 600 is covered, about 0.42.
        covered += weight * part;
    }
    // An empty queue has no weight and gives 0 instead of a division by zero.
    return total > 0 ? covered / total : 0;
}

create_model::queue_summary create_model::summary() const
{
    queue_summary counted;
    counted.listed = queued_.size();
    for (const auto index : queued_) {
        switch (rows_[index].state) {
        case row_state::done: ++counted.done; break;
        case row_state::failed: ++counted.failed; break;
        case row_state::cancelled: ++counted.cancelled; break;
        case row_state::skipped: ++counted.skipped; break;
        // Waiting and converting rows show up in the listed count alone.
        default: break;
        }
    }
    return counted;
}

bool create_model::busy() const
{
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const source_row& row) { return row.state == row_state::converting; });
}

} // namespace flow
