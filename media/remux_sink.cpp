/*
 * Wraps packets that are already coded into a Matroska or MPEG program stream with FFmpeg's
 * muxers, decoding nothing. The calls run in order: open() declares the streams and writes the
 * header, the write calls hand over packets, finish() writes the trailer and empties the buffer.
 * What the muxer writes reaches the byte sink through two AVIO callbacks, which share an `output`
 * record with the writer. The sink's first failure stays in that record, because FFmpeg can carry
 * only a number; failure() turns it, or FFmpeg's code, into the result.
 */
#include "remux_sink.h"

#include "av_error.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace media {

// The AVIO side: positions and size as the muxer sees them, and the sink's first failure.
struct container_writer::output {
    byte_sink& sink;
    // Once set, later writes and seeks fail without reaching the sink.
    io::io_status error;
    std::int64_t position = 0;
    // The furthest byte written, not the current position: after 1000 bytes, a seek to 40 and a
    // write of 8, position is 48 and size still 1000.
    std::int64_t size = 0;
    AVIOContext* io = nullptr;
};

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using write_buffer = const std::uint8_t*;
#else
using write_buffer = std::uint8_t*;
#endif

} // namespace

// The record lives on the heap because AVIO keeps its address as the callbacks' opaque pointer.
// The sink is held by reference and must outlive the writer.
container_writer::container_writer(byte_sink& sink) : output_(std::make_unique<output>(output{sink, {}, 0, 0, nullptr}))
{
}

// Also runs after an open() that stopped halfway, so members may still be null. The buffer is
// freed through the AVIO context, since FFmpeg may have replaced the one open() allocated, and
// avio_context_free() does not free it.
container_writer::~container_writer()
{
    av_packet_free(&packet_);
    if (output_->io != nullptr) {
        av_freep(&output_->io->buffer);
        avio_context_free(&output_->io);
    }
    avformat_free_context(context_);
}

int container_writer::open(const stream_layout& layout)
{
    // Captures nothing, so it converts to the plain function pointer AVIO takes; its state comes
    // through `opaque`.
    static constexpr auto write_output = [](void* opaque, write_buffer bytes, int count) -> int {
        auto& out = *static_cast<output*>(opaque);
        if (out.error) {
            return AVERROR(EIO);
        }
        if (auto failure = out.sink.write(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)))) {
            out.error = std::move(failure);
            return AVERROR(EIO);
        }
        out.position += count;
        out.size = std::max(out.size, out.position);
        return count;
    };
    static constexpr auto seek_output = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
        auto& out = *static_cast<output*>(opaque);
        // FFmpeg may add this flag to any whence value; left in, it would defeat the comparisons
        // below.
        whence &= ~AVSEEK_FORCE;
        // A question about the size, not a move: the sink is not touched.
        if (whence == AVSEEK_SIZE) {
            return out.size;
        }
        std::int64_t target = offset;
        if (whence == SEEK_CUR) {
            target = out.position + offset;
        } else if (whence == SEEK_END) {
            target = out.size + offset;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        if (out.error || target < 0) {
            return AVERROR(EIO);
        }
        if (auto failure = out.sink.seek(target)) {
            out.error = std::move(failure);
            return AVERROR(EIO);
        }
        out.position = target;
        return target;
    };

    const char* muxer_name = layout.format == container::matroska ? "matroska" : "mpeg";
    if (const int code = avformat_alloc_output_context2(&context_, nullptr, muxer_name, nullptr); code < 0) {
        return code;
    }
    packet_ = av_packet_alloc();
    video_ = avformat_new_stream(context_, nullptr);
    audio_ = layout.audio ? avformat_new_stream(context_, nullptr) : nullptr;
    if (packet_ == nullptr || video_ == nullptr || (layout.audio && audio_ == nullptr)) {
        return AVERROR(ENOMEM);
    }
    fps_ = layout.fps;
    // One tick is one picture: a header rate of 6144 is 24 fps, and 256/6144 is 1/24 second.
    // Writing the header may replace this time base, so write() rescales to whatever the stream
    // has by then.
    video_->time_base = AVRational{256, fps_};
    video_->avg_frame_rate = AVRational{fps_, 256};
    video_->r_frame_rate = video_->avg_frame_rate;
    auto* video = video_->codecpar;
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codec_id = layout.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    video->width = layout.sequence.width;
    video->height = layout.sequence.height;
    video->bit_rate = layout.sequence.bit_rate;
    const auto& codec_private = layout.codec_private;
    // FFmpeg's readers may run past the end of extradata, so it needs zeroed padding. It must come
    // from FFmpeg's allocator because the format context frees it with the stream.
    video->extradata = static_cast<std::uint8_t*>(av_mallocz(codec_private.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (video->extradata == nullptr) {
        return AVERROR(ENOMEM);
    }
    std::memcpy(video->extradata, codec_private.data(), codec_private.size());
    video->extradata_size = static_cast<int>(codec_private.size());

    if (audio_ != nullptr) {
        sample_rate_ = layout.audio->sample_rate;
        audio_->time_base = AVRational{1, sample_rate_};
        auto* audio = audio_->codecpar;
        audio->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codec_id = AV_CODEC_ID_MP2;
        audio->sample_rate = sample_rate_;
        av_channel_layout_default(&audio->ch_layout, layout.audio->channels());
        audio->frame_size = streams::layer2_samples_per_frame;
        audio->bit_rate = std::int64_t{layout.audio->bit_rate_kbps} * 1000;
    }

    constexpr int io_buffer_size = 1 << 16;
    // Owned here only until avio_alloc_context() succeeds; if that fails, it has to be freed by
    // hand.
    auto* io_buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (io_buffer == nullptr) {
        return AVERROR(ENOMEM);
    }
    output_->io = avio_alloc_context(io_buffer, io_buffer_size, 1, output_.get(), nullptr, write_output, seek_output);
    if (output_->io == nullptr) {
        av_free(io_buffer);
        return AVERROR(ENOMEM);
    }
    context_->pb = output_->io;
    // The custom I/O flag marks `pb` as the caller's, to be closed by the destructor. The bitexact
    // flag keeps version strings and random identifiers out of the file.
    context_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    // Pictures decode a frame before the first is shown; the first shown picture stays at 0 rather
    // than every timestamp being moved up by that frame.
    context_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* options = nullptr;
    if (layout.format == container::mpeg_program_stream) {
        // Room for that one frame of decoding before the first picture is shown.
        av_dict_set(&options, "preload", "100000", 0);
        // The low rates' codes 9 to 13 are FFmpeg's "unofficial" ones.
        context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    // The muxer takes the options it knows and leaves the rest in the dictionary, which is
    // therefore freed on success and failure alike.
    const int code = avformat_write_header(context_, &options);
    av_dict_free(&options);
    return code;
}

// Copies the packet's bytes into a reference-counted packet, since the muxer may hold it after
// this call returns. The rate is the unit of the incoming time stamps as a fraction of a second.
int container_writer::write(const streams::timed_packet& timed, AVStream* stream, int rate_num, int rate_den)
{
    av_packet_unref(packet_);
    if (const int code = av_new_packet(packet_, static_cast<int>(timed.bytes.size())); code < 0) {
        return code;
    }
    if (!timed.bytes.empty()) {
        std::memcpy(packet_->data, timed.bytes.data(), timed.bytes.size());
    }
    packet_->stream_index = stream->index;
    packet_->pts = timed.pts;
    packet_->dts = timed.dts;
    packet_->duration = timed.duration;
    if (timed.key) {
        packet_->flags |= AV_PKT_FLAG_KEY;
    }
    // At 24 fps, pts 3 means 3 * 256/6144 = 0.125 second, which becomes 125 in Matroska's
    // millisecond time base.
    av_packet_rescale_ts(packet_, AVRational{rate_num, rate_den}, stream->time_base);
    // Packets may wait here until both streams can be put in dts order, so an error can belong to
    // an earlier packet.
    return av_interleaved_write_frame(context_, packet_);
}

int container_writer::write_video(const streams::timed_packet& packet)
{
    return write(packet, video_, 256, fps_);
}

// Needs a layout that had audio: without it there is no audio stream to write to.
int container_writer::write_audio(const streams::timed_packet& packet)
{
    return write(packet, audio_, 1, sample_rate_);
}

// The trailer call drains the waiting packets first. A callback's failure may show only in the
// AVIO context or the record, so both are checked after the flush, even when the trailer call
// succeeded.
int container_writer::finish()
{
    if (const int code = av_write_trailer(context_); code < 0) {
        return code;
    }
    avio_flush(context_->pb);
    if (output_->error || context_->pb->error < 0) {
        return context_->pb->error < 0 ? context_->pb->error : AVERROR(EIO);
    }
    return 0;
}

// The sink's own failure comes first, because the code is then just a general I/O error. It is
// moved out of the record, so call this once, after the last use of the writer.
streams::remux_result container_writer::failure(int code)
{
    streams::remux_result result;
    if (output_->error) {
        result.failure = std::move(output_->error);
    } else {
        result.failure = outcomes::failure(outcomes::kind::ffmpeg_failed, {});
        result.failure->detail = error_text(code);
    }
    result.failure->kept = outcomes::kept::nothing_written;
    return result;
}

} // namespace media
