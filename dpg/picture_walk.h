#pragma once

#include "mpeg1_video.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The one walk through an MPEG-1 video elementary stream: everything that asks where a picture begins,
// which one it is or where a decoder can start on it (the GOP list, the check, the remux) hears it from
// here. Fed in pieces of any size; it keeps only the few bytes a start code or a header split between
// two pieces needs.
namespace dpg {

// A picture's headers as they lie in the stream. Offsets are stream offsets; -1 where there is none.
struct walked_picture {
    std::int64_t number = 0; // in stream (decoding) order, from 0
    bool has_header = false; // the picture header's first two bytes were there before the next code
    picture_type type = picture_type::unknown;
    int temporal_reference = 0;
    // In display order, from 0: the pictures of the earlier GOPs, then the picture's place in its own.
    std::int64_t display_number = 0;
    // Where a decoder can start on it: the first of the sequence headers, GOP headers and the picture
    // start code that lead to it one after another (user data and extensions between them do not
    // break the lead; a sequence end code, a sequence header cut short or any other start code does).
    // This is where an MPEG parser puts the picture's packet, unless user data comes first.
    std::int64_t start = 0;
    std::int64_t sequence_offset = -1; // the last sequence header of the lead
    std::int64_t group_offset = -1;    // the last GOP header of the lead
    std::int64_t picture_offset = 0;   // its picture start code
    // From `start` to the next picture's `start`, or to the stream's end for the last one.
    std::int64_t size = 0;

    bool operator==(const walked_picture&) const = default;

    // True when `offset` is one of the headers a decoder can start on it from.
    bool begins_at(std::int64_t offset) const
    {
        return offset == start || offset == sequence_offset || offset == group_offset || offset == picture_offset;
    }
};

// The stream's first bytes are a sequence header's start code.
bool begins_with_sequence_header(std::span<const std::uint8_t> bytes);

// The picture's place in its GOP from its temporal_reference (ten bits, counting modulo 1024), taking
// the count nearest to its place in decoding order where a GOP outgrows the ten bits; never negative.
std::int64_t place_in_gop(int temporal_reference, std::int64_t decoded_before);

class picture_walk {
public:
    using picture_handler = std::function<void(const walked_picture&)>;

    // `position` is the stream offset of the first byte fed. Each picture is handed over once its size
    // is known: when the next picture's start code arrives, or at finish().
    explicit picture_walk(picture_handler on_picture, std::int64_t position = 0);

    void feed(std::span<const std::uint8_t> bytes);
    // The stream has ended: a header it ended inside counts with the bytes there were.
    void finish();

    std::int64_t pictures() const { return pictures_; } // picture start codes so far
    // The first sequence header with its picture size and rate (at least 4 bytes of it); nullopt before.
    const std::optional<sequence_header>& first_sequence() const { return first_sequence_; }
    // An extension of ID 1 right after a sequence header: the stream is MPEG-2.
    bool sequence_extension() const { return sequence_extension_; }
    // Where the last picture handed over ends for certain: the start of the next picture's headers, or
    // for the stream's last picture the first start code after its slices that is no slice's (a
    // sequence end, the headers of a picture the stream ends inside); nullopt when the stream ends
    // among that picture's slices or before them, as a copy cut short does.
    std::optional<std::int64_t> last_picture_end() const { return last_picture_end_; }

private:
    void start_code(std::uint8_t code, std::int64_t offset);
    void header_complete();
    void hand_over(std::int64_t end, std::optional<std::int64_t> certain_end);

    picture_handler on_picture_;
    std::int64_t position_ = 0; // stream offset of the next byte fed
    std::uint32_t scan_state_ = ~std::uint32_t{0};
    // The header bytes after the last start code, while fewer than it needs have arrived.
    std::uint8_t pending_code_ = 0;
    std::array<std::uint8_t, 8> pending_{};
    std::size_t pending_size_ = 0;
    std::size_t pending_needed_ = 0;
    std::int64_t pending_offset_ = 0;
    // The headers met since the last picture that still lead up to the next one.
    std::int64_t lead_start_ = -1;
    std::int64_t lead_sequence_ = -1;
    std::int64_t lead_group_ = -1;
    bool after_sequence_header_ = false;
    // The picture whose end is not yet known.
    std::optional<walked_picture> current_;
    bool current_has_slice_ = false;
    std::optional<std::int64_t> after_slices_; // the first other start code after the current picture's slices
    std::optional<std::int64_t> last_picture_end_;
    std::int64_t pictures_ = 0;
    std::int64_t group_first_picture_ = 0; // pictures before the current GOP
    std::optional<sequence_header> first_sequence_;
    bool sequence_extension_ = false;
};

} // namespace dpg
