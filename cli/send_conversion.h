#pragma once

#include "send.h"

#include "media/convert.h"

// The conversions of a send, by the media library: the settings of the card's player, its estimate of
// a video's size, and the conversion itself.
namespace velmux_cli {

// What a conversion for `asked` converts with: the player's version and video bitrate (unless asked
// for another), and create's defaults for everything else.
media::convert_settings send_settings(const card::conversion_settings& asked);

send_media media_send_tools();

} // namespace velmux_cli
