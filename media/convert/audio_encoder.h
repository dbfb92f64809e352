#pragma once

#include "audio_resampler.h"
#include "settings.h"
#include "temporary_stream.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
}

// The audio track: samples placed by their timestamps (a gap, or a late start, becomes silence),
// encoded to MPEG-1 Layer II frames at 32 kHz in their stream file.
namespace media::convert_stages {

struct fifo_closer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

class audio_encoder {
public:
    static constexpr int sample_rate = audio_sample_rate;

    // `decoder`: nothing for a silent track.
    std::string open(const convert_settings& settings, const AVCodecContext* decoder, temporary_stream& file);
    // `position`: the frame's first sample in 1/sample_rate from the video's start. Negative on failure.
    int push(const AVFrame& frame, std::int64_t position);
    // Silence up to `samples` (the video's length), then the rest encoded; the MP2 frames beyond the
    // video's length are left out of size().
    int finish(std::int64_t samples);
    bool write_failed() const { return write_failed_; }
    // Bytes of the stream the DPG file takes.
    std::int64_t size() const { return kept_size_; }

private:
    int follow(const AVFrame& frame);
    int resample_and_queue(const std::uint8_t** data, int samples);
    int queue_silence(std::int64_t samples);
    int encode_queued(bool flush);
    int drain();

    codec_handle encoder_;
    bool has_input_ = false;
    audio_resampler resampler_;
    std::vector<std::uint8_t> resampled_;
    std::unique_ptr<AVAudioFifo, fifo_closer> fifo_;
    frame_handle frame_;
    packet_handle packet_;
    temporary_stream* file_ = nullptr;
    std::int64_t encoded_ = 0;             // MP2 frames sent to the encoder
    std::int64_t queued_ = 0;              // samples given to the fifo since the start: where the next one is placed
    std::vector<std::int64_t> frame_ends_; // file size after each MP2 frame
    std::int64_t kept_size_ = 0;
    bool write_failed_ = false;
};

} // namespace media::convert_stages
