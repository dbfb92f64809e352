#pragma once

#include "temporary_stream.h"

#include "media/av_handles.h"
#include "media/convert.h"

#include "dpg/gop_list.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The MPEG-1 video encoder: 256 x 192 without B pictures, into its stream file, with the GOP list of
// what it wrote.
namespace media::convert_stages {

class video_encoder {
public:
    // Empty on success, else what failed. `bit_rate`: the average asked for, bit/s; the rest from the
    // settings. Where twice the average could go above the player's limit in a second, or with
    // `buffer_to_limit`, the encoder's buffer is sized to hold every second under that limit.
    std::string open(const convert_settings& settings, AVRational rate, std::int64_t bit_rate, bool buffer_to_limit,
                     temporary_stream& file, int threads);
    // Null frame: the end. Negative: the encoder failed; see write_failed() for the file.
    int encode(AVFrame* frame);
    bool write_failed() const { return write_failed_; }
    // A second of the pictures written took more than the player keeps up with (unless the settings
    // allow it): the encoder cannot make them smaller at this bitrate.
    bool over_player_limit() const { return over_limit_; }
    // The most bytes any second of the pictures took so far.
    std::int64_t largest_second() const { return largest_second_; }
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
    // The last second's pictures' sizes, oldest first, and what they take together.
    std::deque<std::int64_t> last_second_;
    std::int64_t last_second_bytes_ = 0;
    std::size_t pictures_in_a_second_ = 0;
    std::int64_t limit_bytes_ = 0; // 0: not watched
    std::int64_t largest_second_ = 0;
    bool over_limit_ = false;
};

} // namespace media::convert_stages
