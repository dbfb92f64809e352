#pragma once

#include "frame_queue.h"
#include "input.h"
#include "picture_graph.h"
#include "run_channel.h"
#include "temporary_stream.h"
#include "video_encoder.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include <cstdint>
#include <string>

// The picture thread's side of a conversion: the pictures the queue brings go through the filter graph
// into the MPEG-1 encoder, and the thumbnail's picture is kept on the way. Its state is its own; the
// caller reads the results once it has ended.
namespace media::convert_stages {

struct picture_plan {
    video_facts video;               // of the stream the pictures come from
    AVRational rate{24, 1};          // the output's
    std::int64_t video_bit_rate = 0; // bit/s
    bool buffer_to_limit = false;    // the encoder's buffer sized to the player's limit, whatever the rate
    double start = 0;                // seconds: the video's start
    subtitle_input subtitles;        // burned in when it names a file
    int threads = 1;                 // the filters' and the encoder's slice threads
    std::int64_t thumbnail = 0;      // the number of the picture the thumbnail is made of
};

class picture_encoding {
public:
    explicit picture_encoding(run_channel& channel) : channel_(channel) {}

    // Empty on success, else what failed.
    std::string open(const convert_settings& settings, picture_plan plan, temporary_stream& file);
    // Until the queue ends, then the encoder is flushed; stops the queue when it fails, so that the
    // decoding thread stops too.
    int run(frame_queue& pictures);

    // Once the run has ended.
    const video_encoder& video() const { return video_; }
    const AVFrame& thumbnail() const { return *thumbnail_; }
    const outcomes::status& failure() const { return failure_; }
    // The pictures went above the player's limit in a second, which stopped the run.
    bool over_player_limit() const { return video_.over_player_limit(); }

private:
    int video_frame(AVFrame& frame);
    int pull_pictures();
    void failed(std::string text);

    run_channel& channel_;
    picture_plan plan_;
    picture_graph graph_;
    video_encoder video_;
    frame_handle picture_;
    frame_handle thumbnail_;
    outcomes::status failure_; // about the input, or the subtitle file that failed
};

} // namespace media::convert_stages
