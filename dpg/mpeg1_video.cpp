#include "mpeg1_video.h"

#include <array>
#include <cmath>
#include <cstring>

namespace dpg {

const std::uint8_t* find_start_code(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t& state)
{
    const std::uint8_t* p = begin;
    // A code byte among the first three bytes may complete a code that began in an earlier buffer.
    for (int i = 0; i < 3 && p < end; ++i) {
        state = (state << 8) | *p++;
        if ((state & 0xFFFFFF00U) == 0x100U) {
            return p;
        }
    }
    if (p == end) {
        return end;
    }
    // Every later code has its 00 00 01 inside this buffer, so a 01 byte from the third byte on can be
    // checked in place; memchr skips the compressed data between codes far faster than a byte loop.
    for (const std::uint8_t* from = begin + 2; from < end;) {
        const auto* one =
            static_cast<const std::uint8_t*>(std::memchr(from, 0x01, static_cast<std::size_t>(end - from)));
        if (one == nullptr) {
            break;
        }
        if (one[-1] == 0 && one[-2] == 0) {
            if (one + 1 < end) {
                state = 0x100U | one[1];
                return one + 2;
            }
            state = 0x000001U;
            return end;
        }
        from = one + 1;
    }
    state = (std::uint32_t{end[-4]} << 24) | (std::uint32_t{end[-3]} << 16) | (std::uint32_t{end[-2]} << 8) | end[-1];
    return end;
}

namespace {
constexpr std::array<double, 16> code_rates{0.0,
                                            24000.0 / 1001.0,
                                            24.0,
                                            25.0,
                                            30000.0 / 1001.0,
                                            30.0,
                                            50.0,
                                            60000.0 / 1001.0,
                                            60.0,
                                            15.0,
                                            5.0,
                                            10.0,
                                            12.0,
                                            15.0,
                                            0.0,
                                            0.0};
}

double frame_rate_of_code(int code)
{
    return code >= 0 && code < static_cast<int>(code_rates.size()) ? code_rates[static_cast<std::size_t>(code)] : 0.0;
}

int nearest_frame_rate_code(double fps)
{
    int best = 1;
    for (int code = 2; code <= 13; ++code) {
        if (std::abs(code_rates[static_cast<std::size_t>(code)] - fps) <
            std::abs(code_rates[static_cast<std::size_t>(best)] - fps)) {
            best = code;
        }
    }
    return best;
}

std::optional<sequence_header> parse_sequence_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    sequence_header header;
    header.width = (bytes[0] << 4) | (bytes[1] >> 4);
    header.height = ((bytes[1] & 0x0F) << 8) | bytes[2];
    header.aspect_code = bytes[3] >> 4;
    header.frame_rate_code = bytes[3] & 0x0F;
    if (bytes.size() >= 7) {
        // 18 bits in units of 400 bit/s; all ones marks a variable rate.
        const std::int64_t units = (std::int64_t{bytes[4]} << 10) | (bytes[5] << 2) | (bytes[6] >> 6);
        header.bit_rate = units == 0x3FFFF ? 0 : units * 400;
    }
    return header;
}

std::optional<picture_header> parse_picture_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    picture_header header;
    header.temporal_reference = (bytes[0] << 2) | (bytes[1] >> 6);
    header.type = static_cast<picture_type>((bytes[1] >> 3) & 0x07);
    if (header.type > picture_type::bidirectional) {
        header.type = picture_type::unknown;
    }
    return header;
}

} // namespace dpg
