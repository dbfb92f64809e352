/*
 * Converts GOP lists between entries and bytes, reads them from a file in bounded pieces, and
 * builds them by scanning a video stream. In a scan, scan_video_stream feeds buffers to a
 * gop_list_builder, whose picture walk calls back for the pictures it finds; the callback collects
 * entries and counts in facts_. finish must follow the last feed, because the totals and the
 * stream's dimensions are taken from the walk only then.
 */
#include "gop_list.h"

#include "byte_order.h"
#include "mpeg1_video.h"

#include <algorithm>

namespace dpg {
std::vector<std::uint8_t> encode_gop_list(std::span<const gop_entry> entries)
{
    std::vector<std::uint8_t> bytes(entries.size() * gop_entry_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Frame and offset are cut to their low 32 bits, hence the caller's duty to check the
        // range. Frame 12 at offset 300 becomes 0C 00 00 00 2C 01 00 00.
        write_le32(bytes, i * gop_entry_size, static_cast<std::uint32_t>(entries[i].frame));
        write_le32(bytes, i * gop_entry_size + 4, static_cast<std::uint32_t>(entries[i].offset));
    }
    return bytes;
}

namespace {

void decode_into(std::span<const std::uint8_t> bytes, std::vector<gop_entry>& entries)
{
    // The division drops an incomplete entry: 20 bytes give 2 entries and the last 4 are ignored.
    entries.resize(bytes.size() / gop_entry_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The step through int32_t keeps the sign when widening to 64 bits: FF FF FF FF reads as
        // -1, not 4294967295.
        entries[i].frame = static_cast<std::int32_t>(read_le32(bytes, i * gop_entry_size));
        entries[i].offset = static_cast<std::int32_t>(read_le32(bytes, i * gop_entry_size + 4));
    }
}

} // namespace

std::vector<gop_entry> decode_gop_list(std::span<const std::uint8_t> bytes)
{
    std::vector<gop_entry> entries;
    decode_into(bytes, entries);
    return entries;
}

io::io_status read_gop_list(io::input_file& file, byte_range range, const gop_list_piece& take)
{
    // A multiple of the entry's size, so that every piece but the last holds whole entries only.
    constexpr std::int64_t piece_size = std::int64_t{8192} * gop_entry_size;
    const std::int64_t whole = range.size / std::int64_t{gop_entry_size} * std::int64_t{gop_entry_size};
    // Never larger than one piece, whatever size the header claims. A negative size is clamped to
    // an empty buffer, and the loop below then does not run.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(whole, 0, piece_size)));
    std::vector<gop_entry> entries; // one piece's, the same memory for every piece
    // A list of 20000 entries, 160000 bytes, arrives in pieces of 65536, 65536 and 28928 bytes.
    for (std::int64_t done = 0; done < whole;) {
        const auto want = static_cast<std::size_t>(std::min(whole - done, piece_size));
        std::size_t got = 0;
        if (auto failure = file.read_at(range.offset + done, std::span(bytes).first(want), got)) {
            return failure;
        }
        // A piece that comes back short is not handed on in part; the pieces before it have
        // already gone to take.
        if (got < want) {
            return outcomes::failure(outcomes::kind::ended_early, file.path());
        }
        done += static_cast<std::int64_t>(got);
        decode_into(std::span(bytes).first(got), entries);
        // Stopping early is a success, not a cancellation. The span is good only during the call,
        // as the next piece overwrites the entries.
        if (!take(entries)) {
            break;
        }
    }
    return std::nullopt;
}

gop_list_builder::gop_list_builder()
    : walk_([this](const walked_picture& picture) {
          // Only the first oversized picture is recorded; later ones leave its position alone.
          if (larger_than_any_picture(picture.size) && !facts_.oversized_picture) {
              facts_.oversized_picture = picture.start;
          }
          if (picture.type == picture_type::bidirectional) {
              ++facts_.b_pictures;
          } else if (picture.type == picture_type::intra) {
              facts_.gop_list.push_back({picture.display_number, picture.start});
              if (picture.sequence_offset < 0) {
                  ++facts_.intra_without_sequence_header;
              }
          }
      })
{
}

void gop_list_builder::feed(std::span<const std::uint8_t> bytes)
{
    // Takes only what head_ still lacks: pieces of 3 and then 10 bytes add 3 and 1, and later
    // pieces add nothing. The walk below still gets every byte.
    const auto head = std::min(head_.size() - head_size_, bytes.size());
    std::copy_n(bytes.begin(), head, head_.begin() + static_cast<std::ptrdiff_t>(head_size_));
    head_size_ += head;
    walk_.feed(bytes);
}

void gop_list_builder::finish()
{
    // Has to come before the walk is asked for its results, so that they include what it still
    // held when the stream ended.
    walk_.finish();
    facts_.pictures = walk_.pictures();
    // Only the bytes received are judged, so the zero filling of a stream shorter than 4 bytes
    // plays no part.
    facts_.starts_with_sequence_header = begins_with_sequence_header(std::span(head_).first(head_size_));
    facts_.sequence_extension = walk_.sequence_extension();
    if (const auto& sequence = walk_.first_sequence()) {
        facts_.width = sequence->width;
        facts_.height = sequence->height;
        facts_.frame_rate_code = sequence->frame_rate_code;
    }
}

io::io_status scan_video_stream(io::input_file& file, byte_range range, video_stream_facts& facts,
                                const io::copy_observer& observer)
{
    gop_list_builder builder;
    std::vector<std::uint8_t> buffer(io::copy_buffer_size);
    std::int64_t done = 0;
    while (done < range.size) {
        // Asked before each read, so a stop takes effect between buffers and leaves the caller's
        // facts untouched.
        if (observer && !observer(done, range.size)) {
            return outcomes::failure(outcomes::kind::cancelled, file.path());
        }
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(range.size - done, io::copy_buffer_size));
        std::size_t got = 0;
        if (auto failure = file.read_at(range.offset + done, std::span(buffer.data(), want), got)) {
            return failure;
        }
        // A short read is fine here, as the walk takes pieces of any size; only a read of nothing
        // means the file ended before the range did.
        if (got == 0) {
            return outcomes::failure(outcomes::kind::ended_early, file.path());
        }
        builder.feed(std::span(buffer.data(), got));
        done += static_cast<std::int64_t>(got);
    }
    builder.finish();
    if (observer) {
        // Reports completion; the answer is ignored because there is nothing left to stop.
        observer(range.size, range.size);
    }
    facts = builder.facts();
    return std::nullopt;
}

} // namespace dpg
