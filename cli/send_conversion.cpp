#include "send_conversion.h"

#include "dpg/gop_list.h"
#include "dpg/records.h"
#include "media/picture.h"

#include <cmath>

namespace velmux_cli {
namespace {

// The encoder's rate control keeps the average within a few percent of the bitrate asked, above as
// often as below; a size told before the conversion allows for it.
constexpr double video_size_margin = 1.05;

card::conversion_estimate estimate(const std::string& input, const card::conversion_settings& asked)
{
    card::conversion_estimate result;
    const auto info = media::probe(input);
    if (!info.ok()) {
        result.error = info.error;
        return result;
    }
    if (info.width == 0) {
        result.error = "it has no video stream";
        return result;
    }
    const auto settings = send_settings(asked);
    const double fps = media::output_fps(settings, info.fps);
    const auto layout = dpg::layout_of(settings.dpg_version);
    const double pictures = info.duration * fps;
    const auto gop_entries = layout.gop_list ? static_cast<std::int64_t>(std::ceil(pictures / settings.gop)) : 0;
    const double stream_bytes =
        info.duration * (settings.video_kbps * video_size_margin + settings.audio_kbps) * 1000.0 / 8.0;
    result.seconds = info.duration;
    result.version = settings.dpg_version;
    result.video_kbps = settings.video_kbps;
    result.bytes = static_cast<std::int64_t>(layout.data_start) + static_cast<std::int64_t>(std::ceil(stream_bytes)) +
                   gop_entries * static_cast<std::int64_t>(dpg::gop_entry_size);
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
    outcome.result = result.failure == media::convert_failure::cancelled ? card::conversion_outcome::kind::cancelled
                                                                         : card::conversion_outcome::kind::failed;
    outcome.input_fault = result.failure != media::convert_failure::cannot_write &&
                          result.failure != media::convert_failure::output_exists;
    outcome.message = result.message;
    return outcome;
}

} // namespace

media::convert_settings send_settings(const card::conversion_settings& asked)
{
    const auto& player = dpg::player(asked.player);
    media::convert_settings settings;
    settings.dpg_version = player.default_version;
    settings.video_kbps = asked.video_kbps.value_or(player.default_video_kbps);
    if (player.max_fps < media::default_fps) {
        settings.fps = player.max_fps;
    }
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
