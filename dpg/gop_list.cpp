#include "gop_list.h"

#include "byte_order.h"
#include "messages.h"

#include <algorithm>
#include <cstring>

namespace dpg {
namespace {

// MPEG-1 video start codes: 00 00 01 and this code byte.
constexpr std::uint8_t picture_code = 0x00;
constexpr std::uint8_t sequence_header_code = 0xB3;
constexpr std::uint8_t extension_code = 0xB5;
constexpr std::uint8_t group_code = 0xB8;
constexpr int intra_picture = 1;
constexpr int bidirectional_picture = 3;
// temporal_reference counts pictures modulo 1024 within a GOP.
constexpr std::int64_t temporal_reference_period = 1024;

// The next start code in [begin, end), with `state` holding the last bytes seen across calls: the
// position after its code byte, with 0x000001 and the code in `state`, or `end` when none completes.
const std::uint8_t* next_start_code(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t& state)
{
    const std::uint8_t* p = begin;
    for (int i = 0; i < 3 && p < end; ++i) {
        state = (state << 8) | *p++;
        if ((state & 0xFFFFFF00U) == 0x100U) {
            return p;
        }
    }
    if (p == end) {
        return end;
    }
    for (const std::uint8_t* from = begin + 2; from < end;) {
        const auto* one =
            static_cast<const std::uint8_t*>(std::memchr(from, 0x01, static_cast<std::size_t>(end - from)));
        if (one == nullptr) {
            break;
        }
        if (one[-1] == 0 && one[-2] == 0) {
            if (one + 1 < end) {
                state = 0x100U | one[1];
                return one + 2;
            }
            state = 0x000001U;
            return end;
        }
        from = one + 1;
    }
    state = (std::uint32_t{end[-4]} << 24) | (std::uint32_t{end[-3]} << 16) | (std::uint32_t{end[-2]} << 8) | end[-1];
    return end;
}

bool found_code(std::uint32_t state)
{
    return (state & 0xFFFFFF00U) == 0x100U;
}

// The picture's place in its GOP from its temporal_reference, taking the count that lies nearest to
// its place in decoding order where a GOP outgrows the reference's ten bits.
std::int64_t place_in_gop(int temporal_reference, std::int64_t decoded_before)
{
    const std::int64_t periods = (decoded_before - temporal_reference + temporal_reference_period / 2);
    const std::int64_t place =
        temporal_reference + (periods >= 0 ? periods / temporal_reference_period : 0) * temporal_reference_period;
    return place;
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
        const std::uint8_t* next = next_start_code(p, end, scan_state_);
        const bool found = found_code(scan_state_);
        if (pending_size_ < pending_needed_) {
            // A header ends where the next start code begins, whose bytes may lie in this piece.
            const auto* stop = found ? std::max(p, next - 4) : next;
            const auto take =
                std::min<std::size_t>(pending_needed_ - pending_size_, static_cast<std::size_t>(stop - p));
            std::copy_n(p, take, pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_));
            pending_size_ += take;
            if (pending_size_ == pending_needed_) {
                header_complete();
            }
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
    case group_code:
        if (entry_point_ < 0) {
            entry_point_ = offset;
        }
        gop_first_picture_ = facts_.pictures;
        break;
    case picture_code: needed = 2; break;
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
        if (!seen_sequence_header_ && header.size() >= 4) {
            seen_sequence_header_ = true;
            facts_.width = (header[0] << 4) | (header[1] >> 4);
            facts_.height = ((header[1] & 0x0F) << 8) | header[2];
            facts_.frame_rate_code = header[3] & 0x0F;
        }
        break;
    case extension_code:
        // The sequence extension's ID is 1, in the high four bits of its first byte.
        if (!header.empty() && (header[0] >> 4) == 1) {
            facts_.sequence_extension = true;
        }
        break;
    case picture_code: picture(header); break;
    default: break;
    }
}

void gop_list_builder::picture(std::span<const std::uint8_t> header)
{
    const std::int64_t start = entry_point_ >= 0 ? entry_point_ : pending_offset_ - 4;
    entry_point_ = -1;
    const std::int64_t decoded_before = facts_.pictures - gop_first_picture_;
    ++facts_.pictures;
    if (header.size() < 2) {
        return;
    }
    const int temporal_reference = (header[0] << 2) | (header[1] >> 6);
    const int type = (header[1] >> 3) & 0x07;
    if (type == bidirectional_picture) {
        ++facts_.b_pictures;
    } else if (type == intra_picture) {
        facts_.gop_list.push_back({gop_first_picture_ + place_in_gop(temporal_reference, decoded_before), start});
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
