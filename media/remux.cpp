#include "remux.h"

#include "packetizers.h"

#include "dpg/file_io.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace media {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string av_error_text(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// The output side of the muxer: every byte goes into the replacement file, so an existing output is
// untouched until commit(). The muxers seek back to fill in sizes and the index.
struct output_sink {
    dpg::replacement_file& file;
    dpg::io_status error;
    std::int64_t position = 0;
    std::int64_t size = 0;
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using write_buffer = const std::uint8_t*;
#else
using write_buffer = std::uint8_t*;
#endif

int write_output(void* opaque, write_buffer bytes, int count)
{
    auto& sink = *static_cast<output_sink*>(opaque);
    if (sink.error) {
        return AVERROR(EIO);
    }
    if (auto failure = sink.file.write(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)))) {
        sink.error = std::move(failure);
        return AVERROR(EIO);
    }
    sink.position += count;
    sink.size = std::max(sink.size, sink.position);
    return count;
}

std::int64_t seek_output(void* opaque, std::int64_t offset, int whence)
{
    auto& sink = *static_cast<output_sink*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return sink.size;
    }
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
        target = sink.position + offset;
    } else if (whence == SEEK_END) {
        target = sink.size + offset;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (sink.error || target < 0 || fseeko(sink.file.handle(), static_cast<off_t>(target), SEEK_SET) != 0) {
        return AVERROR(EIO);
    }
    sink.position = target;
    return target;
}

struct format_context_deleter {
    void operator()(AVFormatContext* context) const
    {
        if (context != nullptr && context->pb != nullptr) {
            av_freep(&context->pb->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};
using format_context = std::unique_ptr<AVFormatContext, format_context_deleter>;

struct packet_deleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

remux_result failed(remux_failure failure)
{
    remux_result result;
    result.failure = failure;
    return result;
}

remux_result failed(remux_failure failure, dpg::io_status io)
{
    remux_result result;
    result.failure = failure;
    result.io = std::move(io);
    return result;
}

remux_result muxer_failed(int code)
{
    remux_result result;
    result.failure = remux_failure::muxer_failed;
    result.muxer_error = av_error_text(code);
    return result;
}

// The first packets decide whether the video has B pictures; their decode timestamps then run one
// frame behind their presentation timestamps. Enough packets to pass the first groups of pictures.
constexpr int packets_looked_at_for_reordering = 128;

dpg::io_status has_reordered_pictures(dpg::input_file& input, std::int64_t offset, std::int64_t size, bool& reordered)
{
    reordered = false;
    range_reader reader(input, offset, size, std::size_t{1} << 16);
    video_packetizer packets(reader);
    std::vector<std::uint8_t> packet;
    for (int i = 0; i < packets_looked_at_for_reordering; ++i) {
        bool got = false;
        if (auto failure = packets.next(packet, got)) {
            return failure;
        }
        if (!got) {
            break;
        }
        const auto info = describe_video_packet(packet);
        if (info.picture && info.picture->type == dpg::picture_type::bidirectional) {
            reordered = true;
            break;
        }
    }
    return std::nullopt;
}

// From the video's first packet, which begins with the sequence header: the header up to the next
// start code, as the container's codec private data.
std::vector<std::uint8_t> sequence_header_bytes(std::span<const std::uint8_t> packet)
{
    std::uint32_t state = 0xFFFFFFFFU;
    const auto* begin = packet.data();
    const auto* end = begin + packet.size();
    const auto* p = dpg::find_start_code(begin, end, state);
    while (p < end) {
        p = dpg::find_start_code(p, end, state);
        if ((state & 0xFFFFFF00U) == 0x100U) {
            return {begin, p - 4};
        }
    }
    return {begin, end};
}

} // namespace

std::optional<container> container_for_path(const std::string& path)
{
    const auto extension = lower(dpg::to_fs_path(path).extension().string());
    if (extension == ".mkv") {
        return container::matroska;
    }
    if (extension == ".mpg" || extension == ".mpeg") {
        return container::mpeg_program_stream;
    }
    return std::nullopt;
}

std::string_view extension_of(container format)
{
    return format == container::matroska ? ".mkv" : ".mpg";
}

bool mpeg_can_carry(std::int16_t fps, int frame_rate_code)
{
    // Fps holds the rate times 256, so 29.97 and its kin can only be near: within half a unit.
    return dpg::is_standard_frame_rate_code(frame_rate_code) &&
           std::abs(fps - 256.0 * dpg::frame_rate_of_code(frame_rate_code)) <= 0.5;
}

remux_result remux(const dpg::dpg_file& file, const std::string& output, container format, dpg::existing_file existing,
                   const dpg::copy_observer& observer)
{
    if (dpg::same_file(file.path, output)) {
        return failed(remux_failure::output_is_source);
    }
    dpg::input_file input;
    if (auto failure = input.open(file.path)) {
        return failed(remux_failure::cannot_read, std::move(failure));
    }
    if (!(input.identity() == file.identity)) {
        return failed(remux_failure::changed_on_disk);
    }
    const auto& header = file.header;
    for (const auto kind : {dpg::stream_kind::video, dpg::stream_kind::audio}) {
        const auto range = dpg::stream_range(header, kind);
        if (!dpg::range_fits(range.offset, range.size, input.size())) {
            auto result = failed(remux_failure::stream_out_of_range);
            result.stream = kind;
            return result;
        }
    }
    if (header.Fps <= 0) {
        return failed(remux_failure::no_frame_rate);
    }

    // A video stream that begins with an AVI header block is read from its first sequence header.
    const auto video_range = dpg::stream_range(header, dpg::stream_kind::video);
    std::optional<std::int64_t> sequence_start;
    if (auto failure = locate_sequence_header(input, video_range.offset, video_range.size, sequence_start)) {
        return failed(remux_failure::cannot_read, std::move(failure));
    }
    if (!sequence_start) {
        return failed(remux_failure::no_sequence_header);
    }
    const std::int64_t video_offset = video_range.offset + *sequence_start;
    const std::int64_t video_size = video_range.size - *sequence_start;
    bool reordered = false;
    if (auto failure = has_reordered_pictures(input, video_offset, video_size, reordered)) {
        return failed(remux_failure::cannot_read, std::move(failure));
    }

    range_reader video_reader(input, video_offset, video_size);
    video_packetizer video_packets(video_reader);
    std::vector<std::uint8_t> video_packet;
    bool video_left = false;
    if (auto failure = video_packets.next(video_packet, video_left)) {
        return failed(remux_failure::cannot_read, std::move(failure));
    }
    const auto sequence =
        dpg::parse_sequence_header(std::span(video_packet).subspan(std::min<std::size_t>(4, video_packet.size())));
    if (!video_left || !sequence) {
        return failed(remux_failure::no_sequence_header);
    }
    if (format == container::mpeg_program_stream && !mpeg_can_carry(header.Fps, sequence->frame_rate_code)) {
        auto result = failed(remux_failure::rate_not_mpeg);
        result.dpg_rate = header.Fps / 256.0;
        result.frame_rate_code = sequence->frame_rate_code;
        result.coded_rate = dpg::frame_rate_of_code(sequence->frame_rate_code);
        return result;
    }

    const auto audio_range = dpg::stream_range(header, dpg::stream_kind::audio);
    range_reader audio_reader(input, audio_range.offset, audio_range.size, std::size_t{1} << 16);
    audio_packetizer audio_packets(audio_reader);
    std::vector<std::uint8_t> audio_frame;
    audio_frame_header audio_header;
    bool audio_left = false;
    if (audio_range.size > 0) {
        if (auto failure = audio_packets.next(audio_frame, audio_header, audio_left)) {
            return failed(remux_failure::cannot_read, std::move(failure));
        }
        if (!audio_left) {
            return failed(remux_failure::audio_not_mpeg);
        }
    }

    AVFormatContext* raw_context = nullptr;
    const char* muxer_name = format == container::matroska ? "matroska" : "mpeg";
    if (const int code = avformat_alloc_output_context2(&raw_context, nullptr, muxer_name, nullptr); code < 0) {
        return muxer_failed(code);
    }
    format_context context(raw_context);

    AVStream* video = avformat_new_stream(context.get(), nullptr);
    AVStream* audio = audio_left ? avformat_new_stream(context.get(), nullptr) : nullptr;
    if (video == nullptr || (audio_left && audio == nullptr)) {
        return muxer_failed(AVERROR(ENOMEM));
    }
    const AVRational frame_time{256, header.Fps};
    video->time_base = frame_time;
    video->avg_frame_rate = AVRational{header.Fps, 256};
    video->r_frame_rate = video->avg_frame_rate;
    auto* video_parameters = video->codecpar;
    video_parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    video_parameters->codec_id = AV_CODEC_ID_MPEG1VIDEO;
    video_parameters->width = sequence->width;
    video_parameters->height = sequence->height;
    video_parameters->bit_rate = sequence->bit_rate;
    const auto private_data = sequence_header_bytes(video_packet);
    video_parameters->extradata =
        static_cast<std::uint8_t*>(av_mallocz(private_data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (video_parameters->extradata == nullptr) {
        return muxer_failed(AVERROR(ENOMEM));
    }
    std::memcpy(video_parameters->extradata, private_data.data(), private_data.size());
    video_parameters->extradata_size = static_cast<int>(private_data.size());

    if (audio != nullptr) {
        audio->time_base = AVRational{1, audio_header.sample_rate};
        auto* audio_parameters = audio->codecpar;
        audio_parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        audio_parameters->codec_id = AV_CODEC_ID_MP2;
        audio_parameters->sample_rate = audio_header.sample_rate;
        av_channel_layout_default(&audio_parameters->ch_layout, audio_header.channels());
        audio_parameters->frame_size = layer2_samples_per_frame;
        audio_parameters->bit_rate = std::int64_t{audio_header.bit_rate_kbps} * 1000;
    }

    dpg::replacement_file replacement;
    if (auto failure = replacement.create(output)) {
        return failed(remux_failure::cannot_write, std::move(failure));
    }
    output_sink sink{replacement, std::nullopt};
    constexpr int io_buffer_size = 1 << 16;
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (io_buffer == nullptr) {
        return muxer_failed(AVERROR(ENOMEM));
    }
    context->pb = avio_alloc_context(io_buffer, io_buffer_size, 1, &sink, nullptr, write_output, seek_output);
    if (context->pb == nullptr) {
        av_free(io_buffer);
        return muxer_failed(AVERROR(ENOMEM));
    }
    context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // B pictures start decoding a frame before the first picture is shown; the first shown picture
    // stays at 0 rather than every timestamp being moved up by that frame.
    context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* options = nullptr;
    if (format == container::mpeg_program_stream) {
        // Without a preload the first packet is presented at 0, like the Matroska file's.
        av_dict_set(&options, "preload", reordered ? "100000" : "0", 0);
    }
    const auto fail_writing = [&](int code) {
        if (sink.error) {
            return failed(remux_failure::cannot_write, std::move(sink.error));
        }
        return muxer_failed(code);
    };
    const int header_code = avformat_write_header(context.get(), &options);
    av_dict_free(&options);
    if (header_code < 0) {
        return fail_writing(header_code);
    }

    std::unique_ptr<AVPacket, packet_deleter> packet(av_packet_alloc());
    if (!packet) {
        return muxer_failed(AVERROR(ENOMEM));
    }
    const std::int64_t total = video_size + (audio != nullptr ? audio_range.size : 0);
    std::int64_t reported = -1;
    const auto report = [&](bool last) {
        const std::int64_t done = last ? total : video_reader.position() + audio_reader.position();
        if (!observer || (!last && done - reported < std::int64_t{1} << 20)) {
            return true;
        }
        reported = done;
        return observer(done, total);
    };

    remux_result result;
    std::int64_t video_index = 0;   // pictures written
    std::int64_t group_start = 0;   // pictures before the current group of pictures
    std::int64_t audio_samples = 0; // per channel
    const std::int64_t delay = reordered ? 1 : 0;
    std::vector<std::uint8_t> held; // bytes of video packets without a picture, sent with the next one
    while (video_left || audio_left) {
        const std::int64_t video_dts = video_index - delay;
        const bool write_video =
            video_left && (!audio_left || av_compare_ts(video_dts, frame_time, audio_samples, audio->time_base) <= 0);
        av_packet_unref(packet.get());
        if (write_video) {
            const auto info = describe_video_packet(video_packet);
            if (!info.picture) {
                // Bytes without a picture go out with the next picture; only the stream's end sends them alone.
                held.insert(held.end(), video_packet.begin(), video_packet.end());
                if (auto failure = video_packets.next(video_packet, video_left)) {
                    return failed(remux_failure::cannot_read, std::move(failure));
                }
                if (video_left) {
                    continue;
                }
            }
            std::int64_t pts = video_dts;
            if (info.picture) {
                if (info.group_start) {
                    group_start = video_index;
                }
                pts = reordered ? std::max(group_start + info.picture->temporal_reference, video_dts) : video_index;
            }
            const std::size_t size = held.size() + (info.picture ? video_packet.size() : 0);
            if (const int code = av_new_packet(packet.get(), static_cast<int>(size)); code < 0) {
                return muxer_failed(code);
            }
            if (!held.empty()) {
                std::memcpy(packet->data, held.data(), held.size());
            }
            if (info.picture) {
                std::memcpy(packet->data + held.size(), video_packet.data(), video_packet.size());
            }
            held.clear();
            packet->stream_index = video->index;
            packet->pts = pts;
            packet->dts = video_dts;
            packet->duration = info.picture ? 1 : 0;
            if (info.picture && info.picture->type == dpg::picture_type::intra) {
                packet->flags |= AV_PKT_FLAG_KEY;
            }
            av_packet_rescale_ts(packet.get(), frame_time, video->time_base);
            if (const int code = av_interleaved_write_frame(context.get(), packet.get()); code < 0) {
                return fail_writing(code);
            }
            ++result.video_packets;
            if (info.picture) {
                ++video_index;
                if (auto failure = video_packets.next(video_packet, video_left)) {
                    return failed(remux_failure::cannot_read, std::move(failure));
                }
            }
        } else {
            if (const int code = av_new_packet(packet.get(), static_cast<int>(audio_frame.size())); code < 0) {
                return muxer_failed(code);
            }
            std::memcpy(packet->data, audio_frame.data(), audio_frame.size());
            packet->stream_index = audio->index;
            packet->pts = audio_samples;
            packet->dts = audio_samples;
            packet->duration = layer2_samples_per_frame;
            packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet.get(), AVRational{1, audio_header.sample_rate}, audio->time_base);
            if (const int code = av_interleaved_write_frame(context.get(), packet.get()); code < 0) {
                return fail_writing(code);
            }
            ++result.audio_packets;
            audio_samples += layer2_samples_per_frame;
            audio_frame_header next_header;
            if (auto failure = audio_packets.next(audio_frame, next_header, audio_left)) {
                return failed(remux_failure::cannot_read, std::move(failure));
            }
        }
        if (!report(false)) {
            return failed(remux_failure::cancelled);
        }
    }
    if (const int code = av_write_trailer(context.get()); code < 0) {
        return fail_writing(code);
    }
    avio_flush(context->pb);
    if (sink.error || context->pb->error < 0) {
        return fail_writing(context->pb->error);
    }
    if (!report(true)) {
        return failed(remux_failure::cancelled);
    }
    if (auto failure = replacement.commit(existing)) {
        const auto kind = dpg::is_kept_existing(failure) ? remux_failure::output_exists : remux_failure::cannot_write;
        return failed(kind, std::move(failure));
    }
    return result;
}

} // namespace media
