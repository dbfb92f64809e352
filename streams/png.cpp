/*
 * Turns an RGB picture into PNG bytes in memory and puts them on disk. encode_png checks the
 * dimensions against the pixel buffer, sets a filter byte before each row, deflates all rows in
 * one call and frames the result as chunks behind the signature. write_png encodes before it
 * creates the replacement file, so a failed encoding leaves no output begun.
 */
#include "png.h"

#include "io/file_io.h"
#include "outcomes/outcome.h"

#include <array>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>

#include <zlib.h>

namespace streams {
namespace {

// PNG's integers are big-endian.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Shifts the top byte out first whatever the host's byte order: 0x00000102 is appended as 00
    // 00 01 02.
    for (const int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Length, type, data, and the CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data)
{
    // The length counts the data alone, so an empty chunk still takes 12 bytes: length, type and
    // CRC.
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const auto type_start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // Taken only after both inserts, which may reallocate `out`, and starting at the type because
    // earlier chunks and the length stay outside the CRC.
    const auto covered = std::span<const std::uint8_t>(out).subspan(type_start);
    auto crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, covered.data(), static_cast<uInt>(covered.size()));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const rgb_picture& picture)
{
    const auto row_size = static_cast<std::size_t>(picture.width) * 3;
    const auto rows = static_cast<std::size_t>(picture.height);
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != row_size * rows) {
        return std::nullopt;
    }
    // Each row behind its filter type, 0 (none).
    std::vector<std::uint8_t> filtered;
    // One extra byte per row: a 2 by 2 picture has 12 pixel bytes and 14 filtered ones.
    filtered.reserve((row_size + 1) * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        filtered.push_back(0);
        const auto start = picture.pixels.begin() + static_cast<std::ptrdiff_t>(row * row_size);
        filtered.insert(filtered.end(), start, start + static_cast<std::ptrdiff_t>(row_size));
    }
    // uLong has 32 bits on some platforms, where the casts below would cut a larger size short.
    if (filtered.size() > std::numeric_limits<uLong>::max()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(filtered.size())));
    // Holds the buffer's capacity going in and the compressed length coming out, to which the
    // buffer is then shrunk.
    auto deflated_size = static_cast<uLongf>(deflated.size());
    if (compress2(deflated.data(), &deflated_size, filtered.data(), static_cast<uLong>(filtered.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    deflated.resize(deflated_size);

    constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> png(signature.begin(), signature.end());
    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(picture.width));
    put_be32(header, static_cast<std::uint32_t>(picture.height));
    // Bit depth 8, colour type 2 (RGB), compression 0, filter method 0, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", deflated);
    put_chunk(png, "IEND", {});
    return png;
}

outcomes::status write_png(const rgb_picture& picture, const std::string& output, bool overwrite)
{
    std::error_code error;
    // Spares the encoding when the output is already there. symlink_status does not follow links,
    // so a dangling link counts as existing too.
    if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return outcomes::failure(outcomes::kind::existing_kept, output);
    }
    const auto png = encode_png(picture);
    if (!png) {
        // zlib fails only without the memory it needs.
        return outcomes::with_kept(
            outcomes::failure(outcomes::kind::cannot_write, output, std::make_error_code(std::errc::not_enough_memory)),
            outcomes::kept::nothing_written);
    }
    io::replacement_file file;
    auto failure = file.create(output);
    if (!failure) {
        failure = file.write(*png);
    }
    if (!failure) {
        // Decides again about an existing file, as one may have appeared since the check above.
        failure = file.commit(overwrite ? io::existing_file::replace : io::existing_file::keep);
    }
    if (failure) {
        file.abandon();
        if (failure->kind != outcomes::kind::existing_kept) {
            failure->kept = outcomes::kept::nothing_written;
        }
        return failure;
    }
    return std::nullopt;
}

} // namespace streams
