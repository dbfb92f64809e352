#pragma once

#include "dpg/gop_list.h"
#include "dpg/picture_walk.h"

#include <cstdint>
#include <span>
#include <vector>

// The GOP list of the MPEG-1 video stream as the encoder writes it, from the picture walk over its bytes.
namespace media::convert_stages {

class written_gops {
public:
    written_gops() = default;
    // The walk calls back into the object that holds it.
    written_gops(const written_gops&) = delete;
    written_gops& operator=(const written_gops&) = delete;

    void feed(std::span<const std::uint8_t> bytes);
    // The stream has ended; again is harmless.
    void finish();
    // Complete once finished.
    const std::vector<dpg::gop_entry>& list() const { return list_; }
    // An I picture without a sequence header before it, where a decoder could not start.
    bool missing_sequence_header() const { return missing_sequence_header_; }

private:
    void intra_picture(const dpg::walked_picture& picture);

    std::vector<dpg::gop_entry> list_;
    dpg::picture_walk walk_{[this](const dpg::walked_picture& picture) { intra_picture(picture); }};
    bool finished_ = false;
    bool missing_sequence_header_ = false;
};

} // namespace media::convert_stages
