#pragma once

#include "temporary_stream.h"

#include "media/convert.h"

#include "dpg/gop_list.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

// The last stage: the DPG file made of the two stream files, the GOP list and the thumbnail's picture,
// in place complete or not at all.
namespace media::convert_stages {

struct finished_streams {
    const temporary_stream* video = nullptr; // closed
    const temporary_stream* audio = nullptr; // closed
    std::int64_t audio_size = 0;             // of its bytes, those the file takes
    std::int64_t pictures = 0;
    AVRational rate{24, 1};
    const std::vector<dpg::gop_entry>* gop_list = nullptr;
    const AVFrame* thumbnail = nullptr; // 256 x 192
};

// A failed result, or an empty one when the file was written. `report` is asked as the bytes go and
// false from it cancels.
convert_result write_output(const finished_streams& streams, const std::string& output,
                            const convert_settings& settings, const std::function<bool()>& report);

} // namespace media::convert_stages
