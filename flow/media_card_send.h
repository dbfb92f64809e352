#pragma once

#include "card_send.h"

// Send to Card's conversions and rebuilds as the window runs them: `engine` converts, the media library
// decodes the picture of a version 4 rebuild's thumbnail.
namespace flow {

card_send_tools media_card_send_tools(convert_engine& engine);

} // namespace flow
