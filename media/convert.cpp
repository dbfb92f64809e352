/*
 * Turns a video into a DPG file, and also describes a video's tracks or makes its thumbnail
 * picture without converting. A conversion passes through three stages, preparing, decoding and
 * assembling, and the first result that is not ok ends it. While decoding, one thread reads and
 * decodes, a second filters and encodes the pictures it takes from a queue, and the caller's
 * thread reports progress and answers a cancel. The encoded streams wait in temporary files until
 * the last stage joins them. Probing and thumbnails use the same helpers to open the input and
 * choose its video, so they look at the stream a conversion would use.
 */
#include "convert.h"

#include "convert_stages.h"
#include "streams/messages.h"

#include "dpg/dpg_file.h"
#include "dpg/messages.h"
#include "dpg/thumbnail.h"
#include "dpg/writer.h"
#include "io/file_io.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace media {

using namespace convert_stages;

std::string_view quality_name(convert_quality quality)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a name
    // here.
    switch (quality) {
    case convert_quality::fast: return "fast";
    case convert_quality::normal: return "normal";
    case convert_quality::best: return "best";
    }
    // Reached only by a value outside the enumeration.
    return "normal";
}

// Compares against quality_name()'s own answers, so the two cannot drift apart. The match is
// exact, upper and lower case included, and a new quality has to be added to this list before it
// can be parsed.
std::optional<convert_quality> parse_quality(std::string_view name)
{
    for (auto quality : {convert_quality::fast, convert_quality::normal, convert_quality::best}) {
        if (quality_name(quality) == name) {
            return quality;
        }
    }
    return std::nullopt;
}

namespace {

// MPEG-1 Layer II's bit rates, kbit/s (ISO/IEC 11172-3, Layer II; 32 and 48 to 80 are for one channel
// only, which FFmpeg's encoder enforces no more than the console does).
constexpr int layer2_rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

std::string number_text(double value)
{
    // A stream prints six significant digits and drops trailing zeros, which reads better in
    // messages than std::to_string: 24.0 gives "24" and 24000/1001 gives "23.976".
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

// Gives the first problem found, or an empty string when the settings are acceptable. It looks
// only at the settings: whether a chosen track exists in the input is found out later, by
// prepare() and subtitles_for().
std::string settings_error(const convert_settings& settings)
{
    const int v = settings.dpg_version;
    if (v != 0 && v != 1 && v != 2 && v != 4) {
        return "the DPG version " + std::to_string(v) + " is not one of 0, 1, 2 and 4";
    }
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // message spells the limits out, so it has to change along with min_fps and max_fps.
    if (settings.fps && !(*settings.fps >= min_fps && *settings.fps <= max_fps)) {
        return "the frame rate " + number_text(*settings.fps) + " is outside 5 to 30";
    }
    if (settings.video_kbps < 32 || settings.video_kbps > 8000) {
        return "the video bit rate " + std::to_string(settings.video_kbps) + " kbit/s is outside 32 to 8000";
    }
    const auto audio_rate_refused = [&](const char* allowed) {
        return "the audio bit rate " + std::to_string(settings.audio_kbps) + " kbit/s is not one of MPEG-1 Layer II's" +
               allowed;
    };
    if (std::find(std::begin(layer2_rates), std::end(layer2_rates), settings.audio_kbps) == std::end(layer2_rates)) {
        return audio_rate_refused(" (32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384)");
    }
    // Layer II has some rates for one channel only and others for two only (ISO/IEC 11172-3): a
    // stream outside them is one that strict decoders refuse.
    if (settings.mono && settings.audio_kbps > 192) {
        return audio_rate_refused(" for one channel (32 to 192)");
    }
    // Only rates from the list get this far: 32, 48 and 56 fall below 64, and 80 is the one above
    // it that two channels may not have.
    if (!settings.mono && (settings.audio_kbps < 64 || settings.audio_kbps == 80)) {
        return audio_rate_refused(" for two channels (64 and 96 to 384)");
    }
    if (settings.gop < 1 || settings.gop > 300) {
        return "the GOP length " + std::to_string(settings.gop) + " is outside 1 to 300";
    }
    // A time in seconds has no upper limit here, as the video's length is not known yet; when the
    // video turns out shorter, pull_pictures() keeps its last picture.
    if (settings.thumbnail_at.value < 0 || (settings.thumbnail_at.percent && settings.thumbnail_at.value > 100)) {
        return "the thumbnail's time must be seconds from the start or a percentage up to 100%";
    }
    if (settings.audio_track && *settings.audio_track < 0) {
        return "the audio track must be 0 or more";
    }
    if (settings.subtitles.from == subtitle_choice::source::track && settings.subtitles.track < 0) {
        return "the subtitle track must be 0 or more";
    }
    if (settings.subtitles.from == subtitle_choice::source::file && settings.subtitles.path.empty()) {
        return "no subtitle file was named";
    }
    if (settings.threads < 0) {
        return "the number of threads must be 0 or more";
    }
    return {};
}

// A rate that was asked for wins. Otherwise a source slower than default_fps keeps its own rate,
// raised to min_fps if need be, since a higher one would only repeat pictures. A faster source, or
// one whose rate is unknown (0), gets default_fps.
double output_fps(const convert_settings& settings, double source_fps)
{
    if (settings.fps) {
        return *settings.fps;
    }
    if (source_fps > 0 && source_fps < default_fps) {
        return std::max(source_fps, min_fps);
    }
    return default_fps;
}

namespace {

// The rate as a fraction: NTSC's 24000/1001 and 30000/1001 exactly, others to a thousandth.
AVRational rate_fraction(double fps)
{
    // The tolerance lets a rounded rate find its exact fraction: 23.976 is about 0.00002 away from
    // 24000/1001, while 24 is 0.024 away and stays 24.
    for (AVRational ntsc : {AVRational{24000, 1001}, AVRational{30000, 1001}}) {
        if (std::fabs(av_q2d(ntsc) - fps) < 0.0005) {
            return ntsc;
        }
    }
    // For example, 12.5 becomes 12500/1000 and is reduced to 25/2.
    AVRational rate{static_cast<int>(std::lround(fps * 1000)), 1000};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
    return rate;
}

// A rate outside the list is not refused: prepare() only adds a note, as it would for 20. The
// fractions are compared by value, so a rate need not be in lowest terms to match.
bool has_code(AVRational rate)
{
    static constexpr AVRational coded[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                           {5, 1},        {10, 1}, {12, 1}, {15, 1}};
    return std::any_of(std::begin(coded), std::end(coded), [&](AVRational r) { return av_cmp_q(r, rate) == 0; });
}

double stream_fps(const AVStream& stream)
{
    // The average rate comes first; r_frame_rate stands in when the container gives no average.
    // Testing both parts keeps 0/0 from being divided, and the 0 returned at the end means
    // unknown, which output_fps() understands.
    for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) {
            return av_q2d(rate);
        }
    }
    return 0;
}

// Cover art is stored as a video stream holding one attached picture. Without this test a music
// file could be taken for a video.
bool is_picture_stream(const AVStream& stream)
{
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool is_text_subtitle(const AVStream& stream)
{
    // The descriptor is null for a codec FFmpeg does not know; such a track counts as not being
    // text.
    const auto* descriptor = avcodec_descriptor_get(stream.codecpar->codec_id);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

std::string tag(const AVStream& stream, const char* key)
{
    // Without flags the key must match in full, but upper and lower case are the same. A missing
    // tag and an empty one both come back as an empty string.
    const auto* entry = av_dict_get(stream.metadata, key, nullptr, 0);
    return entry == nullptr ? std::string{} : std::string(entry->value);
}

bool is_interlaced(const AVCodecParameters& parameters)
{
    // Progressive and unknown both answer false, which is why source_of() also asks the first
    // decoded picture.
    return parameters.field_order == AV_FIELD_TT || parameters.field_order == AV_FIELD_BB ||
           parameters.field_order == AV_FIELD_TB || parameters.field_order == AV_FIELD_BT;
}

// The n-th stream of a kind, or -1.
int nth_stream(const AVFormatContext& input, AVMediaType type, int n)
{
    // Counts from 0 within the kind, not by the container's index: with the streams video, audio,
    // audio, the audio track 1 is stream 2. Cover art is passed over when counting videos.
    int seen = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const auto& stream = *input.streams[i];
        if (stream.codecpar->codec_type == type && (type != AVMEDIA_TYPE_VIDEO || is_picture_stream(stream))) {
            if (seen++ == n) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// Either the context is set or the error is; callers test the context.
struct opened_input {
    input_handle context;
    std::string error; // without the path
};

opened_input open_input(const std::string& path)
{
    std::error_code missing;
    // With an error code the check does not throw, and a path that cannot be examined is reported
    // as missing.
    if (!std::filesystem::exists(io::to_fs_path(path), missing)) {
        return {nullptr, "the file does not exist"};
    }
    // FFmpeg would read a DPG file's video and take it for a file without sound.
    if (const auto dpg_file = dpg::open_dpg(path);
        dpg_file.file || dpg_file.failure == dpg::open_failure::short_header) {
        return {nullptr, std::string(streams::text::already_dpg)};
    }
    AVFormatContext* context = nullptr;
    int code = avformat_open_input(&context, file_url(path).c_str(), nullptr, nullptr);
    if (code < 0) {
        return {nullptr, "FFmpeg cannot read it as video (" + error_text(code) + ")"};
    }
    // Ownership is taken only now because avformat_open_input() frees the context itself when it
    // fails. From here on every return closes the input.
    input_handle handle(context);
    // Some containers leave sizes, rates or formats out of their headers; this reads ahead in the
    // file to fill them in, and the stream choices made later depend on them.
    code = avformat_find_stream_info(context, nullptr);
    if (code < 0) {
        return {nullptr, "FFmpeg cannot read its streams (" + error_text(code) + ")"};
    }
    return {std::move(handle), {}};
}

int best_video(AVFormatContext& input)
{
    // FFmpeg's own choice is kept unless it failed or fell on cover art; then the first real video
    // stream is taken. A file with nothing but cover art gives -1.
    const int best = av_find_best_stream(&input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && is_picture_stream(*input.streams[best])) {
        return best;
    }
    return nth_stream(input, AVMEDIA_TYPE_VIDEO, 0);
}

// The video's own duration comes first because the file's may include sound that runs longer. For
// example, 900000 ticks of 1/90000 s are 10 s. The file's duration is in units of AV_TIME_BASE,
// and 0 means that neither is known.
double duration_of(const AVFormatContext& input, const AVStream& video)
{
    if (video.duration != AV_NOPTS_VALUE && video.duration > 0) {
        return video.duration * av_q2d(video.time_base);
    }
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        return static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    return 0;
}

// Returns null and fills `error` on failure, and leaves `error` alone on success. `threads` goes
// to FFmpeg as it is, where 0 lets it choose the number itself.
codec_handle open_decoder(const AVStream& stream, int threads, std::string& error)
{
    const auto* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        error = std::string("FFmpeg has no decoder for its ") + av_get_media_type_string(stream.codecpar->codec_type) +
                " (" + avcodec_get_name(stream.codecpar->codec_id) + ")";
        return nullptr;
    }
    codec_handle decoder(avcodec_alloc_context3(codec));
    // The stream's parameters have to be in the context before avcodec_open2(), because many
    // decoders read their setup data and dimensions from them while opening.
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) {
        error = "out of memory";
        return nullptr;
    }
    decoder->thread_count = threads;
    decoder->pkt_timebase = stream.time_base;
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
        error = std::string("the ") + codec->name + " decoder failed: " + error_text(code);
        return nullptr;
    }
    return decoder;
}

// One more frame thread than cores, as FFmpeg counts them itself, so that a thread waiting on its
// reference leaves no core idle; but each holds pictures of its own, and an 8K source's take 50 MB
// each, so no more than about 256 MB of them.
int decoder_threads(const AVCodecParameters& video, int cores)
{
    constexpr std::int64_t budget = std::int64_t{256} << 20;
    // The size is negative when the pixel format or the dimensions are not known yet; three bytes
    // per pixel then serve as an estimate.
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(video.format), video.width, video.height, 1);
    const std::int64_t picture = bytes > 0 ? bytes : std::int64_t{video.width} * video.height * 3;
    // A 1920x1080 picture in 4:2:0 takes 3110400 bytes, so the budget allows 86 threads and the
    // cores decide. A 7680x4320 one takes 49766400, so 5 threads are the most, even on 16 cores.
    // The inner maximum avoids dividing by zero when the dimensions are 0.
    return static_cast<int>(std::clamp<std::int64_t>(budget / std::max<std::int64_t>(picture, 1), 1, cores + 1));
}

// Size and pixel format come from the decoded picture rather than from the stream's header, since
// decoded pictures are what the graph is fed. The time base is the stream's, because the pictures'
// timestamps count in it.
picture_source source_of(const AVStream& stream, const AVFrame& frame)
{
    picture_source source;
    source.width = frame.width;
    source.height = frame.height;
    source.pixel_format = frame.format;
    source.time_base = stream.time_base;
    // A picture without an aspect ratio has 0 as the numerator, and the container's value is used
    // instead.
    source.sample_aspect_ratio =
        frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : stream.codecpar->sample_aspect_ratio;
    source.rotation = rotation_of(stream);
    source.interlaced = is_interlaced(*stream.codecpar) || frame.interlaced_frame != 0;
    return source;
}

// The subtitles filter's file and track, or an error.
struct subtitle_input {
    // Left empty, with no failure set, when no subtitles are wanted.
    std::string file;
    int track = -1; // among the file's subtitle streams
    std::string error;
    std::string about; // with an error about a subtitle file: its path
    convert_failure failure = convert_failure::none;
};

subtitle_input subtitles_for(const std::string& input_path, const AVFormatContext& input, const subtitle_choice& choice)
{
    subtitle_input chosen;
    if (choice.from == subtitle_choice::source::file) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(io::to_fs_path(choice.path), error)) {
            chosen.failure = convert_failure::subtitles_missing;
            chosen.error = "does not exist";
            chosen.about = choice.path;
            return chosen;
        }
        chosen.file = choice.path;
    } else if (choice.from == subtitle_choice::source::track) {
        // The number counts all subtitle streams, those made of pictures included, so it is the
        // position that probe() reports for the track.
        const int index = nth_stream(input, AVMEDIA_TYPE_SUBTITLE, choice.track);
        if (index < 0) {
            chosen.failure = convert_failure::no_such_track;
            chosen.error = "the input has no subtitle track " + std::to_string(choice.track);
            return chosen;
        }
        if (!is_text_subtitle(*input.streams[index])) {
            chosen.failure = convert_failure::no_such_track;
            chosen.error = "subtitle track " + std::to_string(choice.track) +
                           " is made of pictures, which cannot be burned in; only text subtitles can";
            return chosen;
        }
        // The graph is given a path and a track number, not packets, which is why the conversion
        // can discard the input's subtitle streams while reading.
        chosen.file = input_path;
        chosen.track = choice.track;
    }
    return chosen;
}

// Adds to every message that nothing was written, so it suits only failures that leave no output.
// For a cancel, `what` is ignored and callers pass an empty string.
convert_result failed(convert_failure failure, const std::string& what)
{
    convert_result result;
    result.failure = failure;
    result.message = (failure == convert_failure::cancelled ? std::string("cancelled") : what) +
                     std::string(dpg::text::nothing_written_line);
    return result;
}

// These two mean damaged data rather than a broken decoder, so send() skips and counts them
// instead of ending the conversion.
bool decode_error(int code)
{
    return code == AVERROR_INVALIDDATA || code == AVERROR(EIO);
}

bool corrupt(const AVFrame& frame)
{
    // Decoders may hand out a damaged picture together with a success code; the damage shows only
    // in these two fields.
    return (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0;
}

// One conversion: the input's packets decoded, pictures through the graph into the MPEG-1 encoder, audio
// into the MP2 encoder, both into temporary files; then the DPG file assembled from them. The pictures
// are filtered and encoded on a thread of their own, beside the one that reads and decodes: decoding
// and scaling are the two costliest steps, and on one thread they would take turns.
class conversion {
public:
    conversion(const std::string& input, const std::string& output, const convert_settings& settings,
               const convert_observer& observer)
        : input_path_(input), output_(output), settings_(settings), observer_(observer)
    {
    }
    convert_result run();

private:
    convert_result prepare();
    convert_result decode_all();
    // Reports progress every few pictures, and at least every tenth of a second, until both threads end.
    void supervise(frame_queue& pictures);
    int read_and_decode(frame_queue& pictures);
    int send(AVCodecContext& decoder, const AVPacket* packet, frame_queue* pictures);
    int hand_over(AVFrame& frame, frame_queue& pictures);
    // Tells a jump of the video's timestamps from `end_pts_` to `pts`, as it is met.
    void note_gap(const AVStream& stream, std::int64_t pts);
    static constexpr double noted_gap_seconds = 5;
    int audio_frame(AVFrame& frame);
    bool report();
    bool report_due() const;
    int cores() const;
    // The filters' and the encoder's slice threads: the cores are split between the two threads' sides.
    int picture_threads() const { return std::max(1, cores() / 2); }
    // The picture thread's side.
    int encode_pictures(frame_queue& pictures);
    int video_frame(AVFrame& frame);
    int pull_pictures();
    void picture_failed(convert_failure failure, std::string text);
    convert_result assemble();

    // These four are references, so the arguments must outlive the object; convert() ensures that
    // by creating and running it in one expression.
    const std::string& input_path_;
    const std::string& output_;
    const convert_settings& settings_;
    const convert_observer& observer_;

    input_handle input_;
    int video_index_ = -1;
    int audio_index_ = -1;
    codec_handle video_decoder_;
    codec_handle audio_decoder_;
    subtitle_input subtitles_;
    AVRational rate_{24, 1};
    std::int64_t origin_ = 0; // the video's start, in its time base
    // Where its last picture's display ends; written by the decoding thread, read by the picture
    // thread once the queue has finished.
    std::int64_t end_pts_ = AV_NOPTS_VALUE;
    picture_source source_; // likewise, from the first picture
    bool picture_seen_ = false;
    // An estimate from the input's stated duration, 0 when unknown. It serves the progress reports
    // and a thumbnail time given in percent; it does not limit how many pictures are encoded.
    std::int64_t expected_ = 0;
    // Counts output pictures from 0, after the change of frame rate.
    std::int64_t thumbnail_number_ = 0;
    picture_graph graph_;
    temporary_stream video_file_;
    temporary_stream audio_file_;
    video_encoder video_;
    audio_encoder audio_;
    frame_handle picture_;
    frame_handle thumbnail_;
    // Written by the decoding thread alone and read after it has been joined, so it needs no lock.
    // The same goes for failure_ and failure_text_.
    std::int64_t skipped_ = 0;
    // Touched only on the thread that called run(); the two workers learn of a cancel through
    // stop_ and the stopped queue.
    bool cancelled_ = false;
    std::string failure_text_;
    convert_failure failure_ = convert_failure::none;
    // The picture thread's own failure, read once it has ended.
    std::string picture_failure_text_;
    std::string picture_failure_about_;
    convert_failure picture_failure_ = convert_failure::none;
    // Written by the picture thread and read by the reports, together with the count last
    // reported, to decide when the next report is due.
    std::atomic<std::int64_t> pictures_done_{0};
    std::atomic<std::int64_t> pictures_reported_{0};
    // Set on a cancel or a failure of the reporting thread: the other two stop at their next step, and
    // the input's reads stop at once.
    std::atomic<bool> stop_{false};
    std::mutex workers_mutex_;
    std::condition_variable workers_changed_;
    // Guarded by workers_mutex_. supervise() returns once it reaches 0.
    int workers_running_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // Written by prepare() and the decoding thread, read by the reports.
    std::mutex notes_mutex_;
    std::vector<std::string> notes_;
};

convert_result conversion::prepare()
{
    // The checks run from cheap to costly, and nothing is created on disk until the settings, the
    // input, the tracks and the decoders have all been accepted.
    if (auto error = settings_error(settings_); !error.empty()) {
        return failed(convert_failure::bad_settings, error);
    }
    // Told before "the output exists", which --force would answer: nothing makes the input an output.
    if (io::same_file(input_path_, output_)) {
        return failed(convert_failure::cannot_write, "the output is the input, which is never written");
    }
    std::error_code error;
    // symlink_status() does not follow a link, so a link whose target is gone still counts as an
    // existing output. write_dpg() can report an existing output as well, which covers a file that
    // appears during the conversion.
    if (!settings_.overwrite &&
        std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output_), error))) {
        return failed(convert_failure::output_exists, "the output exists");
    }
    auto opened = open_input(input_path_);
    if (!opened.context) {
        return failed(convert_failure::cannot_open, opened.error);
    }
    input_ = std::move(opened.context);
    auto& input = *input_;
    // Answers nonzero once stop_ is set, which FFmpeg takes as a request to give up. The callback
    // holds `this`, so the object must stay where it is while the input is open.
    input.interrupt_callback = {[](void* self) { return static_cast<conversion*>(self)->stop_.load() ? 1 : 0; }, this};
    video_index_ = best_video(input);
    if (video_index_ < 0) {
        return failed(convert_failure::no_video, std::string(streams::text::no_video_stream));
    }
    // A track that was asked for must exist. Without a request, the lack of any audio is no
    // failure: audio_index_ stays at -1 and the track is silent.
    if (settings_.audio_track) {
        audio_index_ = nth_stream(input, AVMEDIA_TYPE_AUDIO, *settings_.audio_track);
        if (audio_index_ < 0) {
            return failed(convert_failure::no_such_track,
                          "the input has no audio track " + std::to_string(*settings_.audio_track));
        }
    } else {
        // The video is passed as the related stream, so that audio of the same program is
        // preferred where a file holds several. The maximum turns FFmpeg's various error codes
        // into the plain -1.
        audio_index_ = std::max(-1, av_find_best_stream(&input, AVMEDIA_TYPE_AUDIO, -1, video_index_, nullptr, 0));
    }
    subtitles_ = subtitles_for(input_path_, input, settings_.subtitles);
    if (subtitles_.failure != convert_failure::none) {
        auto result = failed(subtitles_.failure, subtitles_.error);
        result.about = subtitles_.about;
        return result;
    }
    // Lets the demuxer drop the packets of unused streams early; read_and_decode() ignores any
    // that still arrive.
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const int index = static_cast<int>(i);
        input.streams[i]->discard = index == video_index_ || index == audio_index_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    const auto& video = *input.streams[video_index_];
    std::string why;
    video_decoder_ = open_decoder(video, decoder_threads(*video.codecpar, cores()), why);
    if (!video_decoder_) {
        return failed(convert_failure::unsupported, why);
    }
    if (audio_index_ >= 0) {
        // One thread is enough for sound, and it leaves the cores to the pictures.
        audio_decoder_ = open_decoder(*input.streams[audio_index_], 1, why);
        if (!audio_decoder_) {
            return failed(convert_failure::unsupported, why);
        }
    } else {
        // No lock is needed yet: the threads that share the notes are started later, in
        // decode_all().
        notes_.push_back("no audio stream: silent track");
    }

    const double fps = output_fps(settings_, stream_fps(video));
    rate_ = rate_fraction(fps);
    if (!has_code(rate_)) {
        notes_.push_back("the frame rate " + number_text(av_q2d(rate_)) +
                         " has no MPEG-1 code: the video stream names the nearest, the DPG header the exact rate");
    }
    // Many files do not start at 0. This start becomes time 0 of the output, and audio_frame()
    // subtracts it as well, so that sound and pictures stay together.
    origin_ = video.start_time != AV_NOPTS_VALUE ? video.start_time : 0;
    // For example, 10.01 s at 24000/1001 give 240 pictures.
    expected_ = static_cast<std::int64_t>(std::lround(duration_of(input, video) * av_q2d(rate_)));
    // With an unknown length the count is passed as 1 rather than 0, so that a percentage still
    // has a picture to refer to.
    thumbnail_number_ =
        streams::picture_number_at(settings_.thumbnail_at, std::max<std::int64_t>(expected_, 1), av_q2d(rate_));

    for (auto* file : {&video_file_, &audio_file_}) {
        const auto reason = file->create(output_, file == &video_file_ ? ".m1v" : ".mp2");
        if (!reason.empty()) {
            return failed(convert_failure::cannot_write,
                          "a temporary file beside the output could not be created: " + reason);
        }
    }
    if (auto problem = video_.open(settings_, rate_, video_file_, picture_threads()); !problem.empty()) {
        return failed(convert_failure::unsupported, problem);
    }
    // Without an audio stream the decoder is null, and the encoder is still opened, because the
    // DPG file gets a silent track.
    if (auto problem = audio_.open(settings_, audio_decoder_.get(), audio_file_); !problem.empty()) {
        return failed(convert_failure::unsupported, problem);
    }
    // Both frames are allocated once and reused for every picture; only their references to
    // picture data change.
    picture_.reset(av_frame_alloc());
    thumbnail_.reset(av_frame_alloc());
    if (!picture_ || !thumbnail_) {
        return failed(convert_failure::unsupported, "out of memory");
    }
    return {};
}

// Returns false when the conversion should stop. It is called from supervise() while the threads
// run and again from the DPG writer's observer, so a cancel works in both stages.
bool conversion::report()
{
    if (!observer_) {
        return true;
    }
    convert_progress progress;
    progress.frames_done = pictures_done_.load(std::memory_order_relaxed);
    pictures_reported_.store(progress.frames_done, std::memory_order_relaxed);
    progress.frames_expected = expected_;
    // The speed is an average since the object was made. With 480 pictures expected and 120 done
    // in 4 s, it is 30 per second and 12 s are left. The maximum keeps the time from going
    // negative when more pictures come than were expected.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    progress.fps = seconds > 0 ? progress.frames_done / seconds : 0;
    if (progress.fps > 0 && expected_ > 0) {
        progress.seconds_left = std::max<double>(0, expected_ - progress.frames_done) / progress.fps;
    }
    {
        // note_gap() may add a note from the decoding thread at the same moment. The lock ends
        // before the observer is called, so a slow observer does not hold that thread up.
        std::lock_guard lock(notes_mutex_);
        progress.notes = notes_;
    }
    // Once set it stays set: an observer that later answers true does not undo a cancel.
    if (!observer_(progress)) {
        cancelled_ = true;
    }
    return !cancelled_;
}

int conversion::cores() const
{
    // hardware_concurrency() may return 0 when the number is unknown, hence the minimum of 1.
    return settings_.threads > 0 ? settings_.threads
                                 : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool conversion::report_due() const
{
    // After a report at 40 pictures the next is due at 48. Relaxed order is enough, since the
    // counters announce no other data.
    return pictures_done_.load(std::memory_order_relaxed) >= pictures_reported_.load(std::memory_order_relaxed) + 8;
}

void conversion::picture_failed(convert_failure failure, std::string text)
{
    picture_failure_ = failure;
    picture_failure_text_ = std::move(text);
}

// Takes whatever the graph has ready. One picture pushed can give none, one or many, because the
// graph also changes the frame rate, so this loops until the graph wants more input or has ended;
// both count as success.
int conversion::pull_pictures()
{
    for (;;) {
        int code = graph_.pull(picture_.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return 0;
        }
        if (code < 0) {
            return code;
        }
        // The count is still that of the pictures sent before, so it is this picture's number from
        // 0. With a thumbnail number of 2, pictures 0, 1 and 2 are held in turn and picture 3
        // leaves the last in place. This has to come before the encoding, after which the count
        // has moved on and the picture is released.
        if (video_.pictures_sent() <= thumbnail_number_) {
            // Held until the chosen picture has passed; a shorter video keeps its last.
            av_frame_unref(thumbnail_.get());
            av_frame_ref(thumbnail_.get(), picture_.get());
        }
        code = video_.encode(picture_.get());
        av_frame_unref(picture_.get());
        if (code < 0) {
            picture_failed(convert_failure::unsupported, "the MPEG-1 video encoder failed: " + error_text(code));
            return code;
        }
        // No text is set for a failed write, because decode_all() asks the encoders about that
        // before it looks at any other failure.
        if (video_.write_failed()) {
            return AVERROR(EIO);
        }
        pictures_done_.store(video_.pictures(), std::memory_order_relaxed);
        if (report_due()) {
            workers_changed_.notify_all();
        }
        // Tested for each output picture, not each input picture, so that a cancel also takes
        // effect in the middle of a long gap being filled.
        if (stop_) {
            return AVERROR_EXIT;
        }
    }
}

int conversion::video_frame(AVFrame& frame)
{
    // The graph has to wait for the first picture, whose size and format it needs. hand_over()
    // fills source_ before it pushes that picture into the queue, so source_ is complete here.
    if (!graph_.built()) {
        auto problem = graph_.build(source_, &rate_, origin_ * av_q2d(source_.time_base), subtitles_.file,
                                    subtitles_.track, picture_threads());
        if (!problem.empty()) {
            picture_failed(convert_failure::unsupported, problem);
            // Tells the caller to name the subtitle file in the error rather than the input.
            if (graph_.subtitles_failed()) {
                picture_failure_about_ = subtitles_.file;
            }
            return AVERROR(EINVAL);
        }
    }
    if (const int code = graph_.push(&frame); code < 0) {
        picture_failed(convert_failure::unsupported, "the picture filters failed: " + error_text(code));
        return code;
    }
    return pull_pictures();
}

// Runs on the picture thread until the queue ends; stops the queue when it fails, so that the
// decoding thread stops too.
int conversion::encode_pictures(frame_queue& pictures)
{
    frame_handle frame(av_frame_alloc());
    int code = frame ? 0 : AVERROR(ENOMEM);
    // pop() fails both when the queue has finished and when it was stopped; stopped() tells the
    // two apart below.
    while (code >= 0 && pictures.pop(*frame)) {
        code = video_frame(*frame);
        av_frame_unref(frame.get());
    }
    // The graph and the encoder are flushed only when the input came to its proper end. After a
    // cancel or a failure the remaining pictures would be thrown away anyway.
    if (code >= 0 && !pictures.stopped()) {
        if (graph_.built()) {
            // Closing at a known end time gives the last picture its full duration. Without
            // timestamps there is no such time, and the graph is merely told that the input has
            // ended. If no picture came, the graph was not built and there is nothing to close.
            code = end_pts_ != AV_NOPTS_VALUE ? graph_.close(end_pts_) : graph_.push(nullptr);
            if (code >= 0) {
                code = pull_pictures();
            }
        }
        if (code >= 0) {
            code = video_.encode(nullptr);
            // The encoder's last pictures come out only as it is flushed.
            pictures_done_.store(video_.pictures(), std::memory_order_relaxed);
        }
    }
    if (code < 0) {
        pictures.stop();
    }
    return code;
}

int conversion::hand_over(AVFrame& frame, frame_queue& pictures)
{
    const auto& stream = *input_->streams[video_index_];
    if (!picture_seen_) {
        // Cleared for good at the first picture, so source_ is not written again while the picture
        // thread may be reading it.
        picture_seen_ = true;
        // The graph is built from the first picture, on the picture thread, which leaves the input alone.
        source_ = source_of(stream, frame);
    }
    // Some containers give no presentation time; the best-effort value is FFmpeg's estimate from
    // the packet times and the order of the pictures.
    frame.pts = frame.best_effort_timestamp;
    if (frame.pts != AV_NOPTS_VALUE) {
        // The last picture is shown for its duration, so the frame-rate filter gives it its share.
        std::int64_t duration = frame.pkt_duration;
        // Without a duration, one picture at the average rate is assumed: at 25 per second with a
        // time base of 1/90000 that is 3600 ticks.
        if (duration <= 0 && stream.avg_frame_rate.num > 0) {
            duration = av_rescale_q(1, av_inv_q(stream.avg_frame_rate), stream.time_base);
        }
        if (end_pts_ != AV_NOPTS_VALUE && frame.pts > end_pts_) {
            note_gap(stream, frame.pts);
        }
        // The maximum keeps the end from moving back when timestamps do. It works for the first
        // picture too, since AV_NOPTS_VALUE is the smallest 64-bit number.
        end_pts_ = std::max(end_pts_, frame.pts + std::max<std::int64_t>(duration, 0));
    }
    // A push is refused once the queue has been stopped. The exit code then ends the reading
    // without a message of its own.
    return pictures.push(frame) ? 0 : AVERROR_EXIT;
}

void conversion::note_gap(const AVStream& stream, std::int64_t pts)
{
    // The picture before a gap is held over it rather than the gap closed: the sound and the subtitles
    // keep their times, and the file lasts as long as the source says. Only a gap that a viewer would
    // notice is told.
    const double gap = static_cast<double>(pts - end_pts_) * av_q2d(stream.time_base);
    // Measured from where the last picture's display ends. Pictures that end at 10 s and go on at
    // 18.5 s leave a gap of 8.5 s and are noted; a gap of 3 s is not.
    if (gap <= noted_gap_seconds) {
        return;
    }
    const double at = static_cast<double>(end_pts_ - origin_) * av_q2d(stream.time_base);
    const auto rounded = [](double seconds) { return number_text(std::round(seconds * 100) / 100); };
    std::lock_guard lock(notes_mutex_);
    notes_.push_back("its pictures stop at " + rounded(at) + " s and go on at " + rounded(at + gap) +
                     " s: the last picture before the gap is held for its " + rounded(gap) + " s");
}

int conversion::audio_frame(AVFrame& frame)
{
    const auto& stream = *input_->streams[audio_index_];
    const auto& video = *input_->streams[video_index_];
    std::int64_t position = AV_NOPTS_VALUE;
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        const AVRational samples{1, audio_encoder::sample_rate};
        // The position counts output samples from the video's start, whatever the two time bases.
        // Sound at 1.5 s with a video that starts at 1 s lands at half of sample_rate, and sound
        // from before the video gets a negative position. A frame without a timestamp passes
        // AV_NOPTS_VALUE on.
        position = av_rescale_q(frame.best_effort_timestamp, stream.time_base, samples) -
                   av_rescale_q(origin_, video.time_base, samples);
    }
    const int code = audio_.push(frame, position);
    if (code < 0) {
        failure_ = convert_failure::unsupported;
        failure_text_ = "the audio could not be encoded: " + error_text(code);
    }
    // A failed write comes before the encoder's own code, so that reading stops even if the
    // encoder reported success.
    return audio_.write_failed() ? AVERROR(EIO) : code;
}

// Sends a packet (null: the end) to a decoder and takes every frame it gives: the video's to the
// picture thread through `pictures`, the audio's (no queue) to its encoder here. A packet or picture
// the decoder finds corrupt is skipped and counted.
int conversion::send(AVCodecContext& decoder, const AVPacket* packet, frame_queue* pictures)
{
    int code = avcodec_send_packet(&decoder, packet);
    if (decode_error(code)) {
        ++skipped_;
        return 0;
    }
    if (code < 0 && code != AVERROR_EOF) {
        return 0;
    }
    frame_handle frame(av_frame_alloc());
    // Runs until the decoder asks for more or has ended. FFmpeg refuses a new packet while
    // finished frames wait, so leaving any behind could lose the next packet.
    for (;;) {
        code = avcodec_receive_frame(&decoder, frame.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return 0;
        }
        if (decode_error(code)) {
            ++skipped_;
            continue;
        }
        if (code < 0) {
            return code;
        }
        if (corrupt(*frame)) {
            ++skipped_;
            av_frame_unref(frame.get());
            continue;
        }
        code = pictures != nullptr ? hand_over(*frame, *pictures) : audio_frame(*frame);
        // Clears the frame for the next round; this does no harm if its contents have already been
        // moved away.
        av_frame_unref(frame.get());
        if (code < 0) {
            return code;
        }
    }
}

convert_result conversion::decode_all()
{
    // Decoding and the pictures each have a thread; this one only reports and answers a cancel, so
    // that neither a long gap the frame-rate filter fills nor a slow read keeps the user waiting.
    frame_queue pictures;
    int picture_code = 0;
    int code = 0;
    // What any side throws (out of memory, at worst) stops the others and reaches the caller, as it
    // would from one thread, rather than ending the program.
    std::exception_ptr picture_exception;
    std::exception_ptr decode_exception;
    // Runs last on each thread, after its result or exception is stored. The count changes under
    // the mutex, so supervise() cannot test it and then miss the wake-up.
    const auto ended = [this] {
        std::lock_guard lock(workers_mutex_);
        --workers_running_;
        workers_changed_.notify_all();
    };
    // Set before either thread starts, since a thread could otherwise end and count down first.
    workers_running_ = 2;
    std::thread picture_thread([&] {
        try {
            picture_code = encode_pictures(pictures);
        } catch (...) {
            picture_exception = std::current_exception();
            pictures.stop();
        }
        ended();
    });
    std::thread decode_thread([&] {
        try {
            code = read_and_decode(pictures);
            // finish() lets the picture thread work off what is still queued, while stop() makes
            // it give up at once.
            if (code >= 0 || code == AVERROR_EOF) {
                pictures.finish();
            } else {
                pictures.stop();
            }
        } catch (...) {
            decode_exception = std::current_exception();
            pictures.stop();
        }
        ended();
    });
    std::exception_ptr observer_exception;
    try {
        supervise(pictures);
    } catch (...) {
        // The exception is held back until both threads are joined, because destroying a
        // std::thread that is still running ends the program. Stopping the workers first keeps the
        // joins from lasting as long as the rest of the video.
        observer_exception = std::current_exception();
        stop_ = true;
        pictures.stop();
    }
    decode_thread.join();
    picture_thread.join();
    for (const auto& thrown : {observer_exception, decode_exception, picture_exception}) {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    }

    // The order matters, because one cause leaves traces in several places. A cancel comes first,
    // as it makes the workers end with exit codes that would read as failures. Failed writes are
    // next, having no text of their own. The picture thread's failure precedes the decoding
    // thread's, which often stopped only because the queue did.
    if (cancelled_) {
        return failed(convert_failure::cancelled, {});
    }
    if (video_.write_failed() || audio_.write_failed()) {
        return failed(convert_failure::cannot_write, "a temporary stream file beside the output could not be written "
                                                     "(is the disk full?)");
    }
    if (picture_failure_ != convert_failure::none) {
        auto result = failed(picture_failure_, picture_failure_text_);
        result.about = picture_failure_about_;
        return result;
    }
    if (failure_ != convert_failure::none) {
        return failed(failure_, failure_text_);
    }
    // When the picture thread failed without a text, its code is the cause, and the decoding
    // thread's is at most the exit code that followed from it.
    if (picture_code < 0) {
        code = picture_code;
    }
    if (code < 0 && code != AVERROR_EOF) {
        return failed(convert_failure::unsupported, "the conversion failed: " + error_text(code));
    }
    if (video_.pictures() == 0) {
        return failed(convert_failure::no_pictures, "no picture of the video could be decoded");
    }
    if (video_.missing_sequence_header()) {
        return failed(convert_failure::unsupported, "the MPEG-1 encoder wrote an I picture without a sequence header");
    }
    return {};
}

void conversion::supervise(frame_queue& pictures)
{
    std::unique_lock lock(workers_mutex_);
    while (workers_running_ > 0) {
        // Wakes early for a due report or the end of the threads, and otherwise after a tenth of a
        // second, so progress is told even when no picture is finished. After a cancel a due
        // report no longer counts, or this loop would spin without waiting until the threads end.
        workers_changed_.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return workers_running_ == 0 || (!cancelled_ && report_due()); });
        // After a cancel nothing more is reported, but the loop still waits for both threads.
        if (workers_running_ == 0 || cancelled_) {
            continue;
        }
        // The observer may take its time, and a thread that ends meanwhile needs this mutex.
        lock.unlock();
        if (!report()) {
            stop_ = true;
            pictures.stop();
        }
        lock.lock();
    }
}

int conversion::read_and_decode(frame_queue& pictures)
{
    packet_handle packet(av_packet_alloc());
    int code = packet ? 0 : AVERROR(ENOMEM);
    while (code >= 0) {
        code = av_read_frame(input_.get(), packet.get());
        if (code < 0) {
            if (code != AVERROR_EOF && !decode_error(code)) {
                failure_ = convert_failure::cannot_open;
                failure_text_ = "the input could not be read to its end (" + error_text(code) + ")";
            }
            break;
        }
        if (packet->stream_index == video_index_) {
            code = send(*video_decoder_, packet.get(), &pictures);
        } else if (packet->stream_index == audio_index_) {
            code = send(*audio_decoder_, packet.get(), nullptr);
        }
        av_packet_unref(packet.get());
        // Tested after each packet, so a cancel is noticed even in stretches that hold only sound.
        if (code >= 0 && stop_) {
            code = AVERROR_EXIT;
        }
    }
    if (code >= 0 || code == AVERROR_EOF) {
        // A null packet makes the decoder give up the frames it still holds, for reordering or in
        // its frame threads; without it the video's last pictures would be lost.
        code = send(*video_decoder_, nullptr, &pictures);
        if (code >= 0 && audio_decoder_) {
            code = send(*audio_decoder_, nullptr, nullptr);
        }
    }
    return code;
}

convert_result conversion::assemble()
{
    // The length of the sound follows from the pictures encoded, not from the source's audio: 240
    // pictures at 24 per second make 10 s, or ten times sample_rate.
    const auto samples = av_rescale_q(video_.pictures(), av_inv_q(rate_), {1, audio_encoder::sample_rate});
    if (const int code = audio_.finish(samples); code < 0) {
        return failed(convert_failure::unsupported, "the audio could not be encoded: " + error_text(code));
    }
    // Both files are closed before their paths and sizes go to the writer, so that whatever was
    // still buffered is on disk and a late write error shows here.
    if (audio_.write_failed() || !audio_file_.close() || !video_file_.close()) {
        return failed(convert_failure::cannot_write, "a temporary stream file beside the output could not be written "
                                                     "(is the disk full?)");
    }
    const auto thumbnail_rgb = rgb_of(*thumbnail_);
    // The fixed-size span made below requires exactly this many bytes, so any other size has to be
    // turned away first.
    if (thumbnail_rgb.size() != dpg::thumbnail_rgb_size) {
        return failed(convert_failure::unsupported, "the thumbnail's picture could not be made");
    }
    dpg::dpg_parts parts;
    parts.version = settings_.dpg_version;
    parts.frames_total = video_.pictures();
    parts.fps = dpg::fps_field(av_q2d(rate_)).value_or(0);
    parts.audio = {audio_file_.path(), {0, audio_.size()}, std::nullopt};
    parts.video = {video_file_.path(), {0, video_file_.size()}, std::nullopt};
    parts.gop_list = video_.gop_list();
    parts.thumbnail = dpg::pack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(thumbnail_rgb));

    dpg::write_options options;
    options.overwrite = settings_.overwrite;
    if (observer_) {
        // The writer's byte counts are ignored: the observer is told about pictures again, and its
        // answer can still cancel the writing.
        options.observer = [this](std::int64_t, std::int64_t) { return report(); };
    }
    if (const auto error = dpg::write_dpg(parts, output_, options)) {
        switch (error->kind) {
        case dpg::write_failure::cancelled: return failed(convert_failure::cancelled, {});
        case dpg::write_failure::output_exists: return failed(convert_failure::output_exists, "the output exists");
        case dpg::write_failure::too_large:
            return failed(convert_failure::cannot_write, "the streams are too large for a DPG file");
        default: {
            auto line = dpg::write_error_line(*error);
            // write_error_line names the file and what was kept; here only the reason is wanted.
            if (const auto colon = line.find(": "); colon != std::string::npos) {
                line = line.substr(colon + 2);
            }
            if (const auto semicolon = line.rfind("; "); semicolon != std::string::npos) {
                line = line.substr(0, semicolon);
            }
            return failed(convert_failure::cannot_write, line);
        }
        }
    }
    convert_result result;
    result.frames = video_.pictures();
    result.fps = av_q2d(rate_);
    result.skipped_frames = skipped_;
    // Both threads have been joined, so the notes are read without the lock.
    result.notes = notes_;
    if (skipped_ > 0) {
        result.notes.push_back(std::to_string(skipped_) + " corrupt frames skipped");
    }
    std::error_code size_error;
    const auto size = std::filesystem::file_size(io::to_fs_path(output_), size_error);
    // The file is already written by now, so a size that cannot be read gives 0 rather than a
    // failure.
    result.bytes = size_error ? 0 : static_cast<std::int64_t>(size);
    return result;
}

convert_result conversion::run()
{
    if (auto result = prepare(); !result.ok()) {
        return result;
    }
    if (auto result = decode_all(); !result.ok()) {
        return result;
    }
    return assemble();
}

} // namespace

convert_result convert(const std::string& input, const std::string& output, const convert_settings& settings,
                       const convert_observer& observer)
{
    // The object lives until the end of this expression, so its references to the arguments stay
    // valid throughout. An exception from one of its threads or from the observer reaches the
    // caller from here.
    return conversion(input, output, settings, observer).run();
}

media_info probe(const std::string& path)
{
    media_info info;
    auto opened = open_input(path);
    if (!opened.context) {
        info.error = opened.error;
        return info;
    }
    const auto& input = *opened.context;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(io::to_fs_path(path), size_error);
    info.size = size_error ? 0 : static_cast<std::int64_t>(size);
    // One counter for each kind of track, indexed by the enumeration's value. The resulting
    // positions are the numbers that the audio and subtitle settings take.
    int positions[3] = {0, 0, 0};
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const auto& stream = *input.streams[i];
        const auto& p = *stream.codecpar;
        track_info track;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO && is_picture_stream(stream)) {
            track.type = track_info::kind::video;
            track.width = p.width;
            track.height = p.height;
            track.fps = stream_fps(stream);
        } else if (p.codec_type == AVMEDIA_TYPE_AUDIO) {
            track.type = track_info::kind::audio;
            track.sample_rate = p.sample_rate;
            track.channels = p.ch_layout.nb_channels;
        } else if (p.codec_type == AVMEDIA_TYPE_SUBTITLE) {
            track.type = track_info::kind::subtitle;
            track.text = is_text_subtitle(stream);
        } else {
            // Cover art, attachments and data streams are left out, but they still count in
            // stream_index, which is the container's own number.
            continue;
        }
        track.position = positions[static_cast<int>(track.type)]++;
        track.stream_index = static_cast<int>(i);
        track.codec = avcodec_get_name(p.codec_id);
        track.language = tag(stream, "language");
        track.title = tag(stream, "title");
        track.is_default = (stream.disposition & AV_DISPOSITION_DEFAULT) != 0;
        info.tracks.push_back(std::move(track));
    }
    const int video = best_video(*opened.context);
    if (video >= 0) {
        const auto& stream = *input.streams[video];
        info.width = stream.codecpar->width;
        info.height = stream.codecpar->height;
        info.rotation = rotation_of(stream);
        info.fps = stream_fps(stream);
        info.duration = duration_of(input, stream);
        // Counted at the rate a conversion with default settings would use, so a source faster
        // than default_fps shows fewer pictures here than it holds.
        info.frames = static_cast<std::int64_t>(std::lround(info.duration * output_fps({}, info.fps)));
    } else if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        info.duration = static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    return info;
}

streams::picture_result thumbnail_picture(const std::string& path, double seconds, const convert_settings& settings)
{
    auto opened = open_input(path);
    if (!opened.context) {
        return {std::nullopt, opened.error};
    }
    auto& input = *opened.context;
    const int video = best_video(input);
    if (video < 0) {
        return {std::nullopt, std::string(streams::text::no_video_stream)};
    }
    const auto subtitles = subtitles_for(path, input, settings.subtitles);
    if (subtitles.failure != convert_failure::none) {
        // Only an error about a separate subtitle file carries a path; the others concern the
        // input, which the caller already knows.
        return {std::nullopt, subtitles.about.empty() ? subtitles.error : subtitles.about + ": " + subtitles.error};
    }
    auto& stream = *input.streams[video];
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        input.streams[i]->discard = static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    std::string why;
    auto decoder = open_decoder(stream, settings.threads, why);
    if (!decoder) {
        return {std::nullopt, why};
    }
    // The picture the conversion would take: its output picture at `seconds`, and in it the source
    // picture that the frame-rate filter shows there, the last whose time, rounded to the output's
    // rate, does not pass it.
    const AVRational rate = rate_fraction(output_fps(settings, stream_fps(stream)));
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    // The number of the output picture on screen at that time, from 0: 1.99 s at 24 per second is
    // 47.76, so picture 47. Negative times count as 0.
    const auto wanted = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) * av_q2d(rate)));
    const auto tick = [&](std::int64_t timestamp) {
        // At 24 per second, source pictures at 0.067 s and 0.1 s come to 1.6 and 2.4 and both
        // round to 2, so the later one is shown as picture 2. One at 0.133 s comes to 3.2, rounds
        // to 3 and is already past it.
        return av_rescale_q_rnd(timestamp - start, stream.time_base, av_inv_q(rate), AV_ROUND_NEAR_INF);
    };
    // Seeks to a keyframe at or before the wanted time, since the pictures after it cannot be
    // decoded without it. The loop below then decodes forward to the right one.
    av_seek_frame(&input, video, start + av_rescale_q(wanted, av_inv_q(rate), stream.time_base), AVSEEK_FLAG_BACKWARD);

    packet_handle packet(av_packet_alloc());
    frame_handle frame(av_frame_alloc());
    frame_handle chosen(av_frame_alloc());
    bool have = false;
    bool ended = false;
    while (!ended) {
        const int read = av_read_frame(&input, packet.get());
        if (read >= 0 && packet->stream_index != video) {
            av_packet_unref(packet.get());
            continue;
        }
        // At the end of the file a null packet is sent, so that the pictures still held in the
        // decoder come out and are considered too.
        avcodec_send_packet(decoder.get(), read >= 0 ? packet.get() : nullptr);
        av_packet_unref(packet.get());
        ended = read < 0;
        bool passed = false;
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const auto timestamp = frame->best_effort_timestamp;
            // A picture without a timestamp cannot be placed, so it counts as not yet past and may
            // be chosen.
            const bool beyond = timestamp != AV_NOPTS_VALUE && tick(timestamp) > wanted;
            // Past the picture, the one before is shown there, unless the seek landed beyond it.
            if (beyond && have) {
                passed = true;
                av_frame_unref(frame.get());
                break;
            }
            // Moving a frame overwrites the target without releasing it, so the earlier choice
            // must be let go first or it would leak.
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            if (beyond) {
                passed = true;
                break;
            }
        }
        if (passed) {
            break;
        }
    }
    // When the file ends before the wanted time, the last decoded picture is the one kept, as in a
    // conversion.
    if (!have) {
        return {std::nullopt, "no picture could be decoded"};
    }
    picture_graph graph;
    // No output rate is passed, because the right picture has already been picked above and the
    // graph only has to scale it and draw the subtitles.
    if (auto problem =
            graph.build(source_of(stream, *chosen), nullptr, 0, subtitles.file, subtitles.track, settings.threads);
        !problem.empty()) {
        return {std::nullopt, graph.subtitles_failed() ? subtitles.file + ": " + problem : problem};
    }
    chosen->pts = chosen->best_effort_timestamp;
    frame_handle shown(av_frame_alloc());
    // The null push ends the graph's input, so that a filter holding the single picture back while
    // waiting for another lets it go before the pull.
    if (graph.push(chosen.get()) < 0 || graph.push(nullptr) < 0 || graph.pull(shown.get()) < 0) {
        return {std::nullopt, "the picture filters failed"};
    }
    streams::rgb_picture picture{shown->width, shown->height, rgb_of(*shown)};
    if (picture.pixels.empty()) {
        return {std::nullopt, "the picture could not be turned into RGB"};
    }
    return {std::move(picture), {}};
}

} // namespace media
