/*
 * Formats header offsets and sizes for display, and turns the fixed-point Fps field into a real or
 * a whole rate.
 */
#include "text_forms.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace dpg {

std::string offset_text(std::int32_t value)
{
    // Eight hexadecimal digits at most and the terminator: -1 prints as FFFFFFFFh (-1), 36 as 24h
    // (36).
    std::array<char, 9> hex{};
    std::snprintf(hex.data(), hex.size(), "%X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return std::string(hex.data()) + "h (" + integer_text(value) + ")";
}

std::string size_text(std::int32_t value, size_text_end end)
{
    constexpr std::int32_t mebibyte = 1024 * 1024;
    return integer_text(value) + " bytes (" + integer_text(value / mebibyte) +
           (end == size_text_end::blank ? " MB) " : " MB)");
}

double dpg_frames_per_second(std::int16_t fps)
{
    return static_cast<double>(fps) / 256.0;
}

int dpg_whole_frame_rate(std::int16_t fps)
{
    return fps / 256;
}

} // namespace dpg
