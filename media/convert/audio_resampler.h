#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// Decoded audio turned into the encoder's samples: 16-bit, interleaved, in its channel layout, at its
// rate. It follows the decoded frames, whose format a decoder may only settle on (or change) once it decodes.
namespace media::convert_stages {

struct resampler_closer {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

class audio_resampler {
public:
    void set_output(AVChannelLayout& layout, int sample_rate);
    // There is a resampler and it takes `frame`'s format.
    bool takes(const AVFrame& frame) const;
    bool ready() const { return resampler_ != nullptr; }
    // A resampler for `frame`'s format in place of the current one, whose held samples
    // convert(nullptr, 0) takes out first. Negative on failure.
    int follow(const AVFrame& frame);
    // The samples made from `samples` of `data` (null: what the resampler holds) into `out`; negative on failure.
    int convert(const std::uint8_t** data, int samples, std::vector<std::uint8_t>& out);
    // Samples given in that have not come out yet, at the output's rate.
    std::int64_t delay() const;
    // Leaves out the next `samples` that would come out.
    void drop(std::int64_t samples);

private:
    struct input_format {
        int sample_format = -1;
        int sample_rate = 0;
        int channels = 0;
        bool operator==(const input_format&) const = default;
    };
    AVChannelLayout* layout_ = nullptr; // the encoder's
    int sample_rate_ = 0;
    input_format input_;
    std::unique_ptr<SwrContext, resampler_closer> resampler_;
};

} // namespace media::convert_stages
