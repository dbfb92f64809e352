/*
 * Turns one picture of a still image file or of an MPEG-1 stream into an RGB24 picture of a
 * requested size, black where the source does not reach. Both entry points decode with FFmpeg and
 * pass the chosen frame to one scaling routine; failures come back as text inside the result. A
 * still image goes through FFmpeg's demuxer and its first decoded frame wins. The stream has no
 * container here, so its bytes are cut into pictures by a parser, starting at a GOP near the
 * wanted picture and counting frames from there. Callers receive both functions as a pair, after
 * FFmpeg's log has been quieted.
 */
#include "picture.h"

#include "av_handles.h"
#include "library_log.h"
#include "streams/range_reader.h"

#include "io/file_io.h"
#include "outcomes/words.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace media {
namespace {

struct parser_closer {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct scaler_closer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

streams::picture_result failed(std::string error)
{
    return {std::nullopt, std::move(error)};
}

// The frame scaled to fit width x height as it is meant to be seen: its pixels stretched by their
// aspect ratio, then scaled by one factor, centred on black.
streams::picture_result fit(const AVFrame& frame, int width, int height)
{
    // An unset aspect ratio (0/1) counts as square pixels. With 720 x 576 at 16:15 the display
    // width is 768, so a 256 x 192 target gets the factor 1/3 on both axes and is filled exactly.
    double display_width = frame.width;
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0) {
        display_width = frame.width * av_q2d(frame.sample_aspect_ratio);
    }
    // The smaller factor wins so that neither side overflows: 1920 x 1080 into 256 x 192 takes
    // 256/1920, giving 256 x 144 with 24 black rows above and below.
    const double scale = std::min(width / display_width, static_cast<double>(height) / frame.height);
    // The lower bound matters for extreme shapes: 10000 x 10 into 256 x 192 would round to a
    // height of 0, which cannot be scaled to.
    const int fitted_width = std::clamp(static_cast<int>(std::lround(display_width * scale)), 1, width);
    const int fitted_height = std::clamp(static_cast<int>(std::lround(frame.height * scale)), 1, height);
    std::unique_ptr<SwsContext, scaler_closer> scaler(sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), fitted_width, fitted_height,
        AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scaler) {
        return failed("its picture format cannot be converted");
    }
    std::vector<std::uint8_t> fitted(static_cast<std::size_t>(fitted_width) * fitted_height * 3);
    std::uint8_t* planes[4] = {fitted.data(), nullptr, nullptr, nullptr};
    int strides[4] = {fitted_width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != fitted_height) {
        return failed("its picture could not be scaled");
    }
    // The vector starts zeroed, which is black in RGB24, so only the fitted rows need copying.
    streams::rgb_picture picture{width, height,
                                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const int left = (width - fitted_width) / 2;
    const int top = (height - fitted_height) / 2;
    for (int row = 0; row < fitted_height; ++row) {
        std::memcpy(picture.pixels.data() + (static_cast<std::size_t>(top + row) * width + left) * 3,
                    fitted.data() + static_cast<std::size_t>(row) * fitted_width * 3,
                    static_cast<std::size_t>(fitted_width) * 3);
    }
    return {std::move(picture), {}};
}

// Null stands for an unknown codec, a failed allocation, rejected parameters or a failed open
// alike. Parameters must be copied before the open; a raw MPEG-1 stream passes none, as its
// sequence header carries the picture size.
codec_handle open_decoder(AVCodecID id, const AVCodecParameters* parameters)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) {
        return nullptr;
    }
    codec_handle context(avcodec_alloc_context3(codec));
    if (!context || (parameters != nullptr && avcodec_parameters_to_context(context.get(), parameters) < 0) ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

// Takes every frame the decoder has ready; `take` returns true once it has the frame it wants.
template <class Take> bool drain(AVCodecContext* decoder, AVFrame* frame, Take&& take)
{
    // Running out of frames, the end and a decoding error all stop the loop the same way. The
    // frame is unreferenced after each call, so `take` must copy or reference what it wants to
    // keep.
    while (avcodec_receive_frame(decoder, frame) == 0) {
        const bool enough = take(frame);
        av_frame_unref(frame);
        if (enough) {
            return true;
        }
    }
    return false;
}

} // namespace

streams::picture_result image_picture(const std::string& path, int width, int height)
{
    AVFormatContext* opened = nullptr;
    if (const int code = avformat_open_input(&opened, file_url(path).c_str(), nullptr, nullptr); code < 0) {
        // The system's reasons name the file's fault; FFmpeg's own codes mean it is no picture it knows.
        if (code == AVERROR(ENOENT)) {
            return failed("does not exist");
        }
        if (code == AVERROR(EACCES) || code == AVERROR(EISDIR) || code == AVERROR(EPERM)) {
            return failed("could not be opened: " + std::string(std::strerror(AVUNERROR(code))));
        }
        return failed("could not be opened as a picture");
    }
    // Ownership starts only here, because a failed open leaves no context to close.
    input_handle input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        return failed("holds no picture FFmpeg can read");
    }
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return failed("holds no picture FFmpeg can read");
    }
    const auto* parameters = input->streams[index]->codecpar;
    auto decoder = open_decoder(parameters->codec_id, parameters);
    frame_handle frame(av_frame_alloc());
    packet_handle packet(av_packet_alloc());
    if (!decoder || !frame || !packet) {
        return failed("holds a picture FFmpeg cannot decode");
    }
    // Stands as the answer until a frame is decoded; then the outcome of the scaling replaces it,
    // even if that failed too.
    streams::picture_result result = failed("holds no picture FFmpeg can decode");
    const auto take = [&](AVFrame* decoded) {
        result = fit(*decoded, width, height);
        return true;
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        // Packets of other streams and those the decoder rejects are skipped, so one bad packet
        // does not end the search.
        const bool sent = ours && avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && drain(decoder.get(), frame.get(), take)) {
            return result;
        }
    }
    // A null packet tells the decoder that the input is over; one that delays its output releases
    // the held frame only now.
    avcodec_send_packet(decoder.get(), nullptr);
    drain(decoder.get(), frame.get(), take);
    return result;
}

streams::picture_result video_picture(io::input_file& file, dpg::byte_range range,
                                      std::span<const dpg::gop_entry> gop_list, std::int64_t number, int width,
                                      int height)
{
    dpg::gop_entry start;
    // The last matching entry wins, which is the nearest GOP at or before the picture when the
    // list is in frame order. Entries pointing outside the range are ignored.
    for (const auto& entry : gop_list) {
        if (entry.frame <= number && entry.offset >= 0 && entry.offset < range.size) {
            start = entry;
        }
    }
    auto decoder = open_decoder(AV_CODEC_ID_MPEG1VIDEO, nullptr);
    std::unique_ptr<AVCodecParserContext, parser_closer> parser(av_parser_init(AV_CODEC_ID_MPEG1VIDEO));
    frame_handle frame(av_frame_alloc());
    frame_handle last(av_frame_alloc());
    packet_handle packet(av_packet_alloc());
    if (!decoder || !parser || !frame || !last || !packet) {
        return failed("the MPEG-1 video decoder could not be started");
    }
    std::int64_t shown = start.frame;
    bool have_last = false;
    // Keeps a reference to the newest frame and counts it. Starting at frame 12 with 14 wanted, 12
    // and 13 answer false and 14 ends the search with `last` holding it.
    const auto take = [&](AVFrame* decoded) {
        av_frame_unref(last.get());
        have_last = av_frame_ref(last.get(), decoded) == 0;
        return shown++ >= number;
    };
    // One pass of the parser over `bytes`; an empty span flushes the picture it still holds.
    const auto parse = [&](std::span<const std::uint8_t> bytes) {
        // The body must run once even for an empty span, since that call is the flush.
        do {
            std::uint8_t* data = nullptr;
            int size = 0;
            const int used = av_parser_parse2(parser.get(), decoder.get(), &data, &size, bytes.data(),
                                              static_cast<int>(bytes.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) {
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(used));
            if (size > 0) {
                // The packet only borrows the parser's bytes; with no buffer of its own, the
                // decoder copies them when it is sent.
                packet->data = data;
                packet->size = size;
                if (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && drain(decoder.get(), frame.get(), take)) {
                    return true;
                }
            }
        } while (!bytes.empty());
        return false;
    };
    // Entry offsets count from the start of the range: a range at 1000 of 5000 bytes with a GOP at
    // 2000 is read from 3000, for 3000 bytes.
    streams::range_reader reader(file, range.offset + start.offset, range.size - start.offset);
    bool found = false;
    while (!found) {
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failed(outcomes::what_happened(*failure));
        }
        if (chunk.empty()) {
            break;
        }
        found = parse(chunk);
    }
    // The order matters: the parser gives up its last picture first, as it had no following start
    // code to end it, and then the decoder gives up the frame it held for reordering.
    if (!found && !parse({})) {
        avcodec_send_packet(decoder.get(), nullptr);
        drain(decoder.get(), frame.get(), take);
    }
    // A number past the end is no failure: the last picture decoded is returned instead.
    if (!have_last) {
        return failed("its video stream holds no picture the MPEG-1 video decoder can decode");
    }
    return fit(*last, width, height);
}

streams::picture_decoding ffmpeg_pictures()
{
    quiet_library_log();
    return {image_picture, video_picture};
}

} // namespace media
