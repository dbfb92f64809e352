#include "written_gops.h"

namespace media::convert_stages {

void written_gops::feed(std::span<const std::uint8_t> bytes)
{
    walk_.feed(bytes);
}

void written_gops::finish()
{
    if (!finished_) {
        walk_.finish();
        finished_ = true;
    }
}

void written_gops::intra_picture(const dpg::walked_picture& picture)
{
    if (picture.type != dpg::picture_type::intra) {
        return;
    }
    // A decoder starts at an entry only where the sequence header is.
    if (picture.sequence_offset < 0) {
        missing_sequence_header_ = true;
    }
    list_.push_back({picture.display_number, picture.start});
}

} // namespace media::convert_stages
