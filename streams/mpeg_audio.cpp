/*
 * Reads the version, rates, channel mode and length of an MPEG Layer II audio frame from its first
 * four bytes, using the header's bit fields as indexes into rate tables.
 */
#include "mpeg_audio.h"

#include <array>

namespace streams {
namespace {
constexpr std::array<int, 15> mpeg1_layer2_kbps{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 15> mpeg2_layer2_kbps{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> mpeg1_sample_rates{44100, 48000, 32000};
} // namespace

std::optional<audio_frame_header> parse_layer2_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version_bits = (bytes[1] >> 3) & 0x03;
    const int layer_bits = (bytes[1] >> 1) & 0x03;
    const int rate_index = bytes[2] >> 4;
    const int sample_rate_index = (bytes[2] >> 2) & 0x03;
    // Rate index 15 and sample rate index 3 lie past the ends of the tables and rate index 0 gives
    // no bit rate to divide by, so all three must be refused before the lookups.
    if (version_bits == 1 || layer_bits != 2 || rate_index == 0 || rate_index == 15 || sample_rate_index == 3) {
        return std::nullopt;
    }
    audio_frame_header header;
    header.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    header.layer = 2;
    const auto rate = static_cast<std::size_t>(rate_index);
    header.bit_rate_kbps = header.version == 1 ? mpeg1_layer2_kbps[rate] : mpeg2_layer2_kbps[rate];
    const int divisor = header.version == 1 ? 1 : header.version == 2 ? 2 : 4;
    header.sample_rate = mpeg1_sample_rates[static_cast<std::size_t>(sample_rate_index)] / divisor;
    header.padding = ((bytes[2] >> 1) & 0x01) != 0;
    header.mode = static_cast<channel_mode>(bytes[3] >> 6);
    // The factor is 1152 samples / 8 bits * 1000: 192 kbps at 44100 Hz gives 626 bytes, or 627
    // with the padding byte.
    header.frame_size = 144000 * header.bit_rate_kbps / header.sample_rate + (header.padding ? 1 : 0);
    return header;
}

} // namespace streams
