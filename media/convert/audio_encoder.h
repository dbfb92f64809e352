#pragma once

#include "audio_placement.h"
#include "loudness.h"
#include "settings.h"
#include "temporary_stream.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
}

// The audio track: samples placed by their timestamps (a gap, or a late start, becomes silence),
// brought to the loudness asked for, encoded to MPEG-1 Layer II frames at 32 kHz in their stream file.
namespace media::convert_stages {

struct fifo_closer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

class audio_encoder {
public:
    static constexpr int sample_rate = audio_sample_rate;

    // Where the encoded frames go instead of a file: the loudness measurement decodes them again.
    using packet_sink = std::function<int(const AVPacket& packet)>;

    // `decoder`: nothing for a silent track. `measured`: the sound's loudness from the first pass, which
    // the settings' loudness is reached from; nothing leaves the sound as it is. The frames go to
    // `file`, or without one to `packets`.
    std::string open(const convert_settings& settings, const AVCodecContext* decoder,
                     const std::optional<loudness_measure>& measured, temporary_stream* file, packet_sink packets = {});
    // `position`: the frame's first sample in 1/sample_rate from the video's start. Negative on failure.
    int push(const AVFrame& frame, std::int64_t position);
    // Silence up to `samples` (the video's length), then the rest encoded; the MP2 frames beyond the
    // video's length are left out of size().
    int finish(std::int64_t samples);
    bool write_failed() const { return write_failed_; }
    // Bytes of the stream the DPG file takes.
    std::int64_t size() const { return kept_size_; }

private:
    // The samples placed (or brought to the loudness) go into the queue of the encoder's frames.
    int queue(const std::uint8_t* samples, int count);
    int queue_silence(std::int64_t samples);
    int encode_queued(bool flush);
    int drain();

    codec_handle encoder_;
    bool has_input_ = false;
    audio_placement placement_;
    std::optional<loudness_filter> loudness_;
    std::unique_ptr<AVAudioFifo, fifo_closer> fifo_;
    frame_handle frame_;
    packet_handle packet_;
    temporary_stream* file_ = nullptr;
    packet_sink packets_;
    std::int64_t encoded_ = 0;             // MP2 frames sent to the encoder
    std::int64_t queued_ = 0;              // samples given to the fifo since the start: where the next one is placed
    std::vector<std::int64_t> frame_ends_; // file size after each MP2 frame
    std::int64_t kept_size_ = 0;
    bool write_failed_ = false;
};

} // namespace media::convert_stages
