#include "player_rgb.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace media {
namespace {

// BT.601 at the limited range MPEG-1 codes (Y 16 to 235, Cb and Cr 16 to 240 about 128), each channel
// rounded to the nearest level. With Kr = 0.299, Kb = 0.114 and Kg = 0.587 every coefficient is a
// fraction, so the sums are made exactly in integers over one denominator and rounded once:
//   R = 255/219 (Y-16) + 2 (1-Kr) 255/224 (Cr-128)
//   G = 255/219 (Y-16) - 2 (1-Kb) Kb/Kg 255/224 (Cb-128) - 2 (1-Kr) Kr/Kg 255/224 (Cr-128)
//   B = 255/219 (Y-16) + 2 (1-Kb) 255/224 (Cb-128)
// Each chroma sample stands for the 2 x 2 pixels around it, as 4:2:0 places it. libswscale's own
// conversion from 4:2:0 works in fixed point and draws a flat colour up to two levels dark; its
// unscaled path also reads and writes whole blocks of pixels past the end of a row.
constexpr std::int64_t denominator = 219LL * 224 * 1000 * 587;

struct bt601_terms {
    std::array<std::int64_t, 256> luma{};
    std::array<std::int64_t, 256> red_from_cr{};
    std::array<std::int64_t, 256> green_from_cb{};
    std::array<std::int64_t, 256> green_from_cr{};
    std::array<std::int64_t, 256> blue_from_cb{};
};

const bt601_terms& terms()
{
    static const bt601_terms made = [] {
        bt601_terms t;
        for (std::int64_t value = 0; value < 256; ++value) {
            const std::int64_t y = value - 16;
            const std::int64_t c = value - 128;
            t.luma[value] = y * 255 * 224 * 1000 * 587 + denominator / 2; // the half that rounds
            t.red_from_cr[value] = c * 2 * 701 * 255 * 219 * 587;
            t.green_from_cb[value] = -c * 2 * 886 * 114 * 255 * 219;
            t.green_from_cr[value] = -c * 2 * 701 * 299 * 255 * 219;
            t.blue_from_cb[value] = c * 2 * 886 * 255 * 219 * 587;
        }
        return t;
    }();
    return made;
}

std::uint8_t level(std::int64_t scaled)
{
    if (scaled < 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min<std::int64_t>(scaled / denominator, 255));
}

bool convert(const player_picture& picture, std::uint8_t* out, int stride)
{
    const int width = picture.width;
    const int height = picture.height;
    const int chroma_width = (width + 1) / 2;
    const int chroma_height = (height + 1) / 2;
    if (width <= 0 || height <= 0 || picture.y.size() < static_cast<std::size_t>(width) * height ||
        picture.u.size() < static_cast<std::size_t>(chroma_width) * chroma_height ||
        picture.v.size() < static_cast<std::size_t>(chroma_width) * chroma_height) {
        return false;
    }
    const auto& t = terms();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* y = picture.y.data() + static_cast<std::size_t>(row) * width;
        const std::uint8_t* cb = picture.u.data() + static_cast<std::size_t>(row / 2) * chroma_width;
        const std::uint8_t* cr = picture.v.data() + static_cast<std::size_t>(row / 2) * chroma_width;
        std::uint8_t* to = out + static_cast<std::size_t>(row) * stride;
        for (int column = 0; column < width; ++column, to += 3) {
            const std::int64_t luma = t.luma[y[column]];
            const int u = cb[column / 2];
            const int v = cr[column / 2];
            to[0] = level(luma + t.red_from_cr[v]);
            to[1] = level(luma + t.green_from_cb[u] + t.green_from_cr[v]);
            to[2] = level(luma + t.blue_from_cb[u]);
        }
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
    // Through the RGB24 of picture_rgb: the window shows the pixels `velmux-cli frame` writes. The
    // widening costs little beside the conversion.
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
