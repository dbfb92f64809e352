#include "player_rgb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace media {
namespace {

struct scaler_closer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// One converter per thread, made again only when the size changes: making one costs
// more than converting a picture of the console's size. ffmpeg's own conversion (its default
// flags, BT.601 at the limited range MPEG-1 codes), so that a picture looks as ffmpeg draws it; the
// point sampling with accurate rounding that was here takes a path that loses more than one level.
// Its unscaled path reads and writes whole blocks of pixels, past the end of a row whose width is not a
// multiple of the block (a picture 200 or 202 pixels wide overran the heap): it is given planes whose
// rows are rounded up to 64 pixels, with a row to spare below the last, and the pixels are copied out.
bool convert(const player_picture& picture, std::uint8_t* out, int stride)
{
    const int width = picture.width;
    const int height = picture.height;
    thread_local std::unique_ptr<SwsContext, scaler_closer> scaler;
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, AV_PIX_FMT_YUV420P, width, height,
                                      AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    if (!scaler || width <= 0 || height <= 0 || picture.y.size() < static_cast<std::size_t>(width) * height ||
        picture.u.size() < static_cast<std::size_t>(chroma_width) * chroma_height ||
        picture.v.size() < static_cast<std::size_t>(chroma_width) * chroma_height) {
        return false;
    }
    constexpr int block = 64;
    const auto rounded = [](int bytes) { return (bytes + block - 1) / block * block; };
    struct plane {
        const std::uint8_t* from;
        int width;
        int height;
        int stride;
    };
    const plane in[3] = {{picture.y.data(), width, height, rounded(width)},
                         {picture.u.data(), chroma_width, chroma_height, rounded(chroma_width)},
                         {picture.v.data(), chroma_width, chroma_height, rounded(chroma_width)}};
    const int out_stride = rounded(width) * 3;
    thread_local std::vector<std::uint8_t> padded[4];
    const std::uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        padded[i].assign(static_cast<std::size_t>(in[i].stride) * (in[i].height + 1), 0);
        for (int row = 0; row < in[i].height; ++row) {
            std::memcpy(padded[i].data() + static_cast<std::size_t>(row) * in[i].stride,
                        in[i].from + static_cast<std::size_t>(row) * in[i].width,
                        static_cast<std::size_t>(in[i].width));
        }
        planes[i] = padded[i].data();
        strides[i] = in[i].stride;
    }
    padded[3].resize(static_cast<std::size_t>(out_stride) * (height + 1));
    std::uint8_t* planes_out[4] = {padded[3].data(), nullptr, nullptr, nullptr};
    const int out_strides[4] = {out_stride, 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, planes_out, out_strides);
    for (int row = 0; row < height; ++row) {
        std::memcpy(out + static_cast<std::size_t>(row) * stride,
                    padded[3].data() + static_cast<std::size_t>(row) * out_stride, static_cast<std::size_t>(width) * 3);
    }
    return true;
}

} // namespace

bool picture_rgb32(const player_picture& picture, std::span<std::uint8_t> out, int stride)
{
    const int width = picture.width;
    const int height = picture.height;
    if (width <= 0 || height <= 0 || stride < width * 4 || out.size() < static_cast<std::size_t>(stride) * height) {
        return false;
    }
    // Through RGB24 and not swscale's own 32-bit output, which rounds otherwise: the window shows the
    // pixels `velmux-cli frame` writes. The widening costs little beside the conversion.
    thread_local std::vector<std::uint8_t> rgb;
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    if (!convert(picture, rgb.data(), width * 3)) {
        return false;
    }
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = rgb.data() + static_cast<std::size_t>(row) * width * 3;
        auto* to = out.data() + static_cast<std::size_t>(row) * stride;
        for (int column = 0; column < width; ++column, from += 3) {
            const std::uint32_t word =
                0xFF000000U | std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
            std::memcpy(to + static_cast<std::size_t>(column) * 4, &word, 4);
        }
    }
    return true;
}

streams::rgb_picture picture_rgb(const player_picture& picture, int scale)
{
    scale = std::max(scale, 1);
    const int width = picture.width;
    const int height = picture.height;
    streams::rgb_picture one{
        width, height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 3)};
    if (!convert(picture, one.pixels.data(), width * 3) || scale == 1) {
        return one;
    }
    streams::rgb_picture scaled{
        width * scale, height * scale,
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * scale * height * scale * 3)};
    for (int row = 0; row < scaled.height; ++row) {
        const std::uint8_t* from = one.pixels.data() + static_cast<std::size_t>(row / scale) * width * 3;
        std::uint8_t* to = scaled.pixels.data() + static_cast<std::size_t>(row) * scaled.width * 3;
        for (int column = 0; column < scaled.width; ++column) {
            std::memcpy(to + static_cast<std::size_t>(column) * 3, from + static_cast<std::size_t>(column / scale) * 3,
                        3);
        }
    }
    return scaled;
}

} // namespace media
