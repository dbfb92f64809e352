#include "decode_thread.h"

#include "failures.h"
#include "input.h"
#include "settings.h"

#include <algorithm>
#include <cmath>

namespace media::convert_stages {
namespace {

bool decode_error(int code)
{
    return code == AVERROR_INVALIDDATA || code == AVERROR(EIO);
}

bool corrupt(const AVFrame& frame)
{
    return (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame.decode_error_flags != 0;
}

} // namespace

int decoding::run(frame_queue& pictures)
{
    const int code = read_and_decode(pictures);
    if (code >= 0 || code == AVERROR_EOF) {
        pictures.finish(in_.end != AV_NOPTS_VALUE && end_pts_ != AV_NOPTS_VALUE ? std::min(end_pts_, in_.end)
                                                                                : end_pts_);
    } else {
        pictures.stop();
    }
    return code;
}

int decoding::hand_over(AVFrame& frame, frame_queue& pictures)
{
    const auto& stream = *in_.input->streams[in_.video_index];
    // A picture without a time follows the one before it. An MPEG program stream times only the
    // packets that begin a picture, and the decoder's last picture, given when it is flushed, can be
    // left with no time at all; the frame-rate filter would take the absent time for one near the end
    // of all time and repeat the last picture until then.
    frame.pts = frame.best_effort_timestamp;
    if (frame.pts == AV_NOPTS_VALUE) {
        frame.pts = end_pts_ != AV_NOPTS_VALUE ? end_pts_ : in_.origin;
    }
    // Decoded in display order: after the first picture at the trim's end, none is shown.
    if (in_.end != AV_NOPTS_VALUE && frame.pts >= in_.end) {
        video_past_end_ = true;
    }
    if (video_past_end_) {
        return 0;
    }
    // The last picture is shown for its duration, so the frame-rate filter gives it its share.
    std::int64_t duration = frame.pkt_duration;
    if (duration <= 0 && stream.avg_frame_rate.num > 0) {
        duration = av_rescale_q(1, av_inv_q(stream.avg_frame_rate), stream.time_base);
    }
    if (end_pts_ != AV_NOPTS_VALUE && frame.pts > end_pts_) {
        note_gap(stream, frame.pts);
    }
    end_pts_ = std::max(end_pts_, frame.pts + std::max<std::int64_t>(duration, 0));
    // A picture decoded because others refer to it, which the frame-rate filter drops: neither
    // averaged down nor handed over.
    if (unshown(frame.pts, frame.pkt_duration)) {
        return 0;
    }
    if (const int code = reducer_.reduce(frame); code < 0) {
        failure_ = failure_of(outcomes::kind::ffmpeg_refused, "the pictures could not be scaled: " + error_text(code));
        return code;
    }
    return pictures.push(frame) ? 0 : AVERROR_EXIT;
}

void decoding::note_gap(const AVStream& stream, std::int64_t pts)
{
    // The picture before a gap is held over it rather than the gap closed: the sound and the subtitles
    // keep their times, and the file lasts as long as the source says. Only a gap that a viewer would
    // notice is told.
    const double gap = static_cast<double>(pts - end_pts_) * av_q2d(stream.time_base);
    if (gap <= noted_gap_seconds) {
        return;
    }
    const double at = static_cast<double>(end_pts_ - in_.origin) * av_q2d(stream.time_base);
    const auto rounded = [](double seconds) { return number_text(std::round(seconds * 100) / 100); };
    channel_.note("its pictures stop at " + rounded(at) + " s and go on at " + rounded(at + gap) +
                  " s: the last picture before the gap is held for its " + rounded(gap) + " s");
}

int decoding::audio_frame(AVFrame& frame)
{
    const auto& stream = *in_.input->streams[in_.audio_index];
    const auto& video = *in_.input->streams[in_.video_index];
    const std::int64_t position = audio_position(frame, stream, video, in_.origin);
    if (in_.end != AV_NOPTS_VALUE && position != AV_NOPTS_VALUE &&
        position >= av_rescale_q(in_.end - in_.origin, video.time_base, {1, audio_encoder::sample_rate})) {
        audio_past_end_ = true;
    }
    if (audio_past_end_) {
        return 0;
    }
    const int code = audio_.push(frame, position);
    if (code < 0) {
        failure_ = failure_of(outcomes::kind::ffmpeg_refused, "the audio could not be encoded: " + error_text(code));
    }
    return audio_.write_failed() ? AVERROR(EIO) : code;
}

// Sends a packet (null: the end) to a decoder and takes every frame it gives: the video's to the
// picture thread through `pictures`, the audio's (no queue) to its encoder here. A packet or picture
// the decoder finds corrupt is skipped and counted.
int decoding::send(AVCodecContext& decoder, const AVPacket* packet, frame_queue* pictures)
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
        av_frame_unref(frame.get());
        if (code < 0) {
            return code;
        }
    }
}

bool decoding::unshown(std::int64_t pts, std::int64_t duration) const
{
    if (!in_.skips_unshown || pts == AV_NOPTS_VALUE || duration <= 0) {
        return false;
    }
    const auto& stream = *in_.input->streams[in_.video_index];
    // The frame-rate filter rounds each picture's time to the nearest of its own and shows, at each,
    // the last picture rounded to it or before: a picture rounded to the same time as the next is
    // never shown. A fiftieth of a picture's length either way keeps a timestamp's own rounding (a
    // millisecond time base) from deciding.
    const AVRational slots = av_inv_q(in_.rate);
    const auto slot = [&](std::int64_t pts) {
        return av_rescale_q_rnd(pts, stream.time_base, slots,
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };
    const std::int64_t next = pts + duration;
    const std::int64_t margin = std::max<std::int64_t>(1, duration / 50);
    const std::int64_t own = slot(pts);
    if (slot(next - margin) == own && slot(next + margin) == own) {
        return true;
    }
    // Before the start the filter drops a picture that the next one follows before the start too;
    // at or after the end, none is shown.
    const std::int64_t first = slot(in_.origin);
    return slot(next + margin) < first || (in_.end != AV_NOPTS_VALUE && pts >= in_.end + margin);
}

int decoding::read_and_decode(frame_queue& pictures)
{
    packet_handle packet(av_packet_alloc());
    int code = packet ? 0 : AVERROR(ENOMEM);
    while (code >= 0) {
        code = av_read_frame(in_.input.get(), packet.get());
        if (code < 0) {
            if (code != AVERROR_EOF && !decode_error(code)) {
                failure_ = failure_of(outcomes::kind::media_unreadable,
                                      "the input could not be read to its end (" + error_text(code) + ")");
            }
            break;
        }
        if (packet->stream_index == in_.video_index) {
            // Read when the packet is sent, by frame threads too.
            const bool skipped = unshown(packet->pts, packet->duration);
            in_.video_decoder->skip_frame = skipped ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (skipped) {
                // Its display still ends where it would have: the last picture's end closes the filter.
                end_pts_ = std::max(end_pts_, packet->pts + packet->duration);
            }
            code = send(*in_.video_decoder, packet.get(), &pictures);
        } else if (packet->stream_index == in_.audio_index) {
            code = send(*in_.audio_decoder, packet.get(), nullptr);
        }
        av_packet_unref(packet.get());
        if (code >= 0 && channel_.stopping()) {
            code = AVERROR_EXIT;
        }
        if (code >= 0 && past_end()) {
            break;
        }
    }
    if (code >= 0 || code == AVERROR_EOF) {
        code = send(*in_.video_decoder, nullptr, &pictures);
        if (code >= 0 && in_.audio_decoder) {
            code = send(*in_.audio_decoder, nullptr, nullptr);
        }
    }
    return code;
}

} // namespace media::convert_stages
