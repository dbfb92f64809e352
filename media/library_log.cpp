/*
 * Turns FFmpeg's own logging off for the whole process.
 */
#include "library_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {

void quiet_library_log()
{
    av_log_set_level(AV_LOG_QUIET);
}

} // namespace media
