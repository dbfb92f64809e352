#pragma once

#include "media/av_handles.h"
#include "media/convert.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The input of a conversion, a probe and a preview: the file opened, its tracks chosen, their decoders.
namespace media::convert_stages {

struct opened_input {
    input_handle context;
    outcomes::status failure;
};
// Refuses a DPG file, which FFmpeg would read as a video without sound.
opened_input open_input(const std::string& path);

// The n-th stream of a kind (a video one not an attached picture), or -1.
int nth_stream(const AVFormatContext& input, AVMediaType type, int n);
// The video stream a conversion takes, or -1.
int best_video(AVFormatContext& input);
// Seconds, from the stream or else the container; 0 when unknown.
double duration_of(const AVFormatContext& input, const AVStream& video);
// The stream's picture rate; 0 when unknown.
double stream_fps(const AVStream& stream);
// Degrees clockwise that the display matrix of a stream turns its pictures, as a multiple of 90.
int rotation_of(const AVStream& stream);

// The first sample of a decoded audio frame, in 1/32000 s from `origin` (in the video's time base);
// AV_NOPTS_VALUE when the frame has no time.
std::int64_t audio_position(const AVFrame& frame, const AVStream& audio, const AVStream& video, std::int64_t origin);

// What a decoder may leave out of pictures that are scaled far down: the loop filter, whose smoothing
// of block edges the scaling does itself, and, where the decoder can, a power-of-two part of each
// picture's resolution (`lowres`).
struct decoder_shortcuts {
    bool skip_loop_filter = false;
    int lowres = 0;
};
// The shortcuts for a video stream whose pictures (turned by `rotation`) are shown `shown_width` x
// `shown_height` on the console: only for pictures at least twice as large each way, and lowres only
// while the picture stays at least twice as large.
decoder_shortcuts shortcuts_for(const AVStream& video, int shown_width, int shown_height);

// Null with `error` set when FFmpeg has no decoder for the stream or it fails to open.
codec_handle open_decoder(const AVStream& stream, int threads, std::string& error,
                          const decoder_shortcuts& shortcuts = {});
// The video decoder's frame threads for a machine of `cores`.
int decoder_threads(const AVCodecParameters& video, int cores);

// What the pictures of a video stream keep from it, whichever thread filters them.
struct video_facts {
    AVRational time_base{1, 1};
    AVRational sample_aspect_ratio{0, 1};
    int rotation = 0; // degrees clockwise: 0, 90, 180, 270
    bool interlaced = false;
};
video_facts facts_of(const AVStream& stream);

// The subtitles filter's file and track, or an error.
struct subtitle_input {
    std::string file;
    int track = -1;           // among the file's subtitle streams
    int letter_px = 12;       // the capital letters' height on the console's picture
    outcomes::status failure; // about the subtitle file when it names one
};
subtitle_input subtitles_for(const std::string& input_path, const AVFormatContext& input,
                             const subtitle_choice& choice);

} // namespace media::convert_stages
