#pragma once

#include <cstdint>
#include <optional>
#include <span>

// MPEG-1 video syntax the remux and the check need: start codes, the sequence header and the picture
// header. A start code is the three bytes 00 00 01 followed by one code byte.
namespace dpg {

inline constexpr std::uint8_t picture_start_code = 0x00;
inline constexpr std::uint8_t last_slice_start_code = 0xAF;
inline constexpr std::uint8_t user_data_start_code = 0xB2;
inline constexpr std::uint8_t sequence_header_code = 0xB3;
inline constexpr std::uint8_t extension_start_code = 0xB5; // MPEG-2 puts its sequence extension here
inline constexpr std::uint8_t sequence_end_code = 0xB7;
inline constexpr std::uint8_t group_start_code = 0xB8;

inline constexpr bool is_slice_code(std::uint8_t code)
{
    return code >= 0x01 && code <= last_slice_start_code;
}

// Looks for the next start code in [begin, end). `state` carries the last bytes seen across calls, so
// a start code split between two buffers is found too. Returns the position just after a code byte,
// with the code in the low byte of `state` and 0x000001 above it, or `end` when none completes before it.
// Call it only with begin < end; (state & 0xFFFFFF00) == 0x100 afterwards tells that a code was found.
const std::uint8_t* find_start_code(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t& state);

// Frames per second of a frame_rate_code: 1 to 8 are MPEG-1's, 9 to 13 the unofficial low rates some
// encoders write (9 and 13 both 15 fps); every other code has no rate (0).
double frame_rate_of_code(int code);
// True for the codes every MPEG-1 player knows.
inline constexpr bool is_standard_frame_rate_code(int code)
{
    return code >= 1 && code <= 8;
}
// True when no rate of codes 1 to 13 lies nearer to `fps` than `rate`: what an encoder writes for a rate
// without a code of its own. On a tie (7.5 between 5 and 10) either is, and encoders differ in which.
bool is_nearest_frame_rate(double rate, double fps);

// The 8 bytes after 00 00 01 B3 decoded.
struct sequence_header {
    int width = 0;
    int height = 0;
    int aspect_code = 0;
    int frame_rate_code = 0;
    std::int64_t bit_rate = 0; // bits per second; 0 when the header gives none or marks it variable
};
// `bytes` begins right after the sequence header's start code; nullopt when fewer than 4 bytes (the
// bit rate needs 7).
std::optional<sequence_header> parse_sequence_header(std::span<const std::uint8_t> bytes);

// Bytes after the start code that a sequence header with these first 8 bytes occupies: 8, and 64 more
// for each quantiser matrix it loads; nullopt when fewer than 8 bytes are given.
std::optional<std::size_t> sequence_header_length(std::span<const std::uint8_t> bytes);

// True when `bytes`, the bytes right after a sequence header, begin with a sequence extension
// (extension ID 1), which MPEG-2 puts after every sequence header and MPEG-1 never has.
bool begins_sequence_extension(std::span<const std::uint8_t> bytes);

// The largest picture the remux, the check, mux and rebuild take. A sequence header states its VBV buffer in units
// of 2 KiB in 10 bits, so no buffer, and no picture that passes through one, exceeds 1023 * 2 KiB,
// just under 2 MiB; twice that leaves room for an encoder that misstates its buffer.
inline constexpr std::size_t max_picture_bytes = std::size_t{4} << 20;
// The rule on one picture's bytes, from where a decoder starts on it to where one starts on the next.
inline constexpr bool larger_than_any_picture(std::int64_t bytes)
{
    return bytes > static_cast<std::int64_t>(max_picture_bytes);
}

enum class picture_type { unknown = 0, intra = 1, predicted = 2, bidirectional = 3 };
struct picture_header {
    int temporal_reference = 0;
    picture_type type = picture_type::unknown;
};
// `bytes` begins right after the picture start code; nullopt when fewer than 2 bytes.
std::optional<picture_header> parse_picture_header(std::span<const std::uint8_t> bytes);

} // namespace dpg
