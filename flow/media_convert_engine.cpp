#include "media_convert_engine.h"

#include "outcomes/words.h"

#include "media/convert.h"
#include "streams/messages.h"

#include <algorithm>

namespace flow {
namespace {

// "1: English (eng), aac, 2 channels": the number counts from 0 among the tracks of its kind, as
// velmux-cli's --audio-track and --subtitles do, so that a track the window shows is the one a
// script names by the same number.
std::string track_label(const media::track_info& track)
{
    std::string label = std::to_string(track.position) + ":";
    if (!track.title.empty()) {
        label += " " + track.title;
    }
    // "und" is the container's way of saying that no language is known.
    if (!track.language.empty() && track.language != "und") {
        label += track.title.empty() ? " " + track.language : " (" + track.language + ")";
    }
    label += " " + track.codec;
    if (track.type == media::track_info::kind::audio && track.channels > 0) {
        label += track.channels == 1 ? ", mono" : ", " + std::to_string(track.channels) + " channels";
    }
    return label;
}

media::convert_quality media_quality(create_quality chosen)
{
    switch (chosen) {
    case create_quality::fast: return media::convert_quality::fast;
    case create_quality::best: return media::convert_quality::best;
    case create_quality::normal: break;
    }
    return media::convert_quality::normal;
}

media::convert_settings media_settings(const convert_settings& settings)
{
    media::convert_settings converted;
    converted.player = settings.player;
    converted.dpg_version = settings.version;
    converted.fps = settings.fps;
    converted.allow_unsafe_fps = settings.allow_unsafe_fps;
    converted.quality = media_quality(settings.quality);
    converted.video_kbps = settings.video_kbps.value_or(dpg::player(settings.player).default_video_kbps);
    converted.target_bytes = settings.target_bytes;
    converted.audio_kbps = settings.audio_kbps;
    converted.mono = settings.mono;
    converted.gop = settings.gop;
    converted.loudness_lufs = settings.loudness_lufs;
    converted.start_seconds = settings.start_seconds;
    converted.end_seconds = settings.end_seconds;
    // The window picks the thumbnail on the source's time line; the file counts from its own start.
    converted.thumbnail_at =
        streams::picture_time{std::max(0.0, settings.thumbnail_seconds - settings.start_seconds.value_or(0)), false};
    if (settings.audio_track != no_track) {
        converted.audio_track = settings.audio_track;
    }
    if (settings.subtitle_track != no_track) {
        converted.subtitles.from = media::subtitle_choice::source::track;
        converted.subtitles.track = settings.subtitle_track;
    }
    converted.subtitle_letter_px = settings.subtitle_letter_px;
    converted.overwrite = settings.overwrite;
    return converted;
}

// An outcome in a row of the source list, which names its source: the words alone, or the whole line
// when it is about another file (the output, a subtitle file).
std::string row_words(const outcomes::outcome& told, const std::string& source)
{
    return told.path == source ? outcomes::words_of(told) : outcomes::line(told);
}

class media_convert_engine : public convert_engine {
public:
    source_info probe(const std::string& path) override
    {
        const auto probed = media::probe(path);
        source_info info;
        if (probed.failure) {
            info.error = row_words(*probed.failure, path);
        }
        info.duration = probed.duration;
        const bool has_video = std::any_of(probed.tracks.begin(), probed.tracks.end(), [](const auto& track) {
            return track.type == media::track_info::kind::video;
        });
        // Marked at once rather than when Convert fails on it.
        if (info.error.empty() && !has_video) {
            info.error = row_words(outcomes::failure(outcomes::kind::no_video_stream, path), path);
        }
        for (const auto& track : probed.tracks) {
            if (track.type == media::track_info::kind::audio) {
                info.audio_tracks.push_back({track_label(track), track.position, track.is_default});
            } else if (track.type == media::track_info::kind::subtitle && track.text) {
                // A picture-based track cannot be burned in; offering it would only lead to a refusal.
                info.subtitle_tracks.push_back({track_label(track), track.position, track.is_default});
            }
        }
        return info;
    }

    source_picture thumbnail_picture(const convert_settings& settings) override
    {
        auto decoded = media::thumbnail_picture(settings.input, settings.thumbnail_seconds, media_settings(settings));
        source_picture shown;
        shown.error = std::move(decoded.error);
        if (decoded.picture) {
            shown.width = decoded.picture->width;
            shown.height = decoded.picture->height;
            shown.rgb = std::move(decoded.picture->pixels);
        }
        return shown;
    }

    convert_outcome convert(const convert_settings& settings, const io::copy_observer& observer) override
    {
        const auto result = media::convert(
            settings.input, settings.output, media_settings(settings), [&](const media::convert_progress& progress) {
                return !observer || observer(progress.frames_done, progress.frames_expected);
            });
        convert_outcome outcome;
        outcome.cancelled = result.failure && result.failure->kind == outcomes::kind::cancelled;
        if (!result.ok() && !outcome.cancelled) {
            outcome.error = row_words(*result.failure, settings.input);
            outcome.failure = result.failure;
        }
        outcome.notes = result.notes;
        if (result.skipped_frames > 0) {
            outcome.notes.push_back(std::to_string(result.skipped_frames) + " damaged frames skipped");
        }
        return outcome;
    }
};

} // namespace

std::unique_ptr<convert_engine> make_media_convert_engine()
{
    return std::make_unique<media_convert_engine>();
}

} // namespace flow
