#pragma once

#include "media/convert.h"

#include "dpg/messages.h"

#include <string>

extern "C" {
#include <libavutil/error.h>
}

// How a conversion's stages say what failed.
namespace media::convert_stages {

// FFmpeg's error text for a return code.
inline std::string error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A result that failed before any output was written: "what; nothing was written".
inline convert_result failed(convert_failure failure, const std::string& what)
{
    convert_result result;
    result.failure = failure;
    result.message = (failure == convert_failure::cancelled ? std::string("cancelled") : what) +
                     std::string(dpg::text::nothing_written_line);
    return result;
}

} // namespace media::convert_stages
