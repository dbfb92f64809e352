#include "stream_decoders.h"

#include "streams/mpeg_audio.h"

#include "dpg/mpeg1_video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace media {

void parser_closer::operator()(AVCodecParserContext* parser) const
{
    av_parser_close(parser);
}

namespace {

codec_handle open_codec(AVCodecID id)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    codec_handle context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!context) {
        return nullptr;
    }
    // One thread: frame threads would hold pictures back, and a picture of the console's size needs no more.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

void copy_plane(std::vector<std::uint8_t>& plane, const std::uint8_t* data, int stride, int width, int height)
{
    plane.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        std::memcpy(plane.data() + static_cast<std::size_t>(row) * width,
                    data + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(width));
    }
}

std::string read_problem(const io::io_error& failure)
{
    return "the file " + failure.action + " (" + failure.reason.message() + ")";
}

} // namespace

video_stream_decoder::video_stream_decoder(io::input_file& file, dpg::byte_range range)
    : file_(file), range_(range), packet_(av_packet_alloc()), frame_(av_frame_alloc())
{
}

video_stream_decoder::~video_stream_decoder() = default;

void video_stream_decoder::start(const dpg::gop_entry& entry)
{
    decoder_ = open_codec(AV_CODEC_ID_MPEG1VIDEO);
    parser_.reset(av_parser_init(AV_CODEC_ID_MPEG1VIDEO));
    ready_.clear();
    pending_ = {};
    problem_.clear();
    first_shown_ = entry.frame;
    gop_first_ = entry.frame;
    in_gop_ = 0;
    first_picture_ = true;
    flushed_ = false;
    ended_ = !decoder_ || !parser_ || !packet_ || !frame_;
    if (ended_) {
        problem_ = "the MPEG-1 video decoder could not be started";
        return;
    }
    const auto offset = std::clamp<std::int64_t>(entry.offset, 0, range_.size);
    reader_ = std::make_unique<streams::range_reader>(file_, range_.offset + offset, range_.size - offset,
                                                      std::size_t{64} << 10);
}

std::optional<player_picture> video_stream_decoder::next()
{
    while (ready_.empty() && !ended_) {
        ended_ = !feed();
    }
    if (ready_.empty()) {
        return std::nullopt;
    }
    auto picture = std::move(ready_.front());
    ready_.pop_front();
    return picture;
}

// One more parser pass; false once the stream is spent.
bool video_stream_decoder::feed()
{
    if (pending_.empty() && !flushed_) {
        if (auto failure = reader_->next(pending_)) {
            problem_ = read_problem(*failure);
            return false;
        }
    }
    const bool flushing = pending_.empty();
    std::uint8_t* data = nullptr;
    int size = 0;
    const int used = av_parser_parse2(parser_.get(), decoder_.get(), &data, &size, pending_.data(),
                                      static_cast<int>(pending_.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    pending_ = pending_.subspan(static_cast<std::size_t>(std::max(used, 0)));
    if (size > 0) {
        send({data, static_cast<std::size_t>(size)});
    }
    if (flushing && size == 0) {
        if (flushed_) {
            return false;
        }
        flushed_ = true;
        send({});
    }
    return true;
}

void video_stream_decoder::send(std::span<const std::uint8_t> bytes)
{
    packet_->pts = AV_NOPTS_VALUE;
    // The picture's display number from its GOP's start and its temporal_reference, carried through
    // the decoder's reordering as the packet's time stamp.
    std::uint32_t state = ~std::uint32_t{0};
    for (const std::uint8_t* at = bytes.data(); at < bytes.data() + bytes.size();) {
        at = dpg::find_start_code(at, bytes.data() + bytes.size(), state);
        if ((state & 0xFFFFFF00U) != 0x100U) {
            break;
        }
        const auto code = static_cast<std::uint8_t>(state & 0xFF);
        if (code == dpg::group_start_code && !first_picture_) {
            gop_first_ += in_gop_;
            in_gop_ = 0;
        } else if (code == dpg::picture_start_code) {
            const auto header =
                dpg::parse_picture_header({at, static_cast<std::size_t>(bytes.data() + bytes.size() - at)});
            if (header) {
                if (first_picture_) {
                    gop_first_ -= header->temporal_reference;
                    first_picture_ = false;
                }
                packet_->pts = gop_first_ + header->temporal_reference;
                ++in_gop_;
            }
            break;
        }
    }
    if (bytes.empty()) {
        avcodec_send_packet(decoder_.get(), nullptr);
    } else {
        packet_->data = const_cast<std::uint8_t*>(bytes.data()); // read only by the decoder
        packet_->size = static_cast<int>(bytes.size());
        avcodec_send_packet(decoder_.get(), packet_.get());
    }
    std::int64_t last = ready_.empty() ? first_shown_ - 1 : ready_.back().number;
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
        const std::int64_t number = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : last + 1;
        last = number;
        if (number >= first_shown_ && frame_->format == AV_PIX_FMT_YUV420P) {
            player_picture picture;
            picture.number = number;
            picture.width = frame_->width;
            picture.height = frame_->height;
            const int chroma_width = (frame_->width + 1) / 2;
            const int chroma_height = (frame_->height + 1) / 2;
            copy_plane(picture.y, frame_->data[0], frame_->linesize[0], frame_->width, frame_->height);
            copy_plane(picture.u, frame_->data[1], frame_->linesize[1], chroma_width, chroma_height);
            copy_plane(picture.v, frame_->data[2], frame_->linesize[2], chroma_width, chroma_height);
            picture.damaged = frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0;
            ready_.push_back(std::move(picture));
        }
        av_frame_unref(frame_.get());
    }
}

io::io_status index_audio_frames(io::input_file& file, dpg::byte_range range, audio_frame_index& index)
{
    index = {};
    // A window of the stream in memory; a header is read through it wherever it lies.
    std::vector<std::uint8_t> window(std::size_t{256} << 10);
    std::int64_t window_start = 0;
    std::size_t window_size = 0;
    std::int64_t position = 0;
    while (position + 4 <= range.size) {
        if (position < window_start || position + 4 > window_start + static_cast<std::int64_t>(window_size)) {
            std::size_t got = 0;
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(window.size()), range.size - position));
            if (auto failure = file.read_at(range.offset + position, std::span(window).first(want), got)) {
                return failure;
            }
            window_start = position;
            window_size = got;
            if (got < 4) {
                break;
            }
        }
        const auto at = static_cast<std::size_t>(position - window_start);
        const auto header = streams::parse_layer2_header(std::span(window).subspan(at, window_size - at));
        if (!header || header->frame_size <= 0) {
            ++position; // not a frame: look for the next sync
            continue;
        }
        if (index.offsets.empty()) {
            index.sample_rate = header->sample_rate;
            index.channels = header->channels();
        }
        index.offsets.push_back(position);
        position += header->frame_size;
    }
    return std::nullopt;
}

audio_stream_decoder::audio_stream_decoder(io::input_file& file, dpg::byte_range range)
    : file_(file), range_(range), packet_(av_packet_alloc()), frame_(av_frame_alloc())
{
}

audio_stream_decoder::~audio_stream_decoder() = default;

void audio_stream_decoder::start(const audio_frame_index& index, std::int64_t sample)
{
    decoder_ = open_codec(AV_CODEC_ID_MP2);
    parser_.reset(av_parser_init(AV_CODEC_ID_MP2));
    ready_.clear();
    pending_ = {};
    problem_.clear();
    ended_ = !decoder_ || !parser_ || !packet_ || !frame_;
    if (ended_) {
        problem_ = "the MPEG audio decoder could not be started";
        return;
    }
    sample = std::max<std::int64_t>(sample, 0);
    const auto frame = sample / streams::layer2_samples_per_frame;
    if (frame >= static_cast<std::int64_t>(index.offsets.size())) {
        ended_ = true;
        return;
    }
    next_sample_ = frame * streams::layer2_samples_per_frame;
    drop_ = sample - next_sample_;
    const auto offset = index.offsets[static_cast<std::size_t>(frame)];
    reader_ = std::make_unique<streams::range_reader>(file_, range_.offset + offset, range_.size - offset,
                                                      std::size_t{64} << 10);
}

std::optional<player_audio> audio_stream_decoder::next()
{
    while (ready_.empty() && !ended_) {
        if (pending_.empty()) {
            if (auto failure = reader_->next(pending_)) {
                problem_ = read_problem(*failure);
                ended_ = true;
                break;
            }
        }
        const bool flushing = pending_.empty();
        std::uint8_t* data = nullptr;
        int size = 0;
        const int used = av_parser_parse2(parser_.get(), decoder_.get(), &data, &size, pending_.data(),
                                          static_cast<int>(pending_.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        pending_ = pending_.subspan(static_cast<std::size_t>(std::max(used, 0)));
        if (size > 0) {
            packet_->data = data;
            packet_->size = size;
            avcodec_send_packet(decoder_.get(), packet_.get());
        } else if (flushing) {
            avcodec_send_packet(decoder_.get(), nullptr);
            ended_ = true;
        }
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            const int channels = frame_->ch_layout.nb_channels;
            const auto format = static_cast<AVSampleFormat>(frame_->format);
            player_audio audio{next_sample_, channels, frame_->sample_rate, {}};
            next_sample_ += frame_->nb_samples;
            const int skip = static_cast<int>(std::min<std::int64_t>(drop_, frame_->nb_samples));
            drop_ -= skip;
            audio.first_sample += skip;
            const bool planar = av_sample_fmt_is_planar(format) != 0;
            for (int i = skip; i < frame_->nb_samples; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const int plane = planar ? c : 0;
                    const int at = planar ? i : i * channels + c;
                    std::int16_t value = 0;
                    if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P) {
                        value = reinterpret_cast<const std::int16_t*>(frame_->extended_data[plane])[at];
                    } else if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP) {
                        const float f = reinterpret_cast<const float*>(frame_->extended_data[plane])[at];
                        value = static_cast<std::int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
                    }
                    audio.samples.push_back(value);
                }
            }
            av_frame_unref(frame_.get());
            if (!audio.samples.empty()) {
                ready_.push_back(std::move(audio));
            }
        }
    }
    if (ready_.empty()) {
        return std::nullopt;
    }
    auto audio = std::move(ready_.front());
    ready_.pop_front();
    return audio;
}

} // namespace media
