#pragma once

#include "media/av_error.h"
#include "media/convert.h"

#include <string>

// How a conversion's stages say what failed.
namespace media::convert_stages {

// What a stage failed at, with the words of FFmpeg's reason; the conversion names the file it is about
// when the stage does not (the input).
inline outcomes::outcome failure_of(outcomes::kind what, std::string detail = {}, std::string path = {})
{
    auto failure = outcomes::failure(what, std::move(path));
    failure.detail = std::move(detail);
    return failure;
}

// A result that failed before any output was written.
inline convert_result failed(outcomes::outcome failure)
{
    convert_result result;
    result.failure = outcomes::not_written(std::move(failure));
    return result;
}

inline convert_result failed(outcomes::kind what, std::string detail = {})
{
    return failed(failure_of(what, std::move(detail)));
}

} // namespace media::convert_stages
