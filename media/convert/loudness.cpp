/*
 * Measures how loud a track is and builds the filters that bring it to a target.
 * measure_loudness() decodes the track, encodes it as the conversion would, decodes that again and
 * gives the frames to a loudness_meter; loudness_filter later takes the measure for its gain. Both
 * classes rest on sample_graph, a straight chain of filters whose output goes to a callback during
 * push() and finish(). A graph is opened once, then fed, and finished last, as its filters may
 * hold sound back until then.
 */
#include "loudness.h"
#include "outcomes/words.h"

#include "audio_encoder.h"
#include "failures.h"
#include "input.h"
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace media::convert_stages {
namespace {

std::string layout_name(const AVChannelLayout& layout)
{
    char name[64] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    return name;
}

std::optional<double> metadata_number(const AVFrame& frame, const char* key)
{
    const auto* entry = av_dict_get(frame.metadata, key, nullptr, 0);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // ebur128 writes them with a point whatever the locale; from_chars reads them so too.
    double value = 0;
    const char* end = entry->value + std::strlen(entry->value);
    const auto [stop, error] = std::from_chars(entry->value, end, value);
    // The whole text has to be a number: one followed by anything else counts as missing.
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Below EBU R128's absolute gate (-70 LUFS) throughout: nothing is measured, and there is nothing to bring up.
constexpr double silence_lufs = -69.0;

} // namespace

std::string sample_graph::open(const AVChannelLayout& layout, int sample_rate, AVSampleFormat format,
                               const std::vector<filter_step>& chain, sink out)
{
    out_ = std::move(out);
    channels_ = layout.nb_channels;
    sample_rate_ = sample_rate;
    graph_.reset(avfilter_graph_alloc());
    in_.reset(av_frame_alloc());
    out_frame_.reset(av_frame_alloc());
    if (!graph_ || !in_ || !out_frame_) {
        return "out of memory";
    }
    // One thread: the sound costs little, and the conversion's cores go to the pictures.
    graph_->nb_threads = 1;
    // Makes a filter inside graph_, which owns it, or returns null. The numbers are set as doubles
    // before the filter is initialised, so they never pass through text, where a locale could
    // change the decimal point. The search flag is needed to reach the filter's own options, which
    // lie in a child of its context.
    const auto make = [&](const char* name, const std::string& options,
                          const std::vector<std::pair<const char*, double>>& numbers) -> AVFilterContext* {
        const auto* kind = avfilter_get_by_name(name);
        AVFilterContext* filter = kind == nullptr ? nullptr : avfilter_graph_alloc_filter(graph_.get(), kind, name);
        if (filter == nullptr) {
            return nullptr;
        }
        for (const auto& [option, value] : numbers) {
            if (av_opt_set_double(filter, option, value, AV_OPT_SEARCH_CHILDREN) < 0) {
                return nullptr;
            }
        }
        return avfilter_init_str(filter, options.c_str()) < 0 ? nullptr : filter;
    };
    // The time base is one sample, which lets push() use its running count of samples as the
    // timestamp.
    source_ = make("abuffer",
                   "sample_rate=" + std::to_string(sample_rate) + ":sample_fmt=" + av_get_sample_fmt_name(format) +
                       ":channel_layout=" + layout_name(layout) + ":time_base=1/" + std::to_string(sample_rate),
                   {});
    AVFilterContext* last = source_;
    for (const auto& step : chain) {
        AVFilterContext* filter = last == nullptr ? nullptr : make(step.name, step.options, step.numbers);
        if (filter == nullptr || avfilter_link(last, 0, filter, 0) < 0) {
            return std::string("the audio filter ") + step.name + " failed";
        }
        last = filter;
    }
    sink_ = make("abuffersink", "", {});
    if (source_ == nullptr || sink_ == nullptr || avfilter_link(last, 0, sink_, 0) < 0) {
        return "the audio filters failed";
    }
    // The links' formats are settled only here, so nothing may be pushed before this succeeds.
    if (const int code = avfilter_graph_config(graph_.get(), nullptr); code < 0) {
        return "the audio filters failed: " + error_text(code);
    }
    return {};
}

int sample_graph::drain()
{
    for (;;) {
        int code = av_buffersink_get_frame(sink_, out_frame_.get());
        // EAGAIN means that the filters want more input, AVERROR_EOF that they are finished;
        // neither is a failure.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return 0;
        }
        if (code < 0) {
            return code;
        }
        // The callback only borrows the frame: its reference is dropped as soon as it returns, so
        // anything kept must be copied or referenced there.
        code = out_(*out_frame_);
        av_frame_unref(out_frame_.get());
        if (code < 0) {
            return code;
        }
    }
}

int sample_graph::push(const std::uint8_t* samples, int count)
{
    // No samples is no error, but av_frame_get_buffer() would refuse an empty frame.
    if (count <= 0) {
        return 0;
    }
    auto& frame = *in_;
    frame.nb_samples = count;
    // This overload takes interleaved 16-bit samples only, so the graph must have been opened with
    // AV_SAMPLE_FMT_S16.
    frame.format = AV_SAMPLE_FMT_S16;
    frame.sample_rate = sample_rate_;
    av_channel_layout_default(&frame.ch_layout, channels_);
    frame.pts = pushed_;
    int code = av_frame_get_buffer(&frame, 0);
    if (code < 0) {
        return code;
    }
    // `count` is per channel and a sample takes two bytes: 1024 stereo samples are 4096 bytes, all
    // in the first plane.
    std::memcpy(frame.data[0], samples, static_cast<std::size_t>(count) * channels_ * 2);
    pushed_ += count;
    // The graph takes the frame's reference and leaves it empty for the next.
    code = av_buffersrc_add_frame(source_, &frame);
    // A refused frame still holds its buffer, and the next call needs the frame empty.
    av_frame_unref(&frame);
    return code < 0 ? code : drain();
}

int sample_graph::push(const AVFrame& frame)
{
    // Unlike av_buffersrc_add_frame(), this leaves the caller's reference alone, which a const
    // frame needs.
    const int code = av_buffersrc_write_frame(source_, &frame);
    return code < 0 ? code : drain();
}

int sample_graph::finish()
{
    // A null frame marks the end of the input; draining after it brings out what the filters held
    // back.
    const int code = av_buffersrc_add_frame(source_, nullptr);
    return code < 0 ? code : drain();
}

std::string loudness_meter::open(const AVChannelLayout& layout, int sample_rate, AVSampleFormat format)
{
    // The metadata option makes ebur128 write its measures on the frames that pass, where the
    // callback reads them. The callback holds `this`, so the meter must stay where it is once
    // opened.
    return graph_.open(layout, sample_rate, format, {{"ebur128", "peak=true:metadata=1", {}}},
                       [this](const AVFrame& frame) {
                           // Each frame carries the measure so far; the last frame's is the whole's, but for the peak,
                           // which is each frame's own.
                           const auto integrated = metadata_number(frame, "lavfi.r128.I");
                           const auto range = metadata_number(frame, "lavfi.r128.LRA");
                           const auto peak = metadata_number(frame, "lavfi.r128.true_peak");
                           // The two are taken together, so that last_ never mixes the loudness of
                           // one frame with the range of another.
                           if (integrated && range) {
                               last_.integrated = *integrated;
                               last_.range = *range;
                               seen_ = true;
                           }
                           if (peak) {
                               peak_ = std::max(peak_, *peak);
                           }
                           return 0;
                       });
}

std::optional<loudness_measure> loudness_meter::finish()
{
    // The comparisons are negated so that a NaN, which from_chars() can read, counts as nothing
    // measured. A peak of 0 has no logarithm and is left out the same way.
    if (graph_.finish() < 0 || !seen_ || !(last_.integrated > silence_lufs) || !(peak_ > 0)) {
        return std::nullopt;
    }
    auto measure = last_;
    // The filter gives the peak as an amplitude, while loudnorm takes decibels: 0.5 becomes about
    // -6.02.
    measure.true_peak = 20 * std::log10(peak_);
    return measure;
}

// The measure has to cover the whole sound beforehand, as the single gain is worked out from it.
// From -23 to a target of -16 the gain is 7 dB: a true peak of -10 then reaches -3 and fits under
// a limit of -1.5, but one of -5 would reach +2, and the gain follows the sound instead. The gate
// passed for -23 is -33.
std::string loudness_filter::open(const AVChannelLayout& layout, int sample_rate, double target, double true_peak,
                                  const loudness_measure& measured, sink out)
{
    out_ = std::move(out);
    // A loudness range as wide as loudnorm takes: one gain for the whole wherever the true peak leaves
    // room for it, so that a film keeps its quiet and loud scenes; only where it does not, the gain
    // follows the sound. The relative gate lies 10 LU under the measured loudness.
    const filter_step loudnorm{"loudnorm",
                               "linear=true",
                               {{"I", target},
                                {"TP", true_peak},
                                {"LRA", 50},
                                {"measured_I", measured.integrated},
                                // loudnorm takes a range of 0 for one not measured, and 0 is what a
                                // steady sound measures: the least above it is the same range.
                                {"measured_LRA", std::max(measured.range, 0.01)},
                                {"measured_TP", measured.true_peak},
                                {"measured_thresh", std::max(measured.integrated - 10, -99.0)}}};
    // loudnorm may put out another rate and sample format than it was given. The two filters after
    // it restore the rate and interleaved 16-bit samples, which the callback relies on when it
    // passes data[0] alone.
    const std::string samples = std::to_string(sample_rate);
    return graph_.open(
        layout, sample_rate, AV_SAMPLE_FMT_S16,
        {loudnorm,
         {"aresample", samples, {}},
         {"aformat", "sample_fmts=s16:sample_rates=" + samples + ":channel_layouts=" + layout_name(layout), {}}},
        [this](const AVFrame& frame) { return out_(frame.data[0], frame.nb_samples); });
}

// Ends in one of three ways: an error text, `stopped` when keep_going() said no, or a measure. The
// measure is empty without an error when the sound is silent or no frame came out.
measured_loudness measure_loudness(const loudness_source& source, const std::function<bool()>& keep_going)
{
    measured_loudness result;
    auto opened = open_input(source.path);
    if (!opened.context) {
        result.error = outcomes::what_happened(*opened.failure);
        return result;
    }
    auto& input = *opened.context;
    // The indexes were not found in this opening of the file, so they are checked before they are
    // used on its streams.
    if (source.audio_index < 0 || source.audio_index >= static_cast<int>(input.nb_streams) || source.video_index < 0 ||
        source.video_index >= static_cast<int>(input.nb_streams)) {
        result.error = "the audio track could not be found again";
        return result;
    }
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        // The demuxer skips the packets of the other streams; the video stream is needed only for
        // its time base and start.
        input.streams[i]->discard = static_cast<int>(i) == source.audio_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const auto& audio = *input.streams[source.audio_index];
    const auto& video = *input.streams[source.video_index];
    std::string why;
    auto decoder = open_decoder(audio, 1, why);
    if (!decoder) {
        result.error = why;
        return result;
    }
    if (source.origin > (video.start_time != AV_NOPTS_VALUE ? video.start_time : 0)) {
        // The flag makes the seek land at or before the origin, so that no sound after it is
        // missed; audio_position() is negative for what comes earlier.
        av_seek_frame(&input, source.audio_index, av_rescale_q(source.origin, video.time_base, audio.time_base),
                      AVSEEK_FLAG_BACKWARD);
    }

    // The conversion's encoder, its frames decoded again and measured.
    const auto* layer2 = avcodec_find_decoder(AV_CODEC_ID_MP2);
    codec_handle round_trip(layer2 == nullptr ? nullptr : avcodec_alloc_context3(layer2));
    if (!round_trip || avcodec_open2(round_trip.get(), layer2, nullptr) < 0) {
        result.error = "FFmpeg has no MPEG-1 Layer II decoder";
        return result;
    }
    loudness_meter meter;
    bool meter_open = false;
    frame_handle decoded(av_frame_alloc());
    // Decodes one encoded packet and gives its frames to the meter. A null packet flushes the
    // decoder, which is how the last frames are reached.
    const auto measure_packet = [&](const AVPacket* packet) -> int {
        int code = avcodec_send_packet(round_trip.get(), packet);
        if (code < 0 && code != AVERROR_EOF) {
            return code;
        }
        while ((code = avcodec_receive_frame(round_trip.get(), decoded.get())) >= 0) {
            if (!meter_open) {
                // The decoder tells its format with its first frame.
                if (auto problem = meter.open(decoded->ch_layout, decoded->sample_rate,
                                              static_cast<AVSampleFormat>(decoded->format));
                    !problem.empty()) {
                    return AVERROR(EINVAL);
                }
                meter_open = true;
            }
            code = meter.push(*decoded);
            av_frame_unref(decoded.get());
            if (code < 0) {
                return code;
            }
        }
        return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
    };
    audio_encoder encoder;
    convert_settings unchanged = *source.settings;
    // The gain is worked out from this measure, so the sound must be measured without any gain on
    // it.
    unchanged.loudness_lufs.reset();
    if (auto problem = encoder.open(unchanged, decoder.get(), std::nullopt, nullptr,
                                    [&](const AVPacket& packet) { return measure_packet(&packet); });
        !problem.empty() || !decoded) {
        // Without a problem to tell, what failed is the allocation of `decoded`, tested in the
        // same condition.
        result.error = problem.empty() ? "out of memory" : problem;
        return result;
    }
    // The end in samples from the origin, the unit audio_position() gives: an origin of 90000 and
    // an end of 270000 in 1/90000 s make 64000. An unknown end becomes a value that no position
    // reaches.
    const std::int64_t end = source.end == AV_NOPTS_VALUE
                                 ? INT64_MAX
                                 : av_rescale_q(source.end - source.origin, video.time_base, {1, audio_sample_rate});
    packet_handle packet(av_packet_alloc());
    frame_handle frame(av_frame_alloc());
    if (!packet || !frame) {
        result.error = "out of memory";
        return result;
    }
    bool past_end = false;
    // Corrupt packets and frames are left out, as the conversion leaves them out.
    const auto take_frames = [&]() -> int {
        for (;;) {
            int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return 0;
            }
            if (code == AVERROR_INVALIDDATA || code == AVERROR(EIO)) {
                continue;
            }
            if (code < 0) {
                return code;
            }
            const auto position = audio_position(*frame, audio, video, source.origin);
            // Once set it stays set, so a later frame without a time is not taken either. The loop
            // still empties the decoder, and a frame that begins before the end is pushed whole.
            past_end = past_end || (position != AV_NOPTS_VALUE && position >= end);
            if (!past_end && (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0 && frame->decode_error_flags == 0) {
                code = encoder.push(*frame, position);
            }
            av_frame_unref(frame.get());
            if (code < 0) {
                return code;
            }
        }
    };
    int code = 0;
    while (code >= 0 && !past_end) {
        // Asked before each packet is read, so a stop takes effect within one packet's work.
        if (!keep_going()) {
            result.stopped = true;
            return result;
        }
        code = av_read_frame(&input, packet.get());
        if (code < 0) {
            break;
        }
        if (packet->stream_index == source.audio_index) {
            if (const int sent = avcodec_send_packet(decoder.get(), packet.get());
                sent >= 0 || sent == AVERROR_INVALIDDATA || sent == AVERROR(EIO)) {
                code = take_frames();
            }
        }
        av_packet_unref(packet.get());
    }
    // Damaged data or a read error ends the reading like the end of the file does, and what was
    // read up to there is still measured.
    if (code < 0 && code != AVERROR_EOF && code != AVERROR_INVALIDDATA && code != AVERROR(EIO)) {
        result.error = "the sound could not be read for its loudness: " + error_text(code);
        return result;
    }
    // The stages are flushed in the order the sound passes them: the track's decoder, the encoder,
    // the Layer II decoder, then the meter. Each may still hand sound to the next, so another
    // order would lose the end.
    avcodec_send_packet(decoder.get(), nullptr);
    if (code = take_frames(); code >= 0) {
        code = encoder.finish(0);
    }
    if (code >= 0) {
        code = measure_packet(nullptr);
    }
    if (code < 0) {
        result.error = "the sound's loudness could not be measured: " + error_text(code);
        return result;
    }
    // The meter opens with the first decoded frame; without one its graph was never built and must
    // not be finished.
    result.measure = meter_open ? meter.finish() : std::nullopt;
    return result;
}

} // namespace media::convert_stages
