/*
 * Turns decoded pictures and sound into an MPEG-1 video stream and an MP2 audio stream, written to
 * temporary files beside the output. A bounded queue hands frames from one thread to another, a
 * filter graph brings pictures to the console's size and frame rate, and the two encoders write
 * their packets through temporary_stream. The graph and the encoders must be built or opened
 * before they take frames, and they give up the last of what they hold only once told that the
 * input has ended. Each encoder keeps a pointer to its stream file, so that file has to outlive
 * it. FFmpeg's failures come back as negative codes, while a failed write only sets a flag and
 * encoding goes on.
 */
#include "convert_stages.h"

#include "dpg/records.h"
#include "io/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media::convert_stages {

std::string error_text(int code)
{
    // Zeroed so that the text is terminated whatever av_strerror does; for a code it does not know
    // it writes a generic message.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------------------------------------------

namespace {

// Counts the whole reference-counted buffers, padding included, since that is the memory a waiting
// frame keeps alive. push() and pop() both measure with it, so the queue's total returns to zero
// when the queue empties.
std::size_t bytes_of(const AVFrame& frame)
{
    std::size_t bytes = 0;
    for (const auto* buffer : frame.buf) {
        bytes += buffer != nullptr ? buffer->size : 0;
    }
    return bytes;
}

} // namespace

// Blocks while the queue is full. The frame's references move into the queue, so the caller's
// frame is left empty, also when the queue was stopped and the frame is dropped. Only when no
// holder could be allocated does the caller keep its frame.
bool frame_queue::push(AVFrame& frame)
{
    frame_handle held(av_frame_alloc());
    if (!held) {
        return false;
    }
    av_frame_move_ref(held.get(), &frame);
    const auto bytes = bytes_of(*held);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        // An empty queue takes a frame of any size: one larger than max_bytes would otherwise wait
        // forever, as nothing could leave to make room for it.
        return stopped_ || frames_.empty() || (frames_.size() < max_frames && bytes_ + bytes <= max_bytes);
    });
    if (stopped_) {
        return false;
    }
    frames_.push_back(std::move(held));
    bytes_ += bytes;
    // Producers and consumers wait on the same condition variable, so waking a single thread could
    // wake one that cannot go on.
    changed_.notify_all();
    return true;
}

// Blocks until there is a frame or an end. After finish() the frames still queued come out first
// and then false follows; after stop() it is false at once. The caller's frame must hold no
// references, as av_frame_move_ref overwrites them without freeing.
bool frame_queue::pop(AVFrame& frame)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || finished_ || !frames_.empty(); });
    if (stopped_ || frames_.empty()) {
        return false;
    }
    // Measured before the move, which empties the queued frame and would make its size zero.
    bytes_ -= bytes_of(*frames_.front());
    av_frame_move_ref(&frame, frames_.front().get());
    frames_.pop_front();
    changed_.notify_all();
    return true;
}

// The producer's normal end: what is queued stays for pop() to hand out.
void frame_queue::finish()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

// Gives up from either side: threads blocked in push() or pop() wake and get false, and the
// waiting frames are thrown away.
void frame_queue::stop()
{
    std::deque<frame_handle> dropped; // freed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(frames_);
        bytes_ = 0;
        changed_.notify_all();
    }
}

bool frame_queue::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

// ---------------------------------------------------------------------------------------------------

temporary_stream::~temporary_stream()
{
    // Closed before the removal, since some systems refuse to remove a file that is still open. A
    // failed removal is ignored, as a destructor has nobody to tell.
    close();
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(io::to_fs_path(path_), ignored);
    }
}

// Returns an empty text on success, else the system's message. A random value of 0x1a2b for the
// output film.dpg gives the name .film.dpg.00001a2b followed by the suffix, in the output's own
// directory.
std::string temporary_stream::create(const std::string& output, const std::string& suffix)
{
    const auto target = io::to_fs_path(output);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
        // A leading dot keeps the streams out of sight in a file manager while they are written.
        const auto name = "." + target.filename().string() + "." + tag + suffix;
        const auto candidate = (target.parent_path() / name).string();
        // The x makes fopen fail where the file exists, so nobody's file is overwritten. Only that
        // failure leads to another tag; others, such as a missing directory, would come again and
        // end the search at once.
        file_ = std::fopen(candidate.c_str(), "wbx");
        if (file_ != nullptr) {
            // Set only once the file is this object's own, because the destructor removes whatever
            // path_ names.
            path_ = candidate;
            return {};
        }
        if (errno != EEXIST) {
            return std::generic_category().message(errno);
        }
    }
    return std::generic_category().message(EEXIST);
}

// size_ grows only by writes that succeeded in full. The audio encoder reads it after each packet
// to learn where an MP2 frame ends.
bool temporary_stream::write(const std::uint8_t* bytes, std::size_t size)
{
    if (file_ == nullptr || std::fwrite(bytes, 1, size, file_) != size) {
        return false;
    }
    size_ += static_cast<std::int64_t>(size);
    return true;
}

bool temporary_stream::close()
{
    if (file_ == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    // The stream is gone after fclose even if that failed, so the pointer is cleared either way.
    // This also lets the destructor call close() again after an explicit call.
    file_ = nullptr;
    return closed;
}

// ---------------------------------------------------------------------------------------------------

int rotation_of(const AVStream& stream)
{
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) {
        return 0;
    }
    // The matrix turns counter-clockwise; players turn the picture back the other way.
    const double degrees = -av_display_rotation_get(matrix);
    // A matrix that cannot be inverted has no angle and gives NaN, which lround could not turn
    // into a usable number.
    if (std::isnan(degrees)) {
        return 0;
    }
    // Rounds to the nearest quarter turn: 44 degrees count as 0 and 46 as 90. The next line folds
    // negative turns into 0 to 270, since % keeps the sign in C++: -90 degrees is quarter -1, then
    // 3, so 270.
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

namespace {

struct fitted_size {
    int width = 0;
    int height = 0;
};

// The largest even size within 256 x 192 with the picture's display aspect ratio.
fitted_size fit(int width, int height, AVRational sample_aspect)
{
    double display_width = width;
    // An aspect of 0/1 is FFmpeg's way of saying unknown; the pixels are then taken as square.
    if (sample_aspect.num > 0 && sample_aspect.den > 0) {
        display_width = width * av_q2d(sample_aspect);
    }
    // The tighter side decides. A 1280 x 544 picture with square pixels has 256 / 1280 = 0.2
    // against 192 / 544 = 0.35, so it becomes 256 x 108.8, and the height is rounded to 108.
    const double scale =
        std::min(dpg::thumbnail_width / display_width, static_cast<double>(dpg::thumbnail_height) / height);
    auto even = [](double value, int limit) {
        // Even, because yuv420p has one chroma sample for two pixels each way. At least 2, so that
        // a very long, thin picture does not lose a side altogether.
        return std::clamp(static_cast<int>(std::lround(value / 2.0)) * 2, 2, limit);
    };
    return {even(display_width * scale, dpg::thumbnail_width), even(height * scale, dpg::thumbnail_height)};
}

} // namespace

// Returns an empty text on success. The order of the filters matters, as each one works on what
// the one before gives. A null `fps` leaves the pictures' times as they are, which suits a single
// picture. After a failure the graph is freed, so push(), close() and pull() must not be called.
std::string picture_graph::build(const picture_source& source, const AVRational* fps, double start,
                                 const std::string& subtitles_file, int subtitles_track, int threads)
{
    graph_.reset(avfilter_graph_alloc());
    subtitles_failed_ = false;
    if (!graph_) {
        return "out of memory";
    }
    graph_->nb_threads = threads;
    AVFilterContext* last = nullptr;
    std::string failed;
    // Appends a filter to the chain. After the first failure the later calls do nothing, so the
    // steps below need no checks of their own and the first reason is the one reported.
    auto add = [&](const char* name, const std::string& args) {
        if (!failed.empty()) {
            return;
        }
        AVFilterContext* filter = nullptr;
        const auto* kind = avfilter_get_by_name(name);
        int code = kind == nullptr
                       ? AVERROR_FILTER_NOT_FOUND
                       : avfilter_graph_create_filter(&filter, kind, name, args.c_str(), nullptr, graph_.get());
        if (code >= 0 && last != nullptr) {
            code = avfilter_link(last, 0, filter, 0);
        }
        if (code < 0) {
            failed = std::string("the filter ") + name + " failed: " + error_text(code);
            return;
        }
        last = filter;
    };

    const AVRational aspect = source.sample_aspect_ratio.num > 0 ? source.sample_aspect_ratio : AVRational{1, 1};
    add("buffer", "video_size=" + std::to_string(source.width) + "x" + std::to_string(source.height) + ":pix_fmt=" +
                      std::to_string(source.pixel_format) + ":time_base=" + std::to_string(source.time_base.num) + "/" +
                      std::to_string(source.time_base.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/" +
                      std::to_string(aspect.den));
    source_ = last;
    if (source.interlaced) {
        // Before any turning or scaling, which would mix the lines of the two fields. One picture
        // comes out for each that goes in, so the rate stays the same, and pictures not marked as
        // interlaced pass unchanged.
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
    // A quarter turn swaps the sides and also the shape of a pixel: 720 x 576 with pixels of 16:15
    // becomes 576 x 720 with 15:16.
    if (source.rotation == 90 || source.rotation == 270) {
        std::swap(width, height);
        shown_aspect = av_inv_q(aspect);
    }
    if (fps != nullptr) {
        // Ahead of the scaling, so that pictures this filter drops are not scaled for nothing.
        // start_time fixes where the output begins: a late first picture is repeated back to it
        // and earlier ones are dropped.
        add("fps", "fps=" + std::to_string(fps->num) + "/" + std::to_string(fps->den) +
                       ":round=near:start_time=" + std::to_string(start));
    }
    const auto size = fit(width, height, shown_aspect);
    add("scale", "w=" + std::to_string(size.width) + ":h=" + std::to_string(size.height) +
                     ":flags=lanczos+accurate_rnd+full_chroma_int");
    // The format the video encoder is opened with.
    add("format", "pix_fmts=yuv420p");
    // The fitted size already has the display's shape, so the pixels are square from here on,
    // whatever aspect the scaling worked out.
    add("setsar", "sar=1");
    if (subtitles_track >= 0 || !subtitles_file.empty()) {
        // The path goes in as an option value, not through the graph's text, so no character of it needs escaping.
        AVFilterContext* filter =
            avfilter_graph_alloc_filter(graph_.get(), avfilter_get_by_name("subtitles"), "subtitles");
        // The filter is only allocated so far: its options must be set before avfilter_init_str,
        // which opens the subtitle file. They sit in the filter's private part, hence the search
        // in child objects.
        int code = filter == nullptr ? AVERROR_FILTER_NOT_FOUND : 0;
        if (code >= 0) {
            code = av_opt_set(filter, "filename", file_url(subtitles_file).c_str(), AV_OPT_SEARCH_CHILDREN);
        }
        // A negative track leaves the choice of the stream to the filter.
        if (code >= 0 && subtitles_track >= 0) {
            code = av_opt_set_int(filter, "stream_index", subtitles_track, AV_OPT_SEARCH_CHILDREN);
        }
        if (code >= 0) {
            code = avfilter_init_str(filter, nullptr);
        }
        if (code >= 0) {
            code = avfilter_link(last, 0, filter, 0);
        }
        // An earlier filter's failure keeps its own message. The flag tells the caller that the
        // text is about the subtitle file, so that it can name that file.
        if (code < 0 && failed.empty()) {
            failed = "could not be read as subtitles: " + error_text(code);
            subtitles_failed_ = true;
        }
        last = filter;
    }
    // Centres the picture between black bars: at 256 x 108 the bars are (192 - 108) / 2 = 42 lines
    // each. The subtitles were drawn before this, so they lie on the picture and not on the bars.
    add("pad", "w=" + std::to_string(dpg::thumbnail_width) + ":h=" + std::to_string(dpg::thumbnail_height) +
                   ":x=" + std::to_string((dpg::thumbnail_width - size.width) / 2) +
                   ":y=" + std::to_string((dpg::thumbnail_height - size.height) / 2) + ":color=black");
    add("buffersink", "");
    sink_ = last;
    if (failed.empty()) {
        // Only here are the formats and sizes agreed between the filters, so a chain that linked
        // well can still fail.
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

// The caller keeps its frame and its references. A null frame ends the input.
int picture_graph::push(AVFrame* frame)
{
    return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

// Ends the input like a null frame, but also says when it ends, in the source's time base. The
// frame-rate filter needs that to know how long to repeat the last picture.
int picture_graph::close(std::int64_t pts)
{
    return av_buffersrc_close(source_, pts, 0);
}

// AVERROR(EAGAIN) means that the graph needs more input, and AVERROR_EOF that it has given
// everything.
int picture_graph::pull(AVFrame* frame)
{
    return av_buffersink_get_frame(sink_, frame);
}

// Rows follow each other without padding, three bytes a pixel: 256 x 192 gives 147,456 bytes. The
// result is empty when the conversion fails.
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

// ---------------------------------------------------------------------------------------------------

namespace {

// MPEG-1's frame_rate_code rates; the last four are codes outside the standard that FFmpeg writes only
// when told that unofficial streams are fine.
constexpr AVRational standard_rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}};
constexpr AVRational unofficial_rates[] = {{5, 1}, {10, 1}, {12, 1}, {15, 1}};

// MPEG-1's constrained parameters: at most 1,856,000 bit/s and a VBV buffer of 20 x 16384 bits.
constexpr std::int64_t constrained_max_bit_rate = 1856000;
constexpr int constrained_vbv_bits = 20 * 16384;

// Compares by value, so 50/2 counts as 25/1.
bool among(AVRational rate, std::span<const AVRational> rates)
{
    return std::any_of(rates.begin(), rates.end(), [&](AVRational r) { return av_cmp_q(r, rate) == 0; });
}

// Has to run before avcodec_open2, which reads the options. The mbd option says how a macroblock's
// coding mode is chosen: "rd" weighs distortion against bits and takes longer than "simple".
void set_quality(AVCodecContext& encoder, convert_quality quality)
{
    switch (quality) {
    case convert_quality::fast: av_opt_set(&encoder, "mbd", "simple", 0); break;
    case convert_quality::normal: av_opt_set(&encoder, "mbd", "rd", 0); break;
    case convert_quality::best:
        av_opt_set(&encoder, "mbd", "rd", 0);
        av_opt_set_int(&encoder, "trellis", 1, 0);
        av_opt_set(&encoder, "cmp", "satd", 0);
        av_opt_set(&encoder, "subcmp", "satd", 0);
        av_opt_set(&encoder, "mpv_flags", "+mv0", 0);
        break;
    }
}

} // namespace

std::string video_encoder::open(const convert_settings& settings, AVRational rate, temporary_stream& file, int threads)
{
    file_ = &file;
    const auto* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (codec == nullptr) {
        return "FFmpeg has no MPEG-1 video encoder";
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!encoder_ || !packet_) {
        return "out of memory";
    }
    auto& e = *encoder_;
    e.width = dpg::thumbnail_width;
    e.height = dpg::thumbnail_height;
    e.pix_fmt = AV_PIX_FMT_YUV420P;
    e.sample_aspect_ratio = {1, 1};
    e.framerate = rate;
    // One tick is one picture, so encode() can use a plain count as the time stamp.
    e.time_base = av_inv_q(rate);
    e.bit_rate = std::int64_t{settings.video_kbps} * 1000;
    // The rate asked for is the average over any second or so, not over the whole file: FFmpeg's
    // default tolerance lets a short clip overshoot by a third. The peak stays within twice the
    // average and, while that fits, within MPEG-1's constrained parameters, which every decoder follows.
    e.bit_rate_tolerance = static_cast<int>(e.bit_rate);
    e.rc_max_rate = 2 * e.bit_rate;
    // At 900 kbit/s the peak is 1,800,000 bit/s, which fits, and the buffer is 327,680 bits. At
    // 1000 kbit/s the peak of 2,000,000 does not fit, and the buffer becomes one second at the
    // average, 1,000,000 bits.
    e.rc_buffer_size = e.rc_max_rate <= constrained_max_bit_rate ? constrained_vbv_bits : static_cast<int>(e.bit_rate);
    e.gop_size = settings.gop;
    // Without B pictures the packets come out in the order in which the pictures are shown.
    e.max_b_frames = 0;
    e.thread_count = threads;
    e.thread_type = FF_THREAD_SLICE;
    // A rate without a code of its own gets the nearest one; the header carries the exact rate.
    e.strict_std_compliance = among(rate, standard_rates)     ? FF_COMPLIANCE_NORMAL
                              : among(rate, unofficial_rates) ? FF_COMPLIANCE_UNOFFICIAL
                                                              : FF_COMPLIANCE_EXPERIMENTAL;
    set_quality(e, settings.quality);
    const int code = avcodec_open2(&e, codec, nullptr);
    if (code < 0) {
        return "the MPEG-1 video encoder refused the settings: " + error_text(code);
    }
    return {};
}

int video_encoder::encode(AVFrame* frame)
{
    if (frame != nullptr) {
        // The frame's own time is replaced: the pictures must already come at the output's rate,
        // one for each tick.
        frame->pts = pictures_sent_++;
        // A decoded frame still carries its source's picture type, which the encoder would take as
        // an order to use the same type here.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    int code = avcodec_send_frame(encoder_.get(), frame);
    if (code < 0) {
        return code;
    }
    while ((code = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        const std::span<const std::uint8_t> bytes(packet_->data, static_cast<std::size_t>(packet_->size));
        written_.feed(bytes);
        // Encoding goes on after a failed write and this call may still return 0, so the caller
        // has to look at the flag as well.
        if (!file_->write(bytes.data(), bytes.size())) {
            write_failed_ = true;
        }
        ++pictures_;
        av_packet_unref(packet_.get());
    }
    // The end of the stream is passed on once, after the last packet has been fed; a second null
    // frame must not end the walk again.
    if (frame == nullptr && code == AVERROR_EOF && !walk_finished_) {
        written_.finish();
        walk_finished_ = true;
    }
    // Wanting more input and having reached the end are both normal ways out of the loop above.
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

void video_encoder::intra_picture(const dpg::walked_picture& picture)
{
    if (picture.type != dpg::picture_type::intra) {
        return;
    }
    // A decoder starts at an entry only where the sequence header is.
    if (picture.sequence_offset < 0) {
        missing_sequence_header_ = true;
    }
    gop_list_.push_back({picture.display_number, picture.start});
}

// ---------------------------------------------------------------------------------------------------

std::string audio_encoder::open(const convert_settings& settings, const AVCodecContext* decoder, temporary_stream& file)
{
    file_ = &file;
    const auto* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (codec == nullptr) {
        return "FFmpeg has no MPEG-1 Layer II encoder";
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!encoder_ || !packet_ || !frame_) {
        return "out of memory";
    }
    auto& e = *encoder_;
    // Interleaved 16-bit samples: this is why the code below works with a single plane and two
    // bytes for each sample and channel.
    e.sample_fmt = AV_SAMPLE_FMT_S16;
    e.sample_rate = sample_rate;
    av_channel_layout_default(&e.ch_layout, settings.mono ? 1 : 2);
    e.bit_rate = std::int64_t{settings.audio_kbps} * 1000;
    int code = avcodec_open2(&e, codec, nullptr);
    if (code < 0) {
        return "the MPEG-1 Layer II encoder refused the settings: " + error_text(code);
    }
    // Only after avcodec_open2, which sets frame_size. The FIFO's size is just a start, as it
    // grows when more is written.
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, e.ch_layout.nb_channels, e.frame_size));
    frame_->nb_samples = e.frame_size;
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->sample_rate = sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &e.ch_layout);
    code = av_frame_get_buffer(frame_.get(), 0);
    if (!fifo_ || code < 0) {
        return "out of memory";
    }
    // Without a decoder push() ignores its frames, and finish() fills the whole length with
    // silence.
    has_input_ = decoder != nullptr;
    return {};
}

// Counts samples per channel. It goes one encoder frame at a time and encodes as it goes, so a
// long gap needs no large buffer: with frames of 1152, 3000 samples go in as 1152, 1152 and 696.
int audio_encoder::queue_silence(std::int64_t samples)
{
    const int channels = encoder_->ch_layout.nb_channels;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(encoder_->frame_size) * channels * 2);
    while (samples > 0) {
        const int now = static_cast<int>(std::min<std::int64_t>(samples, encoder_->frame_size));
        void* planes[1] = {zeros.data()};
        if (av_audio_fifo_write(fifo_.get(), planes, now) < now) {
            return AVERROR(ENOMEM);
        }
        queued_ += now;
        samples -= now;
        if (const int code = encode_queued(false); code < 0) {
            return code;
        }
    }
    return 0;
}

// Null data with 0 samples draws out what the resampler still holds. queued_ grows by what came
// out, not by what went in, so it stays a position in the output's samples.
int audio_encoder::resample_and_queue(const std::uint8_t** data, int samples)
{
    // An upper bound that includes the samples held back from earlier calls, so the buffer below
    // is large enough for all of them.
    const int room = swr_get_out_samples(resampler_.get(), samples);
    if (room <= 0) {
        return 0;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(room) * encoder_->ch_layout.nb_channels * 2);
    std::uint8_t* planes[1] = {out.data()};
    const int got = swr_convert(resampler_.get(), planes, room, data, samples);
    if (got < 0) {
        return got;
    }
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), got) < got) {
        return AVERROR(ENOMEM);
    }
    queued_ += got;
    return encode_queued(false);
}

// The resampler follows the decoded frames, whose format a decoder may only settle on (or change)
// once it decodes.
int audio_encoder::follow(const AVFrame& frame)
{
    const input_format format{frame.format, frame.sample_rate, frame.ch_layout.nb_channels};
    if (resampler_ && format == input_) {
        return 0;
    }
    // The old resampler's last samples are taken out before it is replaced, or they would be lost
    // at the change of format.
    if (resampler_) {
        if (const int code = resample_and_queue(nullptr, 0); code < 0) {
            return code;
        }
    }
    AVChannelLayout in_layout{};
    // Some decoders give a number of channels without their layout; the usual layout for that
    // number stands in, with at least one channel.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels == 0) {
        av_channel_layout_default(&in_layout, std::max(1, frame.ch_layout.nb_channels));
    } else {
        av_channel_layout_copy(&in_layout, &frame.ch_layout);
    }
    SwrContext* resampler = nullptr;
    int code = swr_alloc_set_opts2(&resampler, &encoder_->ch_layout, AV_SAMPLE_FMT_S16, sample_rate, &in_layout,
                                   static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    // Takes ownership before the code is looked at, so that the resampler is freed on a failure
    // too.
    resampler_.reset(resampler);
    if (code >= 0) {
        code = swr_init(resampler);
    }
    input_ = format;
    return code;
}

// `position` is where the frame belongs, in output samples from the picture's start;
// AV_NOPTS_VALUE lets it follow straight on from the sound before it.
int audio_encoder::push(const AVFrame& frame, std::int64_t position)
{
    if (!has_input_) {
        return 0;
    }
    if (const int code = follow(frame); code < 0) {
        return code;
    }
    // Where the next sample would land: what is queued already plus what the resampler still holds
    // back.
    const std::int64_t expected = queued_ + swr_get_delay(resampler_.get(), sample_rate);
    // A tenth of a second or more of missing audio (a gap in the stream, or audio that starts after
    // the picture) becomes silence; audio before the picture's start is dropped.
    constexpr std::int64_t tolerance = sample_rate / 10;
    if (position != AV_NOPTS_VALUE) {
        // The first sound is placed exactly, however small the gap. Later, small differences in
        // the time stamps are let pass, so they do not tear holes in the sound. At 32,000 Hz the
        // tolerance is 3200: with 32,016 expected, position 36,000 brings 3984 samples of silence,
        // while 33,000 brings none.
        if (position - expected >= tolerance || (queued_ == 0 && position > expected)) {
            if (const int code = queue_silence(position - expected); code < 0) {
                return code;
            }
        } else if (queued_ == 0 && position < 0) {
            swr_drop_output(resampler_.get(), static_cast<int>(std::min<std::int64_t>(-position, INT32_MAX)));
        }
    }
    // extended_data has a pointer for every channel of planar sound, where data has room for eight
    // only.
    return resample_and_queue(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
}

// Encodes whole frames only and leaves the remainder for later calls; with `flush` the remainder
// goes out too, so that belongs at the end of the sound.
int audio_encoder::encode_queued(bool flush)
{
    const int frame_size = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_.get()) >= frame_size || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        // The encoder may still hold a reference to the frame sent last; its samples must not be
        // overwritten, so a new buffer is made in that case.
        int code = av_frame_make_writable(frame_.get());
        if (code < 0) {
            return code;
        }
        const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), frame_size);
        // The last frame is filled up with silence. With 696 of 1152 stereo samples read, the
        // zeros start at byte 2784 and take 1824 bytes.
        if (got < frame_size) {
            const int channels = encoder_->ch_layout.nb_channels;
            std::memset(frame_->data[0] + static_cast<std::size_t>(std::max(got, 0)) * channels * 2, 0,
                        static_cast<std::size_t>(frame_size - std::max(got, 0)) * channels * 2);
        }
        // Counted in samples per channel.
        frame_->pts = encoded_++ * frame_size;
        code = avcodec_send_frame(encoder_.get(), frame_.get());
        if (code < 0) {
            return code;
        }
        if (code = drain(); code < 0) {
            return code;
        }
    }
    return 0;
}

int audio_encoder::drain()
{
    int code = 0;
    while ((code = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        if (!file_->write(packet_->data, static_cast<std::size_t>(packet_->size))) {
            write_failed_ = true;
        }
        // The file's size after each packet, so that finish() can cut the sound at a frame's end.
        frame_ends_.push_back(file_->size());
        av_packet_unref(packet_.get());
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

// `samples` is the video's length in output samples. The order matters: the resampler's remainder
// comes before the silence that fills up the length, and the encoder is told of the end only after
// the last partial frame has gone in.
int audio_encoder::finish(std::int64_t samples)
{
    int code = 0;
    if (resampler_) {
        // What the resampler still holds.
        code = resample_and_queue(nullptr, 0);
    }
    if (code >= 0 && queued_ < samples) {
        code = queue_silence(samples - queued_);
    }
    if (code >= 0) {
        code = encode_queued(true);
    }
    if (code >= 0) {
        code = avcodec_send_frame(encoder_.get(), nullptr);
    }
    if (code >= 0) {
        code = drain();
    }
    if (code < 0) {
        return code;
    }
    // The audio ends with the last MP2 frame that the video's length reaches into.
    const auto frames = static_cast<std::size_t>((samples + encoder_->frame_size - 1) / encoder_->frame_size);
    // Rounded up to whole frames: 32,000 samples in frames of 1152 need 28. Sound that runs on
    // past the video stays in the file, and kept_size_ says how many of its bytes count. The
    // encoder may have given fewer frames, hence the smaller of the two.
    const auto kept = std::min(frames, frame_ends_.size());
    kept_size_ = kept == 0 ? 0 : frame_ends_[kept - 1];
    return 0;
}

} // namespace media::convert_stages
