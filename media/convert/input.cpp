/*
 * Opens media files through FFmpeg and works out what a conversion or a probe needs to know of
 * their streams. open_input() gives the context that the other functions read, and they keep no
 * state between calls. Streams are found by their place among those of their kind, and cover art
 * is not counted as video. probe() goes through the same helpers to describe a whole file, so its
 * track positions are the numbers that nth_stream() takes.
 */
#include "input.h"

#include "failures.h"
#include "settings.h"

#include "streams/messages.h"

#include "dpg/dpg_file.h"
#include "io/file_io.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace media {
namespace convert_stages {
namespace {

bool is_picture_stream(const AVStream& stream)
{
    // Cover art is stored as a video stream too, marked by its disposition.
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool is_text_subtitle(const AVStream& stream)
{
    // The descriptor is known for a codec even where FFmpeg was built without a decoder for it.
    const auto* descriptor = avcodec_descriptor_get(stream.codecpar->codec_id);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

std::string tag(const AVStream& stream, const char* key)
{
    const auto* entry = av_dict_get(stream.metadata, key, nullptr, 0);
    return entry == nullptr ? std::string{} : std::string(entry->value);
}

bool is_interlaced(const AVCodecParameters& parameters)
{
    return parameters.field_order == AV_FIELD_TT || parameters.field_order == AV_FIELD_BB ||
           parameters.field_order == AV_FIELD_TB || parameters.field_order == AV_FIELD_BT;
}

} // namespace

double stream_fps(const AVStream& stream)
{
    // The average rate goes first and r_frame_rate stands in for it. An unknown rate has a zero in
    // it, which the test keeps away from the division.
    for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) {
            return av_q2d(rate);
        }
    }
    return 0;
}

int nth_stream(const AVFormatContext& input, AVMediaType type, int n)
{
    int seen = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const auto& stream = *input.streams[i];
        if (stream.codecpar->codec_type == type && (type != AVMEDIA_TYPE_VIDEO || is_picture_stream(stream))) {
            // Counts matching streams only, from 0: in a file with video, audio, audio, the audio
            // stream n = 1 is index 2. A negative n matches nothing and gives -1.
            if (seen++ == n) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

int rotation_of(const AVStream& stream)
{
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) {
        return 0;
    }
    // The matrix turns counter-clockwise; players turn the picture back the other way.
    const double degrees = -av_display_rotation_get(matrix);
    // A matrix that cannot be inverted gives NaN, which lround() has no answer for.
    if (std::isnan(degrees)) {
        return 0;
    }
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder. A matrix reported as 90 gives -90 degrees, quarter -1, then 3, and the result is
    // 270.
    return ((quarter % 4) + 4) % 4 * 90;
}

opened_input open_input(const std::string& path)
{
    std::error_code missing;
    // The error_code form does not throw; a path that cannot be examined is reported as missing as
    // well.
    if (!std::filesystem::exists(io::to_fs_path(path), missing)) {
        return {nullptr, outcomes::failure(outcomes::kind::cannot_open, path,
                                           std::make_error_code(std::errc::no_such_file_or_directory))};
    }
    // FFmpeg would read a DPG file's video and take it for a file without sound.
    if (const auto dpg_file = dpg::open_dpg(path);
        dpg_file.file || dpg_file.failure->kind == outcomes::kind::short_header) {
        // A DPG file whose header is cut short is refused here too, with the same kind of failure.
        return {nullptr, outcomes::failure(outcomes::kind::already_dpg, path)};
    }
    AVFormatContext* context = nullptr;
    int code = avformat_open_input(&context, file_url(path).c_str(), nullptr, nullptr);
    if (code < 0) {
        return {nullptr, failure_of(outcomes::kind::media_unreadable,
                                    "FFmpeg cannot read it as video (" + error_text(code) + ")", path)};
    }
    // Owned from here, so that the return below closes the input. Before this there is nothing to
    // free, as avformat_open_input() frees its context when it fails.
    input_handle handle(context);
    code = avformat_find_stream_info(context, nullptr);
    if (code < 0) {
        return {nullptr, failure_of(outcomes::kind::media_unreadable,
                                    "FFmpeg cannot read its streams (" + error_text(code) + ")", path)};
    }
    return {std::move(handle), {}};
}

int best_video(AVFormatContext& input)
{
    const int best = av_find_best_stream(&input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // FFmpeg's choice is kept unless it is an attached picture; then the first real video stream
    // is taken, or -1 when there is none.
    if (best >= 0 && is_picture_stream(*input.streams[best])) {
        return best;
    }
    return nth_stream(input, AVMEDIA_TYPE_VIDEO, 0);
}

double duration_of(const AVFormatContext& input, const AVStream& video)
{
    if (video.duration != AV_NOPTS_VALUE && video.duration > 0) {
        // A stream's duration counts in its own time base, the container's in AV_TIME_BASE units,
        // which are microseconds.
        return video.duration * av_q2d(video.time_base);
    }
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        return static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    return 0;
}

std::int64_t audio_position(const AVFrame& frame, const AVStream& audio, const AVStream& video, std::int64_t origin)
{
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    const AVRational samples{1, audio_sample_rate};
    // Each time is converted from its own time base before the subtraction. A frame at 48000 in
    // 1/48000 s is sample 32000; an origin of 45000 in 1/90000 s is sample 16000; the position is
    // 16000. Sound from before the origin gets a negative position.
    return av_rescale_q(frame.best_effort_timestamp, audio.time_base, samples) -
           av_rescale_q(origin, video.time_base, samples);
}

decoder_shortcuts shortcuts_for(const AVStream& video, int shown_width, int shown_height)
{
    const auto& p = *video.codecpar;
    // The stream's size is the one before turning, while the shown size is the one after it, so a
    // quarter turn swaps width and height before they are compared.
    const bool turned = rotation_of(video) == 90 || rotation_of(video) == 270;
    const int width = turned ? p.height : p.width;
    const int height = turned ? p.width : p.height;
    decoder_shortcuts shortcuts;
    if (width < 2 * shown_width || height < 2 * shown_height) {
        return shortcuts;
    }
    shortcuts.skip_loop_filter = true;
    const auto* codec = avcodec_find_decoder(p.codec_id);
    const int most = codec != nullptr ? codec->max_lowres : 0;
    // Each step of lowres halves both sides, and the test looks one step ahead. For 1920x1080
    // shown at 256x144, 960x540 is still at least 512x288, but 480 is below 512, so lowres ends at
    // 1. A decoder whose max_lowres is 0 never enters the loop.
    while (shortcuts.lowres < most && (width >> (shortcuts.lowres + 1)) >= 2 * shown_width &&
           (height >> (shortcuts.lowres + 1)) >= 2 * shown_height) {
        ++shortcuts.lowres;
    }
    return shortcuts;
}

codec_handle open_decoder(const AVStream& stream, int threads, std::string& error, const decoder_shortcuts& shortcuts)
{
    const auto* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        error = std::string("FFmpeg has no decoder for its ") + av_get_media_type_string(stream.codecpar->codec_type) +
                " (" + avcodec_get_name(stream.codecpar->codec_id) + ")";
        return nullptr;
    }
    codec_handle decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) {
        error = "out of memory";
        return nullptr;
    }
    // The settings from here on have to be in place before avcodec_open2(), which sets up the
    // decoder's threads and picture size from them.
    decoder->thread_count = threads;
    decoder->pkt_timebase = stream.time_base;
    if (shortcuts.skip_loop_filter) {
        decoder->skip_loop_filter = AVDISCARD_BIDIR;
    }
    decoder->lowres = shortcuts.lowres;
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
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(video.format), video.width, video.height, 1);
    // An unknown pixel format gives a negative size; three bytes a pixel stand in for it. The
    // width is widened first so that the product cannot overflow an int.
    const std::int64_t picture = bytes > 0 ? bytes : std::int64_t{video.width} * video.height * 3;
    // An 8K picture in 4:2:0 with 8 bits takes 49766400 bytes, so the budget holds 5 and eight
    // cores get 5 threads. At 1080p it would hold 86, and the clamp gives 9. The inner maximum
    // avoids a division by zero for a stream without a size.
    return static_cast<int>(std::clamp<std::int64_t>(budget / std::max<std::int64_t>(picture, 1), 1, cores + 1));
}

video_facts facts_of(const AVStream& stream)
{
    video_facts facts;
    facts.time_base = stream.time_base;
    facts.sample_aspect_ratio = stream.codecpar->sample_aspect_ratio;
    facts.rotation = rotation_of(stream);
    facts.interlaced = is_interlaced(*stream.codecpar);
    return facts;
}

subtitle_input subtitles_for(const std::string& input_path, const AVFormatContext& input, const subtitle_choice& choice)
{
    // Stays without a file and without a failure when the choice is neither a file nor a track: no
    // subtitles are wanted. On an error the failure is set and the file stays empty.
    subtitle_input chosen;
    if (choice.from == subtitle_choice::source::file) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(io::to_fs_path(choice.path), error)) {
            chosen.failure = outcomes::failure(outcomes::kind::cannot_open, choice.path,
                                               std::make_error_code(std::errc::no_such_file_or_directory));
            return chosen;
        }
        chosen.file = choice.path;
    } else if (choice.from == subtitle_choice::source::track) {
        // The choice counts among the subtitle streams, so it has to be turned into a stream index
        // before the codec can be looked at.
        const int index = nth_stream(input, AVMEDIA_TYPE_SUBTITLE, choice.track);
        if (index < 0) {
            chosen.failure =
                failure_of(outcomes::kind::track_missing, "has no subtitle track " + std::to_string(choice.track));
            return chosen;
        }
        if (!is_text_subtitle(*input.streams[index])) {
            chosen.failure = failure_of(outcomes::kind::track_missing,
                                        "has its subtitle track " + std::to_string(choice.track) +
                                            " made of pictures, which cannot be burned in; only text subtitles can");
            return chosen;
        }
        // The file is the input itself, and the track keeps its number among the subtitle streams,
        // not the stream index found above.
        chosen.file = input_path;
        chosen.track = choice.track;
    }
    return chosen;
}

} // namespace convert_stages

using namespace convert_stages;

media_info probe(const std::string& path)
{
    media_info info;
    auto opened = open_input(path);
    if (!opened.context) {
        info.failure = std::move(opened.failure);
        return info;
    }
    const auto& input = *opened.context;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(io::to_fs_path(path), size_error);
    // A size that cannot be read becomes 0 and does not fail the probe.
    info.size = size_error ? 0 : static_cast<std::int64_t>(size);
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
            // Attached pictures, data and other streams are left out, so a track's place in the
            // list can differ from its stream_index.
            continue;
        }
        // One counter for each kind, indexed by the kind's own value: video, audio, audio,
        // subtitle get the positions 0, 0, 1, 0. This is the n that nth_stream() takes, as both
        // leave out the same streams.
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
        // The size is the one before turning; the rotation is given beside it.
        info.width = stream.codecpar->width;
        info.height = stream.codecpar->height;
        info.rotation = rotation_of(stream);
        info.fps = stream_fps(stream);
        info.duration = duration_of(input, stream);
        // An estimate from the duration and the output's rate, not a count: 10 s at 24 pictures a
        // second gives 240. An unknown duration gives 0.
        info.frames = static_cast<std::int64_t>(std::lround(info.duration * output_fps({}, info.fps)));
    } else if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        // A file without pictures still gets the container's duration.
        info.duration = static_cast<double>(input.duration) / AV_TIME_BASE;
    }
    return info;
}

} // namespace media
