/*
 * Lets a send use the media library for its videos. The estimate made while planning and the later
 * conversion both derive their settings from the same function, so the two agree on the player's
 * version and bitrate.
 */
#include "send_conversion.h"
#include "outcomes/words.h"

#include "media/picture.h"

namespace velmux_cli {
namespace {

// A failed probe or a file without video comes back as an estimate with its error set, not as an
// exception.
card::conversion_estimate estimate(const std::string& input, const card::conversion_settings& asked)
{
    card::conversion_estimate refused;
    const auto info = media::probe(input);
    if (!info.ok()) {
        refused.error = outcomes::what_happened(*info.failure);
        return refused;
    }
    if (info.width == 0) {
        refused.error = "it has no video stream";
        return refused;
    }
    const auto settings = send_settings(asked);
    return card::expected_conversion(media::output_seconds(settings, info.duration),
                                     media::output_fps(settings, info.fps), asked);
}

card::conversion_outcome convert(const std::string& input, const std::string& output,
                                 const card::conversion_settings& asked, const card::conversion_observer& observer)
{
    const auto result = media::convert(input, output, send_settings(asked), [&](const media::convert_progress& p) {
        // Taking the larger count keeps the fraction at 1 or below when the expected number was
        // too low: 110 frames done of 100 gives 110/110. Zero frames on both sides give 0 instead
        // of a division by zero.
        const auto expected = std::max(p.frames_expected, p.frames_done);
        return !observer || observer(expected > 0 ? double(p.frames_done) / double(expected) : 0);
    });
    card::conversion_outcome outcome;
    outcome.notes = result.notes;
    if (result.ok()) {
        return outcome;
    }
    const auto& failure = *result.failure;
    // A cancelled conversion is kept apart from a failed one so that the send can tell them
    // differently.
    outcome.result = failure.kind == outcomes::kind::cancelled ? card::conversion_outcome::kind::cancelled
                                                               : card::conversion_outcome::kind::failed;
    outcome.failure = failure;
    return outcome;
}

} // namespace

media::convert_settings send_settings(const card::conversion_settings& asked)
{
    const auto& player = dpg::player(asked.player);
    media::convert_settings settings;
    settings.player = asked.player;
    settings.dpg_version = player.default_version;
    settings.video_kbps = asked.video_kbps.value_or(player.default_video_kbps);
    settings.target_bytes = asked.target_bytes;
    settings.threads = asked.threads;
    return settings;
}

// Leaves the hand-over empty, so the command does its conversions in this process.
send_media media_send_tools()
{
    send_media media;
    media.pictures = media::ffmpeg_pictures();
    media.estimator.estimate = estimate;
    media.convert = convert;
    return media;
}

} // namespace velmux_cli
