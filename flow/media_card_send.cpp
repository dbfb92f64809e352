/*
 * Only the engine's address is kept, so it must outlive the tools.
 */
#include "media_card_send.h"

#include "media/picture.h"

namespace flow {

card_send_tools media_card_send_tools(convert_engine& engine)
{
    return {&engine, media::ffmpeg_pictures()};
}

} // namespace flow
