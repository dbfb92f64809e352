#pragma once

#include "stream_decoders.h"
#include "streams/picture_decoding.h"

// A decoded picture as RGB, for the player's window and `velmux-cli frame`, so both show the same pixels.
namespace media {

// Each pixel becomes a square of `scale` x `scale` pixels (sharp, as the console's screen shows it).
streams::rgb_picture picture_rgb(const player_picture& picture, int scale = 1);

} // namespace media
