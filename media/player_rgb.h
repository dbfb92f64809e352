#pragma once

#include "stream_decoders.h"
#include "streams/picture_decoding.h"

#include <cstdint>
#include <span>

// A decoded picture as RGB, for the player's window and `velmux-cli frame`, so both show the same pixels.
namespace media {

// Each pixel becomes a square of `scale` x `scale` pixels (sharp, as the console's screen shows it).
streams::rgb_picture picture_rgb(const player_picture& picture, int scale = 1);

// The same pixels as picture_rgb at scale 1, written as 32-bit words 0xffRRGGBB in the machine's byte
// order (what a window system blits without converting) into `out`, rows `stride` bytes apart; `out`
// holds at least `stride` x height bytes. False when the picture cannot be converted.
bool picture_rgb32(const player_picture& picture, std::span<std::uint8_t> out, int stride);

} // namespace media
