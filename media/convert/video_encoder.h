#pragma once

#include "temporary_stream.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include "dpg/gop_list.h"

#include <cstdint>
#include <string>
#include <vector>

// The MPEG-1 video encoder: 256 x 192 without B pictures, into its stream file, with the GOP list of
// what it wrote.
namespace media::convert_stages {

class video_encoder {
public:
    // Empty on success, else what failed.
    std::string open(const convert_settings& settings, AVRational rate, temporary_stream& file, int threads);
    // Null frame: the end. Negative: the encoder failed; see write_failed() for the file.
    int encode(AVFrame* frame);
    bool write_failed() const { return write_failed_; }
    // An I picture without a sequence header before it, where a decoder could not start.
    bool missing_sequence_header() const { return written_.facts().intra_without_sequence_header > 0; }
    // Pictures written, and pictures given to the encoder, which may hold some back.
    std::int64_t pictures() const { return pictures_; }
    std::int64_t pictures_sent() const { return pictures_sent_; }
    // The GOP list of the bytes written: complete once the end has been encoded (a null frame).
    const std::vector<dpg::gop_entry>& gop_list() const { return written_.facts().gop_list; }

private:
    codec_handle encoder_;
    packet_handle packet_;
    temporary_stream* file_ = nullptr;
    std::int64_t pictures_sent_ = 0;
    std::int64_t pictures_ = 0;
    dpg::gop_list_builder written_;
    bool write_failed_ = false;
};

} // namespace media::convert_stages
