#include "input.h"
#include "picture_graph.h"
#include "settings.h"

#include "media/convert.h"
#include "outcomes/words.h"
#include "streams/messages.h"

#include <algorithm>
#include <cmath>

// The create window's preview picture: the one picture the conversion would show at a time, made by
// the same input, filters and scaling as the conversion's.
namespace media {

using namespace convert_stages;

streams::picture_result thumbnail_picture(const std::string& path, double seconds, const convert_settings& settings)
{
    auto opened = open_input(path);
    if (!opened.context) {
        return {std::nullopt, outcomes::what_happened(*opened.failure)};
    }
    auto& input = *opened.context;
    const int video = best_video(input);
    if (video < 0) {
        return {std::nullopt, outcomes::happened(outcomes::failure(outcomes::kind::no_video_stream, path))};
    }
    auto subtitles = subtitles_for(path, input, settings.subtitles);
    subtitles.letter_px = settings.subtitle_letter_px;
    if (subtitles.failure) {
        // A subtitle file is named; the picture's source is the one asked about.
        return {std::nullopt, subtitles.failure->path.empty() ? outcomes::what_happened(*subtitles.failure)
                                                              : outcomes::line(*subtitles.failure)};
    }
    auto& stream = *input.streams[video];
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        input.streams[i]->discard = static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    std::string why;
    auto decoder = open_decoder(stream, settings.threads, why);
    if (!decoder) {
        return {std::nullopt, why};
    }
    // The picture the conversion would take: its output picture at `seconds`, and in it the source
    // picture that the frame-rate filter shows there, the last whose time, rounded to the output's
    // rate, does not pass it.
    const AVRational rate = rate_fraction(output_fps(settings, stream_fps(stream)));
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    const auto wanted = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) * av_q2d(rate)));
    const auto tick = [&](std::int64_t timestamp) {
        return av_rescale_q_rnd(timestamp - start, stream.time_base, av_inv_q(rate), AV_ROUND_NEAR_INF);
    };
    av_seek_frame(&input, video, start + av_rescale_q(wanted, av_inv_q(rate), stream.time_base), AVSEEK_FLAG_BACKWARD);

    packet_handle packet(av_packet_alloc());
    frame_handle frame(av_frame_alloc());
    frame_handle chosen(av_frame_alloc());
    bool have = false;
    bool ended = false;
    while (!ended) {
        const int read = av_read_frame(&input, packet.get());
        if (read >= 0 && packet->stream_index != video) {
            av_packet_unref(packet.get());
            continue;
        }
        avcodec_send_packet(decoder.get(), read >= 0 ? packet.get() : nullptr);
        av_packet_unref(packet.get());
        ended = read < 0;
        bool passed = false;
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const auto timestamp = frame->best_effort_timestamp;
            const bool beyond = timestamp != AV_NOPTS_VALUE && tick(timestamp) > wanted;
            // Past the picture, the one before is shown there, unless the seek landed beyond it.
            if (beyond && have) {
                passed = true;
                av_frame_unref(frame.get());
                break;
            }
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            if (beyond) {
                passed = true;
                break;
            }
        }
        if (passed) {
            break;
        }
    }
    if (!have) {
        return {std::nullopt, "no picture could be decoded"};
    }
    picture_graph graph;
    if (auto problem = graph.build(source_of(facts_of(stream), *chosen), nullptr, 0, subtitles, settings.threads);
        !problem.empty()) {
        return {std::nullopt, graph.subtitles_failed() ? subtitles.file + ": " + problem : problem};
    }
    chosen->pts = chosen->best_effort_timestamp;
    frame_handle shown(av_frame_alloc());
    if (graph.push(chosen.get()) < 0 || graph.push(nullptr) < 0 || graph.pull(shown.get()) < 0) {
        return {std::nullopt, "the picture filters failed"};
    }
    streams::rgb_picture picture{shown->width, shown->height, rgb_of(*shown)};
    if (picture.pixels.empty()) {
        return {std::nullopt, "the picture could not be turned into RGB"};
    }
    return {std::move(picture), {}};
}

} // namespace media
