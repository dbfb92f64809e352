#pragma once

#include "media/av_error.h"
#include "media/convert.h"

#include "outcomes/words.h"

#include <string>

// How a conversion's stages say what failed.
namespace media::convert_stages {

// A result that failed before any output was written: "what; nothing was written".
inline convert_result failed(convert_failure failure, const std::string& what)
{
    convert_result result;
    result.failure = failure;
    result.message = (failure == convert_failure::cancelled ? std::string("cancelled") : what) + "; " +
                     std::string(outcomes::kept_words(outcomes::kept::nothing_written));
    return result;
}

} // namespace media::convert_stages
