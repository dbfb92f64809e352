/*
 * Describes the finished streams to the DPG writer as one `dpg_parts`, with the thumbnail packed
 * into it, and turns the writer's error, if there is one, into the conversion's result.
 */
#include "dpg_output.h"

#include "failures.h"
#include "picture_graph.h"

#include "dpg/dpg_file.h"
#include "dpg/thumbnail.h"
#include "dpg/writer.h"

#include <span>

namespace media::convert_stages {

// All four pointers in `streams` must be set: they default to null and are followed here without a
// check.
convert_result write_output(const finished_streams& streams, const std::string& output,
                            const convert_settings& settings, const std::function<bool()>& report)
{
    const auto thumbnail_rgb = rgb_of(*streams.thumbnail);
    // The fixed-size span built below requires exactly this many bytes; another size would be
    // undefined behaviour.
    if (thumbnail_rgb.size() != dpg::thumbnail_rgb_size) {
        return failed(outcomes::kind::ffmpeg_refused, "the thumbnail's picture could not be made");
    }
    dpg::dpg_parts parts;
    parts.version = settings.dpg_version;
    parts.frames_total = streams.pictures;
    parts.fps = dpg::fps_field(av_q2d(streams.rate)).value_or(0);
    // The audio's length is passed in, since its temporary can hold more than the file takes; the
    // video goes in whole.
    parts.audio = {streams.audio->path(), {0, streams.audio_size}, std::nullopt};
    parts.video = {streams.video->path(), {0, streams.video->size()}, std::nullopt};
    parts.gop_list = *streams.gop_list;
    parts.thumbnail = dpg::pack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(thumbnail_rgb));

    dpg::write_options options;
    options.overwrite = settings.overwrite;
    // Calling an empty `std::function` throws, so without a `report` no observer is set.
    if (report) {
        options.observer = [&report](std::int64_t, std::int64_t) { return report(); };
    }
    auto error = dpg::write_dpg(parts, output, options);
    if (!error) {
        return {};
    }
    // The DPG writer's own sources are the conversion's temporaries: what fails is the output's.
    if (error->kind == outcomes::kind::stream_outside_file || error->kind == outcomes::kind::changed_on_disk) {
        error->path = output;
    }
    return failed(std::move(*error));
}

} // namespace media::convert_stages
