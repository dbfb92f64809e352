/*
 * Converts pictures between RGB24 and the file's 16-bit pixels, and finds the stored picture in a
 * version 4 file. read_thumbnail keeps a file without a thumbnail, which leaves `packed` empty,
 * apart from a read that failed. thumbnail_absence then explains the first case from the header
 * facts an opened dpg_file holds, without reading again.
 */
#include "thumbnail.h"

#include "byte_order.h"

#include <array>

namespace dpg {
namespace {

constexpr std::uint16_t opaque_bit = 0x8000;

std::uint16_t to_5_bits(std::uint8_t value)
{
    // Adding 127, half the divisor, makes the integer division round to nearest: 4 gives 251 / 255
    // = 0, 5 gives 282 / 255 = 1, and 255 gives 31.
    return static_cast<std::uint16_t>((value * 31 + 127) / 255);
}

std::uint8_t to_8_bits(unsigned value)
{
    // Repeating the top three bits at the bottom spreads 0 to 31 over the full 0 to 255: 31
    // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132.
    return static_cast<std::uint8_t>((value << 3) | (value >> 2));
}

} // namespace

std::vector<std::uint8_t> pack_thumbnail(std::span<const std::uint8_t, thumbnail_rgb_size> rgb)
{
    std::vector<std::uint8_t> packed(thumbnail_size);
    for (std::size_t i = 0; i < thumbnail_pixels; ++i) {
        const auto red = to_5_bits(rgb[3 * i]);
        const auto green = to_5_bits(rgb[3 * i + 1]);
        const auto blue = to_5_bits(rgb[3 * i + 2]);
        write_le16(packed, 2 * i, static_cast<std::uint16_t>(opaque_bit | (blue << 10) | (green << 5) | red));
    }
    return packed;
}

std::vector<std::uint8_t> unpack_thumbnail(std::span<const std::uint8_t, thumbnail_size> packed)
{
    std::vector<std::uint8_t> rgb(thumbnail_rgb_size);
    for (std::size_t i = 0; i < thumbnail_pixels; ++i) {
        const unsigned pixel = read_le16(packed, 2 * i);
        rgb[3 * i] = to_8_bits(pixel & 0x1FU);
        rgb[3 * i + 1] = to_8_bits((pixel >> 5) & 0x1FU);
        rgb[3 * i + 2] = to_8_bits((pixel >> 10) & 0x1FU);
    }
    return rgb;
}

std::vector<std::uint8_t> black_thumbnail()
{
    std::vector<std::uint8_t> packed(thumbnail_size);
    for (std::size_t i = 0; i < thumbnail_pixels; ++i) {
        write_le16(packed, 2 * i, opaque_bit);
    }
    return packed;
}

io::io_status read_thumbnail(io::input_file& file, std::optional<std::vector<std::uint8_t>>& packed)
{
    // Cleared first, so that the early returns below leave no older picture behind.
    packed.reset();
    std::array<std::uint8_t, thumbnail_offset> header{};
    std::size_t got = 0;
    if (auto failure = file.read_at(0, header, got)) {
        return failure;
    }
    if (got < header.size()) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(header);
    const auto main = decode<DPG_HEADER>(bytes.first<DPG_HEADER::size>());
    // The tag is the last four of the 52 header bytes, offsets 48 to 51.
    const auto tag = decode<DPG4_THUMBNAIL_HEADER>(
        bytes.subspan<thumbnail_offset - DPG4_THUMBNAIL_HEADER::size>().first<DPG4_THUMBNAIL_HEADER::size>());
    if (main.Magic != tag3{'D', 'P', 'G'} || version_value(main.Version) != 4 || tag.ThumbnailTag != thumbnail_tag) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> pixels(thumbnail_size);
    if (auto failure = file.read_at(thumbnail_offset, pixels, got)) {
        return failure;
    }
    // A file that ends inside the pixels is no read failure: `packed` stays empty and the status
    // still says success.
    if (got == pixels.size()) {
        packed = std::move(pixels);
    }
    return std::nullopt;
}

outcomes::outcome thumbnail_absence(const dpg_file& file)
{
    if (!has_thumbnail(file.header.Version)) {
        return outcomes::failure(outcomes::kind::no_thumbnail, file.path);
    }
    if (!file.thumbnail) {
        auto absence = outcomes::failure(outcomes::kind::thumbnail_tag_missing, file.path);
        absence.offset = thumbnail_offset - static_cast<std::int64_t>(DPG4_THUMBNAIL_HEADER::size);
        absence.total = file.file_size;
        return absence;
    }
    const auto& tag = file.thumbnail->ThumbnailTag;
    if (tag != thumbnail_tag) {
        auto absence = outcomes::failure(outcomes::kind::thumbnail_tag_unknown, file.path);
        absence.detail.assign(tag.begin(), tag.end());
        return absence;
    }
    // Reached by elimination: version and tag are right, so the pixels must be incomplete. This
    // holds for a file in which read_thumbnail found nothing.
    auto absence = outcomes::failure(outcomes::kind::thumbnail_cut_short, file.path);
    absence.offset = thumbnail_offset;
    absence.size = static_cast<std::int64_t>(thumbnail_size);
    absence.total = file.file_size;
    return absence;
}

} // namespace dpg
