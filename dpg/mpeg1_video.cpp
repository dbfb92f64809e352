#include "mpeg1_video.h"

#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dpg {
namespace {

// The first 01 byte at or after `from`, before `end`, that two 00 bytes precede; from[-2] and from[-1]
// can be read. Compressed data holds a 01 byte every few hundred bytes, too often for memchr to pay;
// sixteen bytes at a time are compared with 00 and 01 at once instead, where the processor can.
const std::uint8_t* find_zero_zero_one(const std::uint8_t* from, const std::uint8_t* end)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    // Bit 0: the byte two before the block is 00; bit 1: the byte right before it is.
    unsigned before = (from[-2] == 0 ? 1U : 0U) | (from[-1] == 0 ? 2U : 0U);
    while (end - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        const auto ones = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, one)));
        // Bit k of `zeros_from_two_before`: the byte k - 2 from the block's start is 00.
        const unsigned zeros_from_two_before = (zeros << 2) | before;
        if (const unsigned hits = ones & (zeros_from_two_before >> 1) & zeros_from_two_before; hits != 0) {
            return from + std::countr_zero(hits);
        }
        before = zeros >> 14;
        from += 16;
    }
#endif
    for (; from < end; ++from) {
        if (*from == 1 && from[-1] == 0 && from[-2] == 0) {
            return from;
        }
    }
    return nullptr;
}

} // namespace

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
    // Every later code has its 00 00 01 inside this buffer, so it can be looked for in place.
    if (const auto* one = find_zero_zero_one(begin + 2, end)) {
        if (one + 1 < end) {
            state = 0x100U | one[1];
            return one + 2;
        }
        state = 0x000001U;
        return end;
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

bool is_nearest_frame_rate(double rate, double fps)
{
    const double distance = std::abs(rate - fps);
    for (int code = 1; code <= 13; ++code) {
        if (std::abs(code_rates[static_cast<std::size_t>(code)] - fps) < distance) {
            return false;
        }
    }
    return true;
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

std::optional<std::size_t> sequence_header_length(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    // load_intra_quantiser_matrix is the last bit but one of the 8 bytes; when set, the 64 matrix
    // bytes follow it one bit off the byte boundary, and load_non_intra_quantiser_matrix follows them.
    std::size_t length = 8;
    bool load_non_intra = (bytes[7] & 0x01) != 0;
    if ((bytes[7] & 0x02) != 0) {
        length += 64;
        if (bytes.size() < length) {
            return length; // the caller finds the header cut short
        }
        load_non_intra = (bytes[71] & 0x01) != 0;
    }
    return load_non_intra ? length + 64 : length;
}

bool begins_sequence_extension(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 5 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == extension_start_code &&
           (bytes[4] >> 4) == 1;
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
