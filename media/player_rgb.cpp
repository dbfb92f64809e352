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

} // namespace

streams::rgb_picture picture_rgb(const player_picture& picture, int scale)
{
    scale = std::max(scale, 1);
    const int width = picture.width;
    const int height = picture.height;
    streams::rgb_picture one{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // One converter per thread, made again only when the size changes: making one costs more than
    // converting a picture of the console's size.
    thread_local std::unique_ptr<SwsContext, scaler_closer> scaler;
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, AV_PIX_FMT_YUV420P, width, height,
                                      AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler || width <= 0 || height <= 0) {
        return one;
    }
    const int chroma_width = (width + 1) / 2;
    const std::uint8_t* planes[4] = {picture.y.data(), picture.u.data(), picture.v.data(), nullptr};
    const int strides[4] = {width, chroma_width, chroma_width, 0};
    std::uint8_t* out[4] = {one.pixels.data(), nullptr, nullptr, nullptr};
    const int out_strides[4] = {width * 3, 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, out, out_strides);
    if (scale == 1) {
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
