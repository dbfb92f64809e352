#include "picture_walk.h"

#include <algorithm>

namespace dpg {
namespace {

constexpr std::int64_t temporal_reference_period = 1024;

bool found_code(std::uint32_t state)
{
    return (state & 0xFFFFFF00U) == 0x100U;
}

} // namespace

bool begins_with_sequence_header(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == sequence_header_code;
}

std::int64_t place_in_gop(int temporal_reference, std::int64_t decoded_before)
{
    // Whole periods between the reference and the place in decoding order, rounded to the nearest.
    const std::int64_t ahead = decoded_before - temporal_reference + temporal_reference_period / 2;
    return temporal_reference + (ahead > 0 ? ahead / temporal_reference_period : 0) * temporal_reference_period;
}

picture_walk::picture_walk(picture_handler on_picture, std::int64_t position)
    : on_picture_(std::move(on_picture)), position_(position)
{
}

void picture_walk::feed(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + bytes.size();
    for (const std::uint8_t* p = begin; p < end;) {
        const std::uint8_t* next = find_start_code(p, end, scan_state_);
        const bool found = found_code(scan_state_);
        if (pending_size_ < pending_needed_) {
            // A header ends where the next start code begins, whose bytes may lie in this piece.
            const auto* stop = found ? std::max(p, next - 4) : next;
            const auto take =
                std::min<std::size_t>(pending_needed_ - pending_size_, static_cast<std::size_t>(stop - p));
            std::copy_n(p, take, pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_));
            pending_size_ += take;
            // The header is complete only at the next start code (or the stream's end): its last
            // bytes may turn out to begin that code when it is split between two pieces.
        }
        if (found) {
            start_code(static_cast<std::uint8_t>(scan_state_ & 0xFFU), position_ + (next - begin) - 4);
        }
        p = next;
    }
    position_ += static_cast<std::int64_t>(bytes.size());
}

void picture_walk::finish()
{
    if (pending_needed_ > 0) {
        header_complete();
    }
    hand_over(position_, after_slices_);
}

void picture_walk::start_code(std::uint8_t code, std::int64_t offset)
{
    if (pending_needed_ > 0) {
        // Only the bytes before this start code belong to the header before it.
        pending_size_ = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset - pending_offset_, 0, static_cast<std::int64_t>(pending_size_)));
        header_complete();
    }
    if (is_slice_code(code)) {
        current_has_slice_ = true;
    } else if (code != picture_start_code && current_has_slice_ && !after_slices_) {
        after_slices_ = offset;
    }
    const bool follows_sequence_header = after_sequence_header_;
    after_sequence_header_ = false;
    std::size_t needed = 0;
    switch (code) {
    case sequence_header_code:
        lead_start_ = lead_start_ < 0 ? offset : lead_start_;
        lead_sequence_ = offset;
        after_sequence_header_ = true;
        needed = 8;
        break;
    case extension_start_code:
        after_sequence_header_ = follows_sequence_header;
        needed = follows_sequence_header ? 1 : 0;
        break;
    case user_data_start_code: break;
    case group_start_code:
        lead_start_ = lead_start_ < 0 ? offset : lead_start_;
        lead_group_ = offset;
        group_first_picture_ = pictures_;
        break;
    case picture_start_code: {
        const std::int64_t start = lead_start_ >= 0 ? lead_start_ : offset;
        hand_over(start, start);
        walked_picture picture;
        picture.number = pictures_++;
        picture.display_number = group_first_picture_;
        picture.start = start;
        picture.sequence_offset = lead_sequence_;
        picture.group_offset = lead_group_;
        picture.picture_offset = offset;
        current_ = picture;
        current_has_slice_ = false;
        after_slices_.reset();
        lead_start_ = lead_sequence_ = lead_group_ = -1;
        needed = 2;
        break;
    }
    default:
        // Slices belong to the picture before; a sequence end or any other code breaks the lead.
        lead_start_ = lead_sequence_ = lead_group_ = -1;
        break;
    }
    pending_code_ = code;
    pending_offset_ = offset + 4;
    pending_size_ = 0;
    pending_needed_ = needed;
}

void picture_walk::header_complete()
{
    const std::span<const std::uint8_t> header(pending_.data(), pending_size_);
    pending_needed_ = 0;
    switch (pending_code_) {
    case sequence_header_code:
        if (header.size() < 8) {
            // A sequence header cut short by the next start code is damage, on which no decoder starts.
            lead_start_ = lead_sequence_ = lead_group_ = -1;
        }
        if (!first_sequence_) {
            first_sequence_ = parse_sequence_header(header);
        }
        break;
    case extension_start_code:
        // The sequence extension's ID is 1, in the high four bits of its first byte.
        if (!header.empty() && (header[0] >> 4) == 1) {
            sequence_extension_ = true;
        }
        break;
    case picture_start_code:
        if (const auto parsed = parse_picture_header(header); parsed && current_) {
            current_->has_header = true;
            current_->type = parsed->type;
            current_->temporal_reference = parsed->temporal_reference;
            current_->display_number = group_first_picture_ + place_in_gop(parsed->temporal_reference,
                                                                           current_->number - group_first_picture_);
        }
        break;
    default: break;
    }
}

void picture_walk::hand_over(std::int64_t end, std::optional<std::int64_t> certain_end)
{
    if (!current_) {
        return;
    }
    last_picture_end_ = certain_end;
    current_->size = end - current_->start;
    const auto picture = *current_;
    current_.reset();
    if (on_picture_) {
        on_picture_(picture);
    }
}

} // namespace dpg
