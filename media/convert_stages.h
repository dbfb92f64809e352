#pragma once

#include "av_handles.h"
#include "convert.h"

#include "dpg/gop_list.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

// The stages of a conversion, each with one job: the hand-over of decoded pictures between threads,
// the picture's filter graph, the MPEG-1 video encoder with its stream file and GOP list, the audio's
// resampler and MP2 encoder with its file.
namespace media::convert_stages {

struct graph_closer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct resampler_closer {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct fifo_closer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// FFmpeg's error text for a return code.
std::string error_text(int code);

// A stream file beside the output, named so that a user sees what it is, removed when this ends.
class temporary_stream {
public:
    temporary_stream() = default;
    temporary_stream(const temporary_stream&) = delete;
    temporary_stream& operator=(const temporary_stream&) = delete;
    ~temporary_stream();

    // Empty on success, else the system's reason.
    std::string create(const std::string& output, const std::string& suffix);
    // False when the bytes could not all be written (a full disk).
    bool write(const std::uint8_t* bytes, std::size_t size);
    bool close();
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::int64_t size_ = 0;
};

// Decoded pictures handed from the thread that decodes to the thread that filters and encodes, so that
// the decoder goes on while the encoder works. Bounded in pictures and in bytes: an 8K source holds one
// picture here, not four, and a slow encoder holds the decoder back instead of piling pictures up.
class frame_queue {
public:
    static constexpr std::size_t max_frames = 4;
    static constexpr std::size_t max_bytes = std::size_t{32} << 20;

    // Takes the frame's reference, waiting for room. False when the taker stopped: nothing more is wanted.
    bool push(AVFrame& frame);
    // Waits for a frame and moves it into `frame`; false at the end or when stopped.
    bool pop(AVFrame& frame);
    // No more frames will come; the taker still gets those queued.
    void finish();
    // Either side gives up: both return at once, and the queued frames are dropped.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<frame_handle> frames_;
    std::size_t bytes_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
};

// What the picture graph needs to know of the decoded video.
struct picture_source {
    int width = 0;
    int height = 0;
    int pixel_format = 0;
    AVRational time_base{1, 1};
    AVRational sample_aspect_ratio{0, 1};
    int rotation = 0; // degrees clockwise: 0, 90, 180, 270
    bool interlaced = false;
};

// deinterlace, turn, frame rate by timestamps, scale, subtitles, pad to 256 x 192, yuv420p.
class picture_graph {
public:
    // `fps`: nothing keeps every picture (a preview); else the pictures from `start` seconds on at that
    // rate. `subtitles_file` and `subtitles_track` (-1: none) go to
    // the subtitles filter. Empty on success, else what failed.
    std::string build(const picture_source& source, const AVRational* fps, double start,
                      const std::string& subtitles_file, int subtitles_track, int threads);
    // Negative on failure.
    int push(AVFrame* frame);
    // The end, at `pts` (where the last picture's display ends, in the source's time base).
    int close(std::int64_t pts);
    // 0 with a picture, AVERROR(EAGAIN) when more input is needed, AVERROR_EOF at the end.
    int pull(AVFrame* frame);
    bool built() const { return graph_ != nullptr; }
    // The last build failed on the subtitles: their file is at fault, not the video.
    bool subtitles_failed() const { return subtitles_failed_; }

private:
    std::unique_ptr<AVFilterGraph, graph_closer> graph_;
    bool subtitles_failed_ = false;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

// Degrees clockwise that the display matrix of a stream turns its pictures, as a multiple of 90.
int rotation_of(const AVStream& stream);

// The picture at 256 x 192 as RGB24.
std::vector<std::uint8_t> rgb_of(const AVFrame& frame);

class video_encoder {
public:
    video_encoder() = default;
    // The walk over the written bytes calls back into the encoder that holds it.
    video_encoder(const video_encoder&) = delete;
    video_encoder& operator=(const video_encoder&) = delete;

    // Empty on success, else what failed.
    std::string open(const convert_settings& settings, AVRational rate, temporary_stream& file, int threads);
    // Null frame: the end. Negative: the encoder failed; false from `wrote` when the file could not be written.
    int encode(AVFrame* frame);
    bool write_failed() const { return write_failed_; }
    bool missing_sequence_header() const { return missing_sequence_header_; }
    // Pictures written, and pictures given to the encoder, which may hold some back.
    std::int64_t pictures() const { return pictures_; }
    std::int64_t pictures_sent() const { return pictures_sent_; }
    // The GOP list of the bytes written, from the picture walk over them: complete once the end has
    // been encoded (a null frame).
    const std::vector<dpg::gop_entry>& gop_list() const { return gop_list_; }

private:
    void intra_picture(const dpg::walked_picture& picture);

    codec_handle encoder_;
    packet_handle packet_;
    temporary_stream* file_ = nullptr;
    std::int64_t pictures_sent_ = 0;
    std::int64_t pictures_ = 0;
    std::vector<dpg::gop_entry> gop_list_;
    dpg::picture_walk written_{[this](const dpg::walked_picture& picture) { intra_picture(picture); }};
    bool walk_finished_ = false;
    bool write_failed_ = false;
    bool missing_sequence_header_ = false;
};

// Samples in, resampled to 32 kHz, placed by their timestamps, encoded to MP2 frames in a file.
class audio_encoder {
public:
    static constexpr int sample_rate = 32000;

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
    struct input_format {
        int sample_format = -1;
        int sample_rate = 0;
        int channels = 0;
        bool operator==(const input_format&) const = default;
    };
    bool has_input_ = false;
    input_format input_;
    std::unique_ptr<SwrContext, resampler_closer> resampler_;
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
