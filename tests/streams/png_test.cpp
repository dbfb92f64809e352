// The PNG writer's file, read back chunk by chunk: the layout every build writes (signature, IHDR,
// IDAT, IEND), each CRC against a bitwise CRC-32 of the test's own, and the image data inflated row by
// row. Runs in the Windows build too, whose thumbnails come from the same writer.

#include "dpg_fixture.h"

#include "streams/png.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velmux_test;

// CRC-32 as PNG defines it (reflected, polynomial 0xEDB88320), one bit at a time.
std::uint32_t crc32_of(const bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const auto byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return ~crc;
}

std::uint32_t be32(const bytes& content, std::size_t offset)
{
    return std::uint32_t{content.at(offset)} << 24 | std::uint32_t{content.at(offset + 1)} << 16 |
           std::uint32_t{content.at(offset + 2)} << 8 | std::uint32_t{content.at(offset + 3)};
}

struct chunk {
    std::string type;
    bytes data;
};

// The chunks after the signature; a CRC that does not match fails the test.
std::vector<chunk> chunks_of(const bytes& png)
{
    std::vector<chunk> chunks;
    std::size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const auto length = be32(png, offset);
        const bytes typed(png.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                          png.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
        EXPECT_EQ(be32(png, offset + 8 + length), crc32_of(typed)) << "chunk at " << offset;
        chunks.push_back({std::string(typed.begin(), typed.begin() + 4), bytes(typed.begin() + 4, typed.end())});
        offset += 12 + length;
    }
    EXPECT_EQ(offset, png.size()) << "bytes after the last whole chunk";
    return chunks;
}

TEST(png_writer, writesIhdrIdatIendWithUnfilteredRgbRows)
{
    // 3 x 2: red, green, blue; then three greys.
    const streams::rgb_picture picture{
        3, 2, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x10, 0x10, 0x10, 0x80, 0x80, 0x80, 0xFE, 0xFE, 0xFE}};
    const auto png = streams::encode_png(picture);
    ASSERT_TRUE(png);
    ASSERT_GE(png->size(), 8u);
    EXPECT_EQ(bytes(png->begin(), png->begin() + 8), hex("89 50 4E 47 0D 0A 1A 0A"));
    const auto chunks = chunks_of(*png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 3, height 2, 8 bits, colour type 2 (RGB), deflate, filter method 0, no interlace.
    EXPECT_EQ(chunks[0].data, hex("00 00 00 03 00 00 00 02 08 02 00 00 00"));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_EQ(chunks[2].data, bytes{});
    // The last twelve bytes of every PNG file.
    EXPECT_EQ(bytes(png->end() - 12, png->end()), hex("00 00 00 00 49 45 4E 44 AE 42 60 82"));

    bytes rows(64);
    uLongf size = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &size, chunks[1].data.data(), static_cast<uLong>(chunks[1].data.size())), Z_OK);
    rows.resize(size);
    EXPECT_EQ(rows, hex("00 FF 00 00 00 FF 00 00 00 FF "
                        "00 10 10 10 80 80 80 FE FE FE"));
}

TEST(png_writer, refusesAPictureWhosePixelsDoNotFillIt)
{
    for (const auto& picture : {streams::rgb_picture{3, 2, bytes(17)}, streams::rgb_picture{0, 0, {}},
                                streams::rgb_picture{-1, 2, bytes(6)}}) {
        EXPECT_FALSE(streams::encode_png(picture)) << picture.width << " x " << picture.height;
    }
}

} // namespace
