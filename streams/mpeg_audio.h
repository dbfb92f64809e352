#pragma once

#include <cstdint>
#include <optional>
#include <span>

// MPEG audio frame headers (4 bytes, big endian bit fields), as far as Layer II needs them.
namespace streams {

// Every Layer II frame holds this many samples per channel, whatever its version.
inline constexpr int layer2_samples_per_frame = 1152;

enum class channel_mode { stereo = 0, joint_stereo = 1, dual_channel = 2, mono = 3 };

struct audio_frame_header {
    int version = 1; // 1: MPEG-1, 2: MPEG-2 (half rates), 25: MPEG-2.5 (quarter rates)
    int layer = 2;
    int bit_rate_kbps = 0;
    int sample_rate = 0;
    bool padding = false;
    channel_mode mode = channel_mode::stereo;
    int frame_size = 0; // bytes, header included

    int channels() const { return mode == channel_mode::mono ? 1 : 2; }
};

// A Layer II frame header at the start of `bytes`; nullopt for anything else (no sync, another layer,
// free format, a reserved rate).
std::optional<audio_frame_header> parse_layer2_header(std::span<const std::uint8_t> bytes);

} // namespace streams
