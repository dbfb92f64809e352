#include "gop_list.h"

#include "byte_order.h"
#include "messages.h"
#include "mpeg1_video.h"

#include <algorithm>

namespace dpg {
namespace {

// The start code that MPEG-1 video does not name in dpg/mpeg1_video.h: extensions (MPEG-2 puts its
// sequence extension right after the sequence header).
constexpr std::uint8_t extension_code = 0xB5;
// temporal_reference counts pictures modulo 1024 within a GOP.
constexpr std::int64_t temporal_reference_period = 1024;

bool found_code(std::uint32_t state)
{
    return (state & 0xFFFFFF00U) == 0x100U;
}

// The picture's place in its GOP from its temporal_reference, taking the count that lies nearest to
// its place in decoding order where a GOP outgrows the reference's ten bits.
std::int64_t place_in_gop(int temporal_reference, std::int64_t decoded_before)
{
    // Whole periods between the reference and the place in decoding order, rounded to the nearest.
    const std::int64_t ahead = decoded_before - temporal_reference + temporal_reference_period / 2;
    return temporal_reference + (ahead > 0 ? ahead / temporal_reference_period : 0) * temporal_reference_period;
}

} // namespace

std::vector<std::uint8_t> encode_gop_list(std::span<const gop_entry> entries)
{
    std::vector<std::uint8_t> bytes(entries.size() * gop_entry_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        write_le32(bytes, i * gop_entry_size, static_cast<std::uint32_t>(entries[i].frame));
        write_le32(bytes, i * gop_entry_size + 4, static_cast<std::uint32_t>(entries[i].offset));
    }
    return bytes;
}

std::vector<gop_entry> decode_gop_list(std::span<const std::uint8_t> bytes)
{
    std::vector<gop_entry> entries(bytes.size() / gop_entry_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].frame = static_cast<std::int32_t>(read_le32(bytes, i * gop_entry_size));
        entries[i].offset = static_cast<std::int32_t>(read_le32(bytes, i * gop_entry_size + 4));
    }
    return entries;
}

void gop_list_builder::feed(std::span<const std::uint8_t> bytes)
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

void gop_list_builder::finish()
{
    if (pending_needed_ > 0) {
        header_complete();
    }
}

void gop_list_builder::start_code(std::uint8_t code, std::int64_t offset)
{
    if (pending_needed_ > 0) {
        // Only the bytes before this start code belong to the header before it.
        pending_size_ = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset - pending_offset_, 0, static_cast<std::int64_t>(pending_size_)));
        header_complete();
    }
    const bool follows_sequence_header = after_sequence_header_;
    after_sequence_header_ = false;
    std::size_t needed = 0;
    switch (code) {
    case sequence_header_code:
        facts_.starts_with_sequence_header = facts_.starts_with_sequence_header || offset == 0;
        entry_point_ = offset;
        after_sequence_header_ = true;
        needed = 4;
        break;
    case extension_code:
        after_sequence_header_ = follows_sequence_header;
        needed = follows_sequence_header ? 1 : 0;
        break;
    case group_start_code:
        if (entry_point_ < 0) {
            entry_point_ = offset;
        }
        gop_first_picture_ = facts_.pictures;
        break;
    case picture_start_code: needed = 2; break;
    default: break;
    }
    pending_code_ = code;
    pending_offset_ = offset + 4;
    pending_size_ = 0;
    pending_needed_ = needed;
}

void gop_list_builder::header_complete()
{
    const std::span<const std::uint8_t> header(pending_.data(), pending_size_);
    pending_needed_ = 0;
    switch (pending_code_) {
    case sequence_header_code:
        if (const auto sequence = parse_sequence_header(header); sequence && !seen_sequence_header_) {
            seen_sequence_header_ = true;
            facts_.width = sequence->width;
            facts_.height = sequence->height;
            facts_.frame_rate_code = sequence->frame_rate_code;
        }
        break;
    case extension_code:
        // The sequence extension's ID is 1, in the high four bits of its first byte.
        if (!header.empty() && (header[0] >> 4) == 1) {
            facts_.sequence_extension = true;
        }
        break;
    case picture_start_code: picture(header); break;
    default: break;
    }
}

void gop_list_builder::picture(std::span<const std::uint8_t> header)
{
    const std::int64_t start = entry_point_ >= 0 ? entry_point_ : pending_offset_ - 4;
    entry_point_ = -1;
    const std::int64_t decoded_before = facts_.pictures - gop_first_picture_;
    ++facts_.pictures;
    const auto parsed = parse_picture_header(header);
    if (!parsed) {
        return;
    }
    if (parsed->type == picture_type::bidirectional) {
        ++facts_.b_pictures;
    } else if (parsed->type == picture_type::intra) {
        facts_.gop_list.push_back(
            {gop_first_picture_ + place_in_gop(parsed->temporal_reference, decoded_before), start});
    }
}

io_status scan_video_stream(input_file& file, byte_range range, video_stream_facts& facts,
                            const copy_observer& observer)
{
    gop_list_builder builder;
    std::vector<std::uint8_t> buffer(copy_buffer_size);
    std::int64_t done = 0;
    while (done < range.size) {
        if (observer && !observer(done, range.size)) {
            return io_error{std::string(text::could_not_be_read), file.path(),
                            std::make_error_code(std::errc::operation_canceled)};
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(range.size - done, copy_buffer_size));
        std::size_t got = 0;
        if (auto failure = file.read_at(range.offset + done, std::span(buffer.data(), want), got)) {
            return failure;
        }
        if (got == 0) {
            return io_error{std::string(text::ended_before_stream), file.path(),
                            std::make_error_code(std::errc::io_error)};
        }
        builder.feed(std::span(buffer.data(), got));
        done += static_cast<std::int64_t>(got);
    }
    builder.finish();
    if (observer) {
        observer(range.size, range.size);
    }
    facts = builder.facts();
    return std::nullopt;
}

} // namespace dpg
