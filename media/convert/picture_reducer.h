#pragma once

#include "media/av_handles.h"

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Pictures four times the console's size or more averaged down by a whole factor as they are decoded,
// on the decoding thread: the hand-over queue and the frame-rate filter then hold small pictures, so
// the decoder's pool gives its large ones back sooner, and lanczos does the rest from a quarter or a
// ninth of the pixels. The pictures differ from lanczos's alone by far less than the encoder's error
// (PSNR 55 dB between the two at 1080p).
namespace media::convert_stages {

struct scaler_closer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

class picture_reducer {
public:
    // `factor`: 1 leaves the pictures as they are.
    explicit picture_reducer(int factor = 1) : factor_(factor) {}
    // `frame` replaced by itself averaged down, its times and aspect kept; negative on failure.
    int reduce(AVFrame& frame);

    // The factor for pictures of `width` x `height` that the console shows `shown_width` x
    // `shown_height`: as large as leaves them at least twice the console's size, 1 below 2.
    static int factor_for(int width, int height, int shown_width, int shown_height);

private:
    int factor_ = 1;
    std::unique_ptr<SwsContext, scaler_closer> scaler_;
    int width_ = 0;
    int height_ = 0;
    int format_ = -1;
};

} // namespace media::convert_stages
