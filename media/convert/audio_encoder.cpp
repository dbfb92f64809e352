/*
 * Turns decoded sound into Layer II frames cut to the video's length. open() links a chain of
 * callbacks: the placement puts samples on the time line, the loudness filter changes them when
 * there is one, and queue() collects them in the fifo, from which whole frames are encoded and
 * drained. finish() empties that chain from front to back, so it comes last and once. Errors
 * return through the same calls as negative codes, while a failed file write is only remembered.
 */
#include "audio_encoder.h"

#include "failures.h"

#include <algorithm>
#include <cstring>

namespace media::convert_stages {

std::string audio_encoder::open(const convert_settings& settings, const AVCodecContext* decoder,
                                const std::optional<loudness_measure>& measured, temporary_stream* file,
                                packet_sink packets)
{
    file_ = file;
    packets_ = std::move(packets);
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
    e.sample_fmt = AV_SAMPLE_FMT_S16;
    e.sample_rate = sample_rate;
    av_channel_layout_default(&e.ch_layout, settings.mono ? 1 : 2);
    e.bit_rate = std::int64_t{settings.audio_kbps} * 1000;
    int code = avcodec_open2(&e, codec, nullptr);
    if (code < 0) {
        return "the MPEG-1 Layer II encoder refused the settings: " + error_text(code);
    }
    // The encoder sets its frame_size when it is opened, so the fifo and the frame can only be
    // sized after avcodec_open2.
    fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, e.ch_layout.nb_channels, e.frame_size));
    frame_->nb_samples = e.frame_size;
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->sample_rate = sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &e.ch_layout);
    code = av_frame_get_buffer(frame_.get(), 0);
    if (!fifo_ || code < 0) {
        return "out of memory";
    }
    has_input_ = decoder != nullptr;
    if (has_input_ && measured && settings.loudness_lufs) {
        loudness_.emplace();
        auto problem =
            loudness_->open(e.ch_layout, sample_rate, *settings.loudness_lufs, dpg::loudness_true_peak_dbtp, *measured,
                            [this](const std::uint8_t* samples, int count) { return queue(samples, count); });
        if (!problem.empty()) {
            return problem;
        }
    }
    // The callbacks hold `this`, and the resampler behind the placement keeps a pointer to the
    // encoder's channel layout: after open() this object must not move or replace its encoder.
    placement_.open(e.ch_layout, sample_rate, [this](const std::uint8_t* samples, int count) {
        return loudness_ ? loudness_->push(samples, count) : queue(samples, count);
    });
    return {};
}

int audio_encoder::queue(const std::uint8_t* samples, int count)
{
    void* planes[1] = {const_cast<std::uint8_t*>(samples)};
    if (av_audio_fifo_write(fifo_.get(), planes, count) < count) {
        return AVERROR(ENOMEM);
    }
    queued_ += count;
    // Only whole frames leave here: at 1152 samples a frame, 3000 queued samples give two frames
    // and leave 696 for the next call.
    return encode_queued(false);
}

int audio_encoder::queue_silence(std::int64_t samples)
{
    const int channels = encoder_->ch_layout.nb_channels;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(encoder_->frame_size) * channels * 2);
    while (samples > 0) {
        const int now = static_cast<int>(std::min<std::int64_t>(samples, encoder_->frame_size));
        if (const int code = queue(zeros.data(), now); code < 0) {
            return code;
        }
        samples -= now;
    }
    return 0;
}

int audio_encoder::push(const AVFrame& frame, std::int64_t position)
{
    return has_input_ ? placement_.push(frame, position) : 0;
}

int audio_encoder::encode_queued(bool flush)
{
    const int frame_size = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_.get()) >= frame_size || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        // The encoder may still hold the buffer of the frame sent before; filling it again without
        // this would change that sound.
        int code = av_frame_make_writable(frame_.get());
        if (code < 0) {
            return code;
        }
        const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), frame_size);
        if (got < frame_size) {
            const int channels = encoder_->ch_layout.nb_channels;
            // A flushed remainder is filled up with silence, or the previous frame's samples would
            // be heard again. With 696 stereo samples left, clearing starts at byte 2784 and
            // covers 1824 bytes.
            std::memset(frame_->data[0] + static_cast<std::size_t>(std::max(got, 0)) * channels * 2, 0,
                        static_cast<std::size_t>(frame_size - std::max(got, 0)) * channels * 2);
        }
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
        if (file_ == nullptr) {
            code = packets_(*packet_);
            av_packet_unref(packet_.get());
            if (code < 0) {
                return code;
            }
            continue;
        }
        if (file_->write(packet_->data, static_cast<std::size_t>(packet_->size))) {
            write_failed_ = true;
        }
        // finish() reads entry n - 1 as the end of MP2 frame n, so every packet adds one, even
        // after a failed write.
        frame_ends_.push_back(file_->size());
        av_packet_unref(packet_.get());
    }
    // EAGAIN means the encoder wants another frame and EOF that its flush is complete; both are
    // normal ends.
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

int audio_encoder::finish(std::int64_t samples)
{
    // Each stage may release held samples into the next, so the order is fixed: placement,
    // loudness filter, missing silence, fifo, encoder. After the null frame the encoder accepts no
    // more sound.
    int code = placement_.finish(samples);
    if (code >= 0 && loudness_) {
        code = loudness_->finish();
    }
    // The loudness filter's resampling may give a sample or two fewer than it took.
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
    // The count is rounded up: one second, 32000 samples, gives 33151 / 1152 = 28 frames, since 27
    // cover only 31104. With a packet sink no ends are recorded and size() stays 0.
    const auto kept = std::min(frames, frame_ends_.size());
    kept_size_ = kept == 0 ? 0 : frame_ends_[kept - 1];
    return 0;
}

} // namespace media::convert_stages
