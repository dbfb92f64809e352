#pragma once

#include <array>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace media {

// FFmpeg's error text for one of its negative return codes.
inline std::string error_text(int code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

} // namespace media
