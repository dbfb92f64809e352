/*
 * Geometry comes first: source_of gathers what the decoder knows of a picture, and console_size
 * works out the room it takes on the console. From these, picture_graph::build strings libavfilter
 * filters one after another, from a buffer that push feeds to a buffersink that pull empties. A
 * build must succeed before push, close or pull is called, because source_ and sink_ point into
 * the graph that build makes. After close, pull still gives what the filters hold until it reports
 * the end. rgb_of stands apart and converts one finished picture without touching the graph.
 */
#include "picture_graph.h"

#include "failures.h"
#include "picture_reducer.h"

#include "dpg/records.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media::convert_stages {

// The frame's own size, format and aspect win over the stream's facts. Either of them saying
// interlaced is enough, so one flagged frame puts the deinterlacer into the graph built from it.
picture_source source_of(const video_facts& facts, const AVFrame& frame)
{
    picture_source source;
    source.width = frame.width;
    source.height = frame.height;
    source.pixel_format = frame.format;
    source.time_base = facts.time_base;
    source.sample_aspect_ratio =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : facts.sample_aspect_ratio;
    source.rotation = facts.rotation;
    source.interlaced = facts.interlaced || frame.interlaced_frame != 0;
    return source;
}

// The tighter of the two limits sets the scale. 1920 x 1080 with square pixels gives min(256 /
// 1920, 192 / 1080) = 0.133, so 256 x 144; 720 x 576 with 16:15 pixels is 768 wide as shown and
// fills 256 x 192. Width and height must be above zero, as both end up as divisors.
fitted_size console_size(int width, int height, AVRational sample_aspect)
{
    double display_width = width;
    if (sample_aspect.num > 0 && sample_aspect.den > 0) {
        display_width = width * av_q2d(sample_aspect);
    }
    const double scale =
        std::min(dpg::thumbnail_width / display_width, static_cast<double>(dpg::thumbnail_height) / height);
    // yuv420p shares one chroma sample among 2 x 2 pixels, hence even sizes: a height of 106.67 is
    // halved, rounded to 53 and doubled to 106. The clamp keeps an extremely thin picture at 2
    // pixels instead of none.
    auto even = [](double value, int limit) {
        return std::clamp(static_cast<int>(std::lround(value / 2.0)) * 2, 2, limit);
    };
    return {even(display_width * scale, dpg::thumbnail_width), even(height * scale, dpg::thumbnail_height)};
}

namespace {

// The subtitles' style on the console's picture, in its own pixels: libass's script resolution set to
// the 256 x 192 it draws on, a font size whose capital letters are `letter_px` high (libass sizes a
// font by its ascent and descent, and the capitals of the sans fonts it finds take 0.57 to 0.63 of
// that: 7/4 of the height leaves them at least that high), bottom-centred, in the middle of the bar
// below the picture when a line fits there, else at the bottom of the picture, lines growing upwards.
std::string subtitle_style(int letter_px, int bar_below)
{
    // Adding 3 before dividing by 4 rounds up: 10-pixel letters need 17.5 and get 18. With a
    // 24-pixel bar below, 18 + 2 * 2 = 22 fits, so the margin is (24 - 18) / 2 = 3.
    const int font_size = (letter_px * 7 + 3) / 4;
    constexpr int margin = 2;
    const int margin_v = bar_below >= font_size + 2 * margin ? (bar_below - font_size) / 2 : margin;
    return "PlayResX=" + std::to_string(dpg::thumbnail_width) + ",PlayResY=" + std::to_string(dpg::thumbnail_height) +
           ",FontSize=" + std::to_string(font_size) +
           ",Alignment=2,MarginL=4,MarginR=4,MarginV=" + std::to_string(margin_v);
}

} // namespace

// Each call starts over with a new graph and frees the one before. On failure graph_ is left null,
// so built() answers false.
std::string picture_graph::build(const picture_source& source, const AVRational* fps, double start,
                                 const subtitle_input& subtitles, int threads)
{
    graph_.reset(avfilter_graph_alloc());
    subtitles_failed_ = false;
    if (!graph_) {
        return "out of memory";
    }
    // Set before any filter is added, since libavfilter wants the thread count known by then.
    graph_->nb_threads = threads;
    AVFilterContext* last = nullptr;
    std::string failed;
    // Creates a filter and links it behind `last`; the first has nothing to link to. Once one step
    // has failed, later calls do nothing, so the steps below need no checks between them and the
    // first error is the one reported.
    auto add = [&](const char* name, const std::string& args, const char* label = nullptr) {
        if (!failed.empty()) {
            return;
        }
        AVFilterContext* filter = nullptr;
        const auto* kind = avfilter_get_by_name(name);
        int code = kind == nullptr ? AVERROR_FILTER_NOT_FOUND
                                   : avfilter_graph_create_filter(&filter, kind, label != nullptr ? label : name,
                                                                  args.c_str(), nullptr, graph_.get());
        if (code >= 0 && last != nullptr) {
            code = avfilter_link(last, 0, filter, 0);
        }
        if (code < 0) {
            failed = std::string("the filter ") + name + " failed: " + error_text(code);
            return;
        }
        last = filter;
    };

    // An aspect with numerator 0 means unknown and is taken as square pixels, which also lets the
    // quarter turn below invert it without getting a zero denominator.
    const AVRational aspect = source.sample_aspect_ratio.num > 0 ? source.sample_aspect_ratio : AVRational{1, 1};
    add("buffer", "video_size=" + std::to_string(source.width) + "x" + std::to_string(source.height) + ":pix_fmt=" +
                      std::to_string(source.pixel_format) + ":time_base=" + std::to_string(source.time_base.num) + "/" +
                      std::to_string(source.time_base.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/" +
                      std::to_string(aspect.den));
    source_ = last;
    if (source.interlaced) {
        // send_frame gives one picture for each one taken, so the rate stays as it was, and
        // deint=interlaced leaves frames not flagged as interlaced alone.
        add("bwdif", "mode=send_frame:parity=auto:deint=interlaced");
    }
    int width = source.width;
    int height = source.height;
    AVRational shown_aspect = aspect;
    switch (source.rotation) {
    case 90: add("transpose", "dir=clock"); break;
    case 180:
        add("hflip", "");
        add("vflip", "");
        break;
    case 270: add("transpose", "dir=cclock"); break;
    default: break;
    }
    // From here on the size and aspect are those after the turn: 1920 x 1080 becomes 1080 x 1920,
    // and 4:3 pixels become 3:4. The sizes computed below would be wrong for a sideways picture
    // otherwise.
    if (source.rotation == 90 || source.rotation == 270) {
        std::swap(width, height);
        shown_aspect = av_inv_q(aspect);
    }
    // Placed ahead of the scaling, so the pictures dropped here cost no scaling.
    if (fps != nullptr) {
        add("fps", "fps=" + std::to_string(fps->num) + "/" + std::to_string(fps->den) +
                       ":round=near:start_time=" + std::to_string(start));
    }
    const auto size = console_size(width, height, shown_aspect);
    // A picture the decoding thread has not averaged down (an interlaced one, deinterlaced above) is
    // averaged down here, as picture_reducer would.
    if (const int reduce = picture_reducer::factor_for(width, height, size.width, size.height); reduce >= 2) {
        // 3840 x 2160 shown at 256 x 144 has a factor of 7 and goes through 548 x 308. A picture
        // that arrives already reduced to that size has a factor of 1 and skips this step. The
        // label keeps its name apart from the scale filter that follows.
        add("scale",
            "w=" + std::to_string(width / reduce / 2 * 2) + ":h=" + std::to_string(height / reduce / 2 * 2) +
                ":flags=area",
            "reduce");
    }
    add("scale", "w=" + std::to_string(size.width) + ":h=" + std::to_string(size.height) +
                     ":flags=lanczos+accurate_rnd+full_chroma_int");
    add("format", "pix_fmts=yuv420p");
    // The scale filter adjusts the pixel aspect to make up for the change of shape; the picture is
    // now stretched to its shown form, so its pixels are declared square.
    add("setsar", "sar=1");
    const int pad_y = (dpg::thumbnail_height - size.height) / 2;
    add("pad", "w=" + std::to_string(dpg::thumbnail_width) + ":h=" + std::to_string(dpg::thumbnail_height) +
                   ":x=" + std::to_string((dpg::thumbnail_width - size.width) / 2) + ":y=" + std::to_string(pad_y) +
                   ":color=black");
    // Comes after the padding, so that the text can lie on the black bar and is drawn at the
    // console's own resolution.
    if (subtitles.track >= 0 || !subtitles.file.empty()) {
        // The path goes in as an option value, not through the graph's text, so no character of it needs escaping.
        AVFilterContext* filter =
            avfilter_graph_alloc_filter(graph_.get(), avfilter_get_by_name("subtitles"), "subtitles");
        // The filter is allocated, given its options and only then initialised, because options
        // such as the file name are read at initialisation. Each step runs only if the ones before
        // it succeeded.
        int code = filter == nullptr ? AVERROR_FILTER_NOT_FOUND : 0;
        if (code >= 0) {
            code = av_opt_set(filter, "filename", file_url(subtitles.file).c_str(), AV_OPT_SEARCH_CHILDREN);
        }
        if (code >= 0 && subtitles.track >= 0) {
            code = av_opt_set_int(filter, "stream_index", subtitles.track, AV_OPT_SEARCH_CHILDREN);
        }
        if (code >= 0) {
            const int bar_below = dpg::thumbnail_height - pad_y - size.height;
            code = av_opt_set(filter, "force_style", subtitle_style(subtitles.letter_px, bar_below).c_str(),
                              AV_OPT_SEARCH_CHILDREN);
        }
        if (code >= 0) {
            code = avfilter_init_str(filter, nullptr);
        }
        if (code >= 0) {
            code = avfilter_link(last, 0, filter, 0);
        }
        // A failure of an earlier filter keeps its own message and leaves subtitles_failed_ false,
        // so the subtitle file is not blamed for it.
        if (code < 0 && failed.empty()) {
            failed = "could not be read as subtitles: " + error_text(code);
            subtitles_failed_ = true;
        }
        last = filter;
    }
    add("buffersink", "");
    sink_ = last;
    if (failed.empty()) {
        // Settles formats and sizes across all the links; no picture can pass before this.
        const int code = avfilter_graph_config(graph_.get(), nullptr);
        if (code < 0) {
            failed = "the picture filters failed: " + error_text(code);
        }
    }
    if (!failed.empty()) {
        graph_.reset();
    }
    return failed;
}

// KEEP_REF takes a new reference and leaves the caller's frame as it was; without it the frame
// would be emptied.
int picture_graph::push(AVFrame* frame)
{
    return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

// The end time tells the frame-rate filter how long the last picture lasts, which it cannot learn
// from a following one.
int picture_graph::close(std::int64_t pts)
{
    return av_buffersrc_close(source_, pts, 0);
}

// The picture handed out is a reference that the caller must unref.
int picture_graph::pull(AVFrame* frame)
{
    return av_buffersink_get_frame(sink_, frame);
}

// Same size in and out: only the pixel format changes. Rows are packed at width * 3 bytes without
// padding, and an empty vector means failure.
std::vector<std::uint8_t> rgb_of(const AVFrame& frame)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame.width) * frame.height * 3);
    SwsContext* scaler = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                        frame.width, frame.height, AV_PIX_FMT_RGB24,
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        return {};
    }
    std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 3, 0, 0, 0};
    const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    sws_freeContext(scaler);
    if (rows != frame.height) {
        return {};
    }
    return rgb;
}

} // namespace media::convert_stages
