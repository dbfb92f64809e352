#pragma once

#include "input.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

// The picture's filter graph: deinterlace, turn, frame rate by timestamps, scale, pad to 256 x 192,
// yuv420p, subtitles drawn on the console's picture; and the picture that comes out as RGB.
namespace media::convert_stages {

struct graph_closer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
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
// From a decoded picture of the stream `facts` are of.
picture_source source_of(const video_facts& facts, const AVFrame& frame);

// The largest even size within 256 x 192 with the display aspect ratio of a picture of `width` x
// `height` (as shown, turned) and `sample_aspect`: what the picture takes on the console.
struct fitted_size {
    int width = 0;
    int height = 0;
};
fitted_size console_size(int width, int height, AVRational sample_aspect);

class picture_graph {
public:
    // `fps`: nothing keeps every picture (a preview); else the pictures from `start` seconds on at that
    // rate. `subtitles` are burned in when they name a file. Empty on success, else what failed.
    std::string build(const picture_source& source, const AVRational* fps, double start,
                      const subtitle_input& subtitles, int threads);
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

// The picture at 256 x 192 as RGB24.
std::vector<std::uint8_t> rgb_of(const AVFrame& frame);

} // namespace media::convert_stages
