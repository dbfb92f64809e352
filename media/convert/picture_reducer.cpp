/*
 * Shrinks a decoded picture in place with swscale's area averaging. factor_for picks the factor
 * that the constructor is given, and reduce keeps one scaler between pictures, remaking it when
 * their size or format changes.
 */
#include "picture_reducer.h"

#include <algorithm>

namespace media::convert_stages {

// 1920 x 1080 shown at 256 x 144 gives min(7, 7) / 2 = 3, while 853 x 480 gives 3 / 2 = 1 and
// stays whole.
int picture_reducer::factor_for(int width, int height, int shown_width, int shown_height)
{
    if (shown_width <= 0 || shown_height <= 0) {
        return 1;
    }
    const int factor = std::min(width / shown_width, height / shown_height) / 2;
    return factor >= 2 ? factor : 1;
}

int picture_reducer::reduce(AVFrame& frame)
{
    if (factor_ < 2) {
        return 0;
    }
    if (!scaler_ || frame.width != width_ || frame.height != height_ || frame.format != format_) {
        width_ = frame.width;
        height_ = frame.height;
        format_ = frame.format;
        const auto format = static_cast<AVPixelFormat>(frame.format);
        scaler_.reset(sws_getContext(width_, height_, format, width_ / factor_ / 2 * 2, height_ / factor_ / 2 * 2,
                                     format, SWS_AREA, nullptr, nullptr, nullptr));
        if (!scaler_) {
            return AVERROR(EINVAL);
        }
    }
    frame_handle reduced(av_frame_alloc());
    if (!reduced) {
        return AVERROR(ENOMEM);
    }
    reduced->width = width_ / factor_ / 2 * 2;
    reduced->height = height_ / factor_ / 2 * 2;
    reduced->format = frame.format;
    int code = av_frame_get_buffer(reduced.get(), 0);
    if (code >= 0) {
        code = av_frame_copy_props(reduced.get(), &frame);
    }
    if (code >= 0) {
        code = sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, reduced->data, reduced->linesize);
    }
    if (code < 0) {
        return code;
    }
    // The original is let go only here, so a failure above leaves the caller's picture intact.
    av_frame_unref(&frame);
    av_frame_move_ref(&frame, reduced.get());
    return 0;
}

} // namespace media::convert_stages
