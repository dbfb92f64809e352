#include "player_rgb.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
bool convert(const player_picture& picture, std::uint8_t* out, int stride)
{
    const int width = picture.width;
    const int height = picture.height;
    thread_local std::unique_ptr<SwsContext, scaler_closer> scaler;
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, AV_PIX_FMT_YUV420P, width, height,
                                      AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler || width <= 0 || height <= 0) {
        return false;
    }
    const int chroma_width = (width + 1) / 2;
    const std::uint8_t* planes[4] = {picture.y.data(), picture.u.data(), picture.v.data(), nullptr};
    const int strides[4] = {width, chroma_width, chroma_width, 0};
    std::uint8_t* planes_out[4] = {out, nullptr, nullptr, nullptr};
    const int out_strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, planes_out, out_strides);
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
