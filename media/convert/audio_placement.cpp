#include "audio_placement.h"

#include <algorithm>

namespace media::convert_stages {

void audio_placement::open(AVChannelLayout& layout, int sample_rate, sink out)
{
    out_ = std::move(out);
    sample_rate_ = sample_rate;
    channels_ = layout.nb_channels;
    resampler_.set_output(layout, sample_rate);
}

int audio_placement::place_silence(std::int64_t samples)
{
    // In pieces of a Layer II frame, so that the encoder behind takes them as they come.
    constexpr int piece = 1152;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(piece) * channels_ * 2);
    while (samples > 0) {
        const int now = static_cast<int>(std::min<std::int64_t>(samples, piece));
        if (const int code = out_(zeros.data(), now); code < 0) {
            return code;
        }
        placed_ += now;
        samples -= now;
    }
    return 0;
}

int audio_placement::resample_and_place(const std::uint8_t** data, int samples)
{
    const int got = resampler_.convert(data, samples, resampled_);
    if (got <= 0) {
        return got;
    }
    placed_ += got;
    return out_(resampled_.data(), got);
}

int audio_placement::follow(const AVFrame& frame)
{
    if (resampler_.takes(frame)) {
        return 0;
    }
    if (resampler_.ready()) {
        if (const int code = resample_and_place(nullptr, 0); code < 0) {
            return code;
        }
    }
    return resampler_.follow(frame);
}

int audio_placement::push(const AVFrame& frame, std::int64_t position)
{
    if (const int code = follow(frame); code < 0) {
        return code;
    }
    const std::int64_t expected = placed_ + resampler_.delay();
    // A tenth of a second or more of missing audio (a gap in the stream, or audio that starts after
    // the picture) becomes silence; audio before the picture's start is dropped, once, from the first
    // frame on: the frames after it are still inside what is being dropped.
    const std::int64_t tolerance = sample_rate_ / 10;
    const bool first = !started_;
    if (position != AV_NOPTS_VALUE) {
        started_ = true;
        if (position - expected >= tolerance || (first && position > expected)) {
            if (const int code = place_silence(position - expected); code < 0) {
                return code;
            }
        } else if (first && position < 0) {
            resampler_.drop(-position);
        }
    }
    return resample_and_place(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
}

int audio_placement::finish(std::int64_t samples)
{
    if (resampler_.ready()) {
        if (const int code = resample_and_place(nullptr, 0); code < 0) {
            return code;
        }
    }
    return placed_ < samples ? place_silence(samples - placed_) : 0;
}

} // namespace media::convert_stages
