#include "picture_scan.h"

#include <array>

namespace media {
namespace {

constexpr std::uint8_t user_data_code = 0xB2;
constexpr std::uint8_t extension_code = 0xB5;

// The headers met since the last picture that still lead up to the next one.
struct leading_headers {
    std::int64_t sequence = -1;
    std::int64_t group = -1;

    void clear() { sequence = group = -1; }
};

class picture_tracker {
public:
    picture_tracker(const std::function<void(const scanned_picture&)>& on_picture, video_scan& result)
        : on_picture_(on_picture), result_(result)
    {
    }

    // A start code at `offset`; returns how many bytes after its code byte the caller should hand to
    // header_bytes() (the fields a header's decoding needs).
    std::size_t start_code(std::uint8_t code, std::int64_t offset)
    {
        if (code == dpg::sequence_header_code) {
            leading_.clear();
            leading_.sequence = offset;
            return result_.sequence ? 0 : 8;
        }
        if (code == dpg::group_start_code) {
            if (leading_.sequence < 0 || leading_.group >= 0) {
                leading_.clear();
            }
            leading_.group = offset;
            group_base_ = result_.pictures;
            return 0;
        }
        if (code == user_data_code || code == extension_code || dpg::is_slice_code(code)) {
            return 0;
        }
        if (code == dpg::picture_start_code) {
            // A sequence header, when there is one, comes before the GOP header.
            finish(leading_.sequence >= 0 ? leading_.sequence : leading_.group >= 0 ? leading_.group : offset);
            current_ =
                scanned_picture{leading_.sequence, leading_.group, offset, 0, dpg::picture_type::unknown, group_base_};
            have_current_ = true;
            leading_.clear();
            ++result_.pictures;
            return 2;
        }
        // A sequence end or any other code: what follows begins no picture.
        leading_.clear();
        return 0;
    }

    void header_bytes(std::uint8_t code, std::span<const std::uint8_t> bytes)
    {
        if (code == dpg::sequence_header_code) {
            result_.sequence = dpg::parse_sequence_header(bytes);
        } else if (const auto header = dpg::parse_picture_header(bytes)) {
            current_.type = header->type;
            current_.display_number = group_base_ + header->temporal_reference;
        }
    }

    // The picture in hand ends where the next one's headers begin, or at the stream's end.
    void finish(std::int64_t end)
    {
        if (!have_current_) {
            return;
        }
        current_.size = end - current_.first_offset();
        on_picture_(current_);
        have_current_ = false;
    }

private:
    const std::function<void(const scanned_picture&)>& on_picture_;
    video_scan& result_;
    leading_headers leading_;
    std::int64_t group_base_ = 0;
    scanned_picture current_;
    bool have_current_ = false;
};

} // namespace

dpg::io_status scan_pictures(range_reader& reader, std::int64_t stream_offset,
                             const std::function<void(const scanned_picture&)>& on_picture, video_scan& result)
{
    picture_tracker tracker(on_picture, result);
    std::uint32_t state = 0xFFFFFFFFU;
    // A header's fields follow its code; they may straddle two chunks.
    std::array<std::uint8_t, 8> fields{};
    std::size_t wanted = 0;
    std::size_t got = 0;
    std::uint8_t fields_code = 0;
    for (;;) {
        const std::int64_t base = stream_offset + reader.position();
        std::span<const std::uint8_t> chunk;
        if (auto failure = reader.next(chunk)) {
            return failure;
        }
        if (chunk.empty()) {
            break;
        }
        const auto* p = chunk.data();
        const auto* end = p + chunk.size();
        while (p < end) {
            if (got < wanted) {
                state = (state << 8) | *p;
                fields[got++] = *p++;
                if (got == wanted) {
                    tracker.header_bytes(fields_code, std::span(fields).first(got));
                }
                continue;
            }
            p = dpg::find_start_code(p, end, state);
            if ((state & 0xFFFFFF00U) != 0x100U) {
                continue;
            }
            fields_code = static_cast<std::uint8_t>(state);
            wanted = tracker.start_code(fields_code, base + (p - chunk.data()) - 4);
            got = 0;
        }
    }
    if (got < wanted && got > 0) {
        tracker.header_bytes(fields_code, std::span(fields).first(got));
    }
    tracker.finish(stream_offset + reader.size());
    return std::nullopt;
}

} // namespace media
