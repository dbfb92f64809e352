#pragma once

#include "audio_encoder.h"
#include "frame_queue.h"
#include "picture_reducer.h"
#include "run_channel.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include <cstdint>
#include <string>

// The decoding thread's side of a conversion: it reads the input, decodes its video and its audio,
// hands the pictures to the picture thread through the queue and encodes the audio itself, which costs
// little beside the pictures. Its state is its own; the caller reads the results once it has ended.
namespace media::convert_stages {

struct decode_input {
    input_handle input;
    int video_index = -1;
    int audio_index = -1; // -1: a silent track
    codec_handle video_decoder;
    codec_handle audio_decoder;
    std::int64_t origin = 0; // the output's start in the source: the video's start, or the trim's; its time base
    // The output's end in the source, in the video's time base; AV_NOPTS_VALUE: the input's end.
    std::int64_t end = AV_NOPTS_VALUE;
    // The output's frame rate, and whether the video's packets tell their pictures' times well enough
    // (a constant rate) to leave out the decoding of those that the frame-rate filter drops.
    AVRational rate{24, 1};
    bool skips_unshown = false;
    // The whole factor the pictures are averaged down by as they are decoded (picture_reducer).
    int reduce = 1;
};

class decoding {
public:
    explicit decoding(run_channel& channel) : channel_(channel) {}

    void take(decode_input input)
    {
        in_ = std::move(input);
        reducer_ = picture_reducer(in_.reduce);
    }
    // Opened before the run, finished after it.
    audio_encoder& audio() { return audio_; }

    // Until the input ends (then the queue is finished) or either side stops (then the queue is stopped).
    int run(frame_queue& pictures);

    // Once the run has ended.
    std::int64_t skipped() const { return skipped_; }
    const outcomes::status& failure() const { return failure_; }

private:
    static constexpr double noted_gap_seconds = 5;

    int read_and_decode(frame_queue& pictures);
    // No picture of the output shows the picture at `pts` lasting `duration`: the frame-rate filter
    // drops it, or it lies outside the trim. Such a packet is decoded only when other pictures refer
    // to it, and such a picture goes no further than the decoder.
    bool unshown(std::int64_t pts, std::int64_t duration) const;
    int send(AVCodecContext& decoder, const AVPacket* packet, frame_queue* pictures);
    int hand_over(AVFrame& frame, frame_queue& pictures);
    // Tells a jump of the video's timestamps from `end_pts_` to `pts`, as it is met.
    void note_gap(const AVStream& stream, std::int64_t pts);
    int audio_frame(AVFrame& frame);
    // Everything the output takes has been decoded: pictures and sound have reached the trim's end.
    bool past_end() const { return video_past_end_ && (audio_past_end_ || !in_.audio_decoder); }

    run_channel& channel_;
    decode_input in_;
    picture_reducer reducer_;
    audio_encoder audio_;
    // Where the last picture's display ends, in the video's time base.
    std::int64_t end_pts_ = AV_NOPTS_VALUE;
    std::int64_t skipped_ = 0;
    bool video_past_end_ = false;
    bool audio_past_end_ = false;
    outcomes::status failure_;
};

} // namespace media::convert_stages
