#include "send_conversion.h"
#include "outcomes/words.h"

#include "dpg/conversion_plan.h"
#include "media/picture.h"

#include <cmath>

namespace velmux_cli {
namespace {

// Without a size to land in, the encoder's rate control keeps the average within a few percent of the
// bitrate asked, above as often as below; a size told before the conversion allows for it.
constexpr double video_size_margin = 1.05;

card::conversion_estimate estimate(const std::string& input, const card::conversion_settings& asked)
{
    card::conversion_estimate result;
    const auto info = media::probe(input);
    if (!info.ok()) {
        result.error = outcomes::what_happened(*info.failure);
        return result;
    }
    if (info.width == 0) {
        result.error = "it has no video stream";
        return result;
    }
    const auto settings = send_settings(asked);
    result.output = {media::output_seconds(settings, info.duration), media::output_fps(settings, info.fps),
                     settings.dpg_version, settings.audio_kbps, settings.gop};
    result.seconds = result.output.seconds;
    result.version = settings.dpg_version;
    result.video_kbps = settings.video_kbps;
    const auto bit_rate = static_cast<std::int64_t>(std::ceil(settings.video_kbps * 1000 * video_size_margin));
    result.bytes = dpg::planned_bytes(result.output, bit_rate);
    return result;
}

card::conversion_outcome convert(const std::string& input, const std::string& output,
                                 const card::conversion_settings& asked, const card::conversion_observer& observer)
{
    const auto result = media::convert(input, output, send_settings(asked), [&](const media::convert_progress& p) {
        const auto expected = std::max(p.frames_expected, p.frames_done);
        return !observer || observer(expected > 0 ? double(p.frames_done) / double(expected) : 0);
    });
    card::conversion_outcome outcome;
    outcome.notes = result.notes;
    if (result.ok()) {
        return outcome;
    }
    const auto& failure = *result.failure;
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

send_media media_send_tools()
{
    send_media media;
    media.pictures = media::ffmpeg_pictures();
    media.estimator.estimate = estimate;
    media.convert = convert;
    return media;
}

} // namespace velmux_cli
