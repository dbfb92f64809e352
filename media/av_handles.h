#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Owners of FFmpeg's objects, each freed by its own call.
namespace media {

struct codec_closer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct frame_closer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct packet_closer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct input_closer {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using codec_handle = std::unique_ptr<AVCodecContext, codec_closer>;
using frame_handle = std::unique_ptr<AVFrame, frame_closer>;
using packet_handle = std::unique_ptr<AVPacket, packet_closer>;
using input_handle = std::unique_ptr<AVFormatContext, input_closer>;

} // namespace media
