/*
 * Wraps one libswresample context that is rebuilt whenever the input format changes. set_output()
 * comes first, then follow() for a frame that takes() rejects, and only then convert(), delay()
 * and drop(), which use the context unchecked.
 */
#include "audio_resampler.h"

#include <algorithm>
#include <cstdint>

namespace media::convert_stages {

void audio_resampler::set_output(AVChannelLayout& layout, int sample_rate)
{
    // Only the address is kept, so the caller's layout must outlive this object.
    layout_ = &layout;
    sample_rate_ = sample_rate;
}

bool audio_resampler::takes(const AVFrame& frame) const
{
    return resampler_ && input_format{frame.format, frame.sample_rate, frame.ch_layout.nb_channels} == input_;
}

int audio_resampler::follow(const AVFrame& frame)
{
    AVChannelLayout in_layout{};
    // A decoder may give a channel count without an order; the default layout for that count
    // stands in, with zero channels taken as one.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels == 0) {
        av_channel_layout_default(&in_layout, std::max(1, frame.ch_layout.nb_channels));
    } else {
        av_channel_layout_copy(&in_layout, &frame.ch_layout);
    }
    SwrContext* resampler = nullptr;
    int code = swr_alloc_set_opts2(&resampler, layout_, AV_SAMPLE_FMT_S16, sample_rate_, &in_layout,
                                   static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    resampler_.reset(resampler);
    if (code >= 0) {
        code = swr_init(resampler);
    }
    input_ = {frame.format, frame.sample_rate, frame.ch_layout.nb_channels};
    return code;
}

int audio_resampler::convert(const std::uint8_t** data, int samples, std::vector<std::uint8_t>& out)
{
    const int room = swr_get_out_samples(resampler_.get(), samples);
    if (room <= 0) {
        return 0;
    }
    // `room` is an upper bound, so `out` may end up longer than the sound in it: the returned
    // count says how many samples are valid.
    out.resize(static_cast<std::size_t>(room) * layout_->nb_channels * 2);
    std::uint8_t* planes[1] = {out.data()};
    return swr_convert(resampler_.get(), planes, room, data, samples);
}

std::int64_t audio_resampler::delay() const
{
    return swr_get_delay(resampler_.get(), sample_rate_);
}

void audio_resampler::drop(std::int64_t samples)
{
    swr_drop_output(resampler_.get(), static_cast<int>(std::min<std::int64_t>(samples, INT32_MAX)));
}

} // namespace media::convert_stages
