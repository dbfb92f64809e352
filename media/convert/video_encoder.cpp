#include "video_encoder.h"

#include "failures.h"

#include "dpg/players.h"
#include "dpg/records.h"

#include <algorithm>
#include <span>

extern "C" {
#include <libavutil/opt.h>
}

namespace media::convert_stages {

namespace {

// MPEG-1's frame_rate_code rates; the last four are codes outside the standard that FFmpeg writes only
// when told that unofficial streams are fine.
constexpr AVRational standard_rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}};
constexpr AVRational unofficial_rates[] = {{5, 1}, {10, 1}, {12, 1}, {15, 1}};

// MPEG-1's constrained parameters: at most 1,856,000 bit/s and a VBV buffer of 20 x 16384 bits.
constexpr std::int64_t constrained_max_bit_rate = 1856000;
constexpr int constrained_vbv_bits = 20 * 16384;

// The highest bitrate in any one second, as a multiple of the average, that the rate control with
// twice the average as its peak and MPEG-1's constrained buffer was measured to reach: 1.56 on the
// hardest content tried (Conway's life, film grain, fractals, test patterns at 256 kbit/s).
constexpr double peak_of_average = 1.6;

bool among(AVRational rate, std::span<const AVRational> rates)
{
    return std::any_of(rates.begin(), rates.end(), [&](AVRational r) { return av_cmp_q(r, rate) == 0; });
}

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

std::string video_encoder::open(const convert_settings& settings, AVRational rate, std::int64_t bit_rate,
                                bool buffer_to_limit, temporary_stream& file, int threads)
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
    e.time_base = av_inv_q(rate);
    e.bit_rate = bit_rate;
    // The rate asked for is the average over any second or so, not over the whole file: FFmpeg's
    // default tolerance lets a short clip overshoot by a third.
    e.bit_rate_tolerance = static_cast<int>(e.bit_rate);
    const auto& player = dpg::player(settings.player);
    const std::int64_t limit = std::int64_t{player.max_video_kbps} * 1000;
    if (!settings.allow_unsafe_bitrate) {
        limit_bytes_ = player.max_video_bytes_per_second();
        pictures_in_a_second_ = static_cast<std::size_t>(dpg::pictures_in_a_second(av_q2d(rate)));
    }
    if (settings.allow_unsafe_bitrate ||
        (!buffer_to_limit && peak_of_average * static_cast<double>(e.bit_rate) <= static_cast<double>(limit))) {
        // The peak stays within twice the average and, while that fits, within MPEG-1's constrained
        // parameters, which every decoder follows.
        e.rc_max_rate = 2 * e.bit_rate;
        e.rc_buffer_size =
            e.rc_max_rate <= constrained_max_bit_rate ? constrained_vbv_bits : static_cast<int>(e.bit_rate);
    } else {
        // No second above the player's limit: a buffer filled at the average rate, with room for what a
        // second may take above it, lets no window of one second's pictures take more than the limit.
        // An eighth of that room is kept back for the pictures the encoder cannot make small enough at
        // its coarsest quantiser; trellis quantisation makes the I pictures fit a buffer this small.
        e.rc_max_rate = e.bit_rate;
        e.rc_buffer_size = static_cast<int>(std::max<std::int64_t>(limit - e.bit_rate, 0) * 7 / 8);
        av_opt_set_int(&e, "trellis", 1, 0);
    }
    e.gop_size = settings.gop;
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
        frame->pts = pictures_sent_++;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    int code = avcodec_send_frame(encoder_.get(), frame);
    if (code < 0) {
        return code;
    }
    while ((code = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
        const std::span<const std::uint8_t> bytes(packet_->data, static_cast<std::size_t>(packet_->size));
        written_.feed(bytes);
        if (file_->write(bytes.data(), bytes.size())) {
            write_failed_ = true;
        }
        last_second_.push_back(packet_->size);
        last_second_bytes_ += packet_->size;
        if (last_second_.size() > pictures_in_a_second_) {
            last_second_bytes_ -= last_second_.front();
            last_second_.pop_front();
        }
        largest_second_ = std::max(largest_second_, last_second_bytes_);
        over_limit_ = over_limit_ || (limit_bytes_ > 0 && last_second_bytes_ > limit_bytes_);
        ++pictures_;
        av_packet_unref(packet_.get());
    }
    if (frame == nullptr && code == AVERROR_EOF) {
        written_.finish();
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

} // namespace media::convert_stages
