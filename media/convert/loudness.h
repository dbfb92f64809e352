#pragma once

#include "media/av_handles.h"
#include "media/convert.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

// The sound's loudness (EBU R128): measured over the placed sound in a pass of its own before the
// conversion, then brought to the target by libavfilter's loudnorm, linearly (one gain for the whole)
// wherever the true peak leaves room for it. Both work on the samples the encoder takes: 16-bit,
// interleaved, at its rate and in its layout.
namespace media::convert_stages {

struct loudness_measure {
    double integrated = 0; // LUFS
    double range = 0;      // LU
    double true_peak = 0;  // dBTP
};

// One filter of a chain: its options as text ("peak=true"), and its real numbers set as numbers, which
// no locale's decimal separator can misread.
struct filter_step {
    const char* name;
    std::string options;
    std::vector<std::pair<const char*, double>> numbers;
};

// A chain of audio filters fed with samples of one format: what comes out goes to `out`, a frame at a time.
class sample_graph {
public:
    using sink = std::function<int(const AVFrame& frame)>;

    // Empty on success, else what failed.
    std::string open(const AVChannelLayout& layout, int sample_rate, AVSampleFormat format,
                     const std::vector<filter_step>& chain, sink out);
    // 16-bit interleaved samples (a graph opened for AV_SAMPLE_FMT_S16).
    int push(const std::uint8_t* samples, int count);
    // A decoded frame in the graph's format.
    int push(const AVFrame& frame);
    // Flushes what the filters hold.
    int finish();

private:
    struct graph_closer {
        void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
    };
    int drain();

    std::unique_ptr<AVFilterGraph, graph_closer> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    sink out_;
    frame_handle in_;
    frame_handle out_frame_;
    int channels_ = 0;
    int sample_rate_ = 0;
    std::int64_t pushed_ = 0;
};

// The measurement: ebur128 over the decoded frames given.
class loudness_meter {
public:
    std::string open(const AVChannelLayout& layout, int sample_rate, AVSampleFormat format);
    int push(const AVFrame& frame) { return graph_.push(frame); }
    // Nothing when the sound is silence (below EBU R128's absolute gate throughout).
    std::optional<loudness_measure> finish();

private:
    sample_graph graph_;
    loudness_measure last_;
    double peak_ = 0; // linear
    bool seen_ = false;
};

// The samples brought to `target` LUFS with their true peak under `true_peak` dBTP, from what the
// measurement found; what comes out goes to `out` as the encoder's samples.
class loudness_filter {
public:
    using sink = std::function<int(const std::uint8_t* samples, int count)>;
    std::string open(const AVChannelLayout& layout, int sample_rate, double target, double true_peak,
                     const loudness_measure& measured, sink out);
    int push(const std::uint8_t* samples, int count) { return graph_.push(samples, count); }
    int finish() { return graph_.finish(); }

private:
    sample_graph graph_;
    sink out_;
};

// What the first pass reads: the input's audio stream, placed as the conversion places it (from
// `origin` to `end`, both in the video stream's time base; AV_NOPTS_VALUE: to the end), encoded with
// the conversion's settings and decoded again, so that what is measured is what the console plays:
// Layer II at these rates takes some of the highest frequencies' loudness away.
struct loudness_source {
    std::string path;
    int audio_index = -1;
    int video_index = -1;
    std::int64_t origin = 0;
    std::int64_t end = AV_NOPTS_VALUE;
    const convert_settings* settings = nullptr;
};
struct measured_loudness {
    std::optional<loudness_measure> measure; // nothing: silence, or nothing could be read
    std::string error;                       // what failed; empty on success and when stopped
    bool stopped = false;                    // `keep_going` said no
};
// The first pass: `keep_going` is asked between packets and stops it when it says no.
measured_loudness measure_loudness(const loudness_source& source, const std::function<bool()>& keep_going);

} // namespace media::convert_stages
