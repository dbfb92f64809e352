#pragma once

#include "audio_resampler.h"

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

// Decoded audio placed on the output's time line by its timestamps: resampled to the encoder's
// samples, a gap or a late start filled with silence, what comes before the start left out. The
// conversion's encoder and the loudness measurement before it place the sound alike.
namespace media::convert_stages {

class audio_placement {
public:
    // Takes `count` samples, 16-bit and interleaved in the output's layout; negative stops the run.
    using sink = std::function<int(const std::uint8_t* samples, int count)>;

    void open(AVChannelLayout& layout, int sample_rate, sink out);
    // `position`: the frame's first sample in 1/sample_rate from the output's start (AV_NOPTS_VALUE
    // when unknown). Negative on failure.
    int push(const AVFrame& frame, std::int64_t position);
    // What the resampler still holds, then silence up to `samples` from the start.
    int finish(std::int64_t samples);
    // Samples given to the sink since the start.
    std::int64_t placed() const { return placed_; }

private:
    int follow(const AVFrame& frame);
    int resample_and_place(const std::uint8_t** data, int samples);
    int place_silence(std::int64_t samples);

    sink out_;
    int sample_rate_ = 0;
    int channels_ = 0;
    audio_resampler resampler_;
    std::vector<std::uint8_t> resampled_;
    std::int64_t placed_ = 0;
    bool started_ = false; // a frame with a time has been placed
};

} // namespace media::convert_stages
