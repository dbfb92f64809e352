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

// One converter per thread and output format, made again only when the size changes: making one costs
// more than converting a picture of the console's size.
bool convert(const player_picture& picture, AVPixelFormat format, std::uint8_t* out, int stride)
{
    const int width = picture.width;
    const int height = picture.height;
    thread_local std::unique_ptr<SwsContext, scaler_closer> rgb24;
    thread_local std::unique_ptr<SwsContext, scaler_closer> rgb32;
    auto& scaler = format == AV_PIX_FMT_RGB24 ? rgb24 : rgb32;
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, AV_PIX_FMT_YUV420P, width, height, format,
                                      SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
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
    if (picture.width <= 0 || picture.height <= 0 || stride < picture.width * 4 ||
        out.size() < static_cast<std::size_t>(stride) * picture.height) {
        return false;
    }
    // AV_PIX_FMT_RGB32 is the native-endian word 0xAARRGGBB, with the alpha byte set to 255.
    return convert(picture, AV_PIX_FMT_RGB32, out.data(), stride);
}

rgb_picture picture_rgb(const player_picture& picture, int scale)
{
    scale = std::max(scale, 1);
    const int width = picture.width;
    const int height = picture.height;
    rgb_picture one{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 3)};
    if (!convert(picture, AV_PIX_FMT_RGB24, one.pixels.data(), width * 3) || scale == 1) {
        return one;
    }
    rgb_picture scaled{width * scale, height * scale,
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
