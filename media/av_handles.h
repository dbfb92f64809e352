#pragma once

#include <memory>
#include <string>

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

// The name FFmpeg opens a local file by. A bare path with a colon would be read as a URL ("x:y.mp4"
// as protocol x, "concat:a|b" as several files); behind "file:" every path is the file it names.
inline std::string file_url(const std::string& path)
{
    return "file:" + path;
}

} // namespace media
