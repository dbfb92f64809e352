#pragma once

#include "remux.h"
#include "streams/remux_sources.h"

#include "dpg/mpeg1_video.h"
#include "io/file_io.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

// The remux's sink: FFmpeg's Matroska or MPEG muxer writing through AVIO callbacks into a byte sink.
namespace media {

// The streams as the container declares them.
struct stream_layout {
    container format = container::matroska;
    std::int16_t fps = 0; // the DPG header's, frames per second times 256
    dpg::sequence_header sequence;
    std::vector<std::uint8_t> codec_private; // the sequence header alone
    // MPEG-2 video, which the console does not play but a PC does: the container must not call it MPEG-1.
    bool mpeg2 = false;
    std::optional<streams::audio_frame_header> audio; // the first frame's; nullopt for a file without sound
};

class container_writer {
public:
    explicit container_writer(byte_sink& sink);
    ~container_writer();
    container_writer(const container_writer&) = delete;
    container_writer& operator=(const container_writer&) = delete;

    // Each returns FFmpeg's error code, negative on failure (see failure()).
    int open(const stream_layout& layout);
    int write_video(const streams::timed_packet& packet);
    int write_audio(const streams::timed_packet& packet);
    int finish();

    // What a negative code meant: the sink's own failure when it had one, else FFmpeg's text.
    streams::remux_result failure(int code);

private:
    int write(const streams::timed_packet& packet, AVStream* stream, int rate_num, int rate_den);

    struct output;
    std::unique_ptr<output> output_;
    AVFormatContext* context_ = nullptr;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    AVPacket* packet_ = nullptr;
    int fps_ = 0;
    int sample_rate_ = 0;
};

} // namespace media
