/*
 * Checks the conversion between 24-bit RGB pictures and 16-bit thumbnail pixels in both
 * directions, then the reading of a thumbnail from a file. The helpers make single-colour pictures
 * and view byte vectors as the fixed-size spans the conversion takes. The file test starts from
 * one valid version 4 file and spoils it in one way at a time.
 */
#include "dpg/thumbnail.h"

#include "dpg_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using velmux_test::bytes;

bytes rgb_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    bytes rgb(dpg::thumbnail_rgb_size);
    for (std::size_t i = 0; i < dpg::thumbnail_pixels; ++i) {
        rgb[3 * i] = red;
        rgb[3 * i + 1] = green;
        rgb[3 * i + 2] = blue;
    }
    return rgb;
}

// The span's length is part of its type and is not compared with the vector, so the vector must
// hold at least that many bytes. It must also outlive the span, which owns nothing.
std::span<const std::uint8_t, dpg::thumbnail_rgb_size> rgb_span(const bytes& rgb)
{
    return std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(rgb.data(), dpg::thumbnail_rgb_size);
}

std::span<const std::uint8_t, dpg::thumbnail_size> packed_span(const bytes& packed)
{
    return std::span<const std::uint8_t, dpg::thumbnail_size>(packed.data(), dpg::thumbnail_size);
}

TEST(Thumbnail, pixelBitsAreOpaqueBlueGreenRedLittleEndian)
{
    struct colour {
        const char* name;
        std::array<std::uint8_t, 3> rgb;
        std::array<std::uint8_t, 2> packed;
    };
    // Red sits in bits 0 to 4, green in 5 to 9, blue in 10 to 14, and bit 15 is set. In the last
    // case 5 * 31 / 255 is about 0.6 and gives 1, 3 gives 0 and 252 gives 31, so the pixel is
    // 0xFC01, stored as 01 FC. Dropping the low three bits would turn the 5 into 0.
    const colour cases[] = {
        {"black", {0, 0, 0}, {0x00, 0x80}},       {"red", {255, 0, 0}, {0x1F, 0x80}},
        {"green", {0, 255, 0}, {0xE0, 0x83}},     {"blue", {0, 0, 255}, {0x00, 0xFC}},
        {"white", {255, 255, 255}, {0xFF, 0xFF}}, {"rounded to nearest", {5, 3, 252}, {0x01, 0xFC}},
    };
    for (const auto& c : cases) {
        const auto rgb = rgb_of(c.rgb[0], c.rgb[1], c.rgb[2]);
        const auto packed = dpg::pack_thumbnail(rgb_span(rgb));
        ASSERT_EQ(packed.size(), dpg::thumbnail_size) << c.name;
        EXPECT_EQ(packed[0], c.packed[0]) << c.name;
        EXPECT_EQ(packed[1], c.packed[1]) << c.name;
        // The high byte of the last pixel, which shows that the conversion reached the end of the
        // picture.
        EXPECT_EQ(packed[dpg::thumbnail_size - 1], c.packed[1]) << c.name;
    }
    EXPECT_EQ(dpg::black_thumbnail(), dpg::pack_thumbnail(rgb_span(rgb_of(0, 0, 0))));
}

TEST(Thumbnail, everyFiveBitValueSurvivesUnpackAndPackInEveryChannel)
{
    // One pixel per combination of a 5-bit value in one channel and its place in the picture.
    bytes packed(dpg::thumbnail_size);
    // value runs through 0 to 31, shift moves to the next channel every 32 pixels, and other,
    // placed in the channel after it, steps every 96. Pixel 100 has value 4, shift 0 and other 1,
    // giving 0x8024.
    for (std::size_t i = 0; i < dpg::thumbnail_pixels; ++i) {
        const unsigned value = i % 32;
        const unsigned shift = 5 * ((i / 32) % 3);
        const unsigned other = (i / 96) % 32;
        const unsigned pixel = 0x8000U | (value << shift) | (other << ((shift + 5) % 15));
        packed[2 * i] = static_cast<std::uint8_t>(pixel & 0xFF);
        packed[2 * i + 1] = static_cast<std::uint8_t>(pixel >> 8);
    }
    const auto rgb = dpg::unpack_thumbnail(packed_span(packed));
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[3 * 31], 255); // red 31 of pixel 31 is full red
    EXPECT_EQ(dpg::pack_thumbnail(rgb_span(rgb)), packed);
}

TEST(Thumbnail, readFromAVersion4FileOnly)
{
    velmux_test::temp_dir dir;
    const auto pixels = velmux_test::pattern(dpg::thumbnail_size, 0x21);
    bytes v4 = velmux_test::dpg_header({.version = '4'});
    v4.resize(dpg::thumbnail_offset);
    std::copy(dpg::thumbnail_tag.begin(), dpg::thumbnail_tag.end(), v4.begin() + 48);
    v4.insert(v4.end(), pixels.begin(), pixels.end());
    // Each variant differs from the accepted file in one point: the tag's first letter, the
    // version digit, or a missing last byte.
    auto untagged = v4;
    untagged[48] = 't';
    auto v2 = v4;
    v2[3] = '2';
    auto short_file = v4;
    short_file.pop_back();

    struct case_ {
        const char* name;
        bytes content;
        bool present;
    };
    const case_ cases[] = {{"version 4", v4, true},
                           {"no THM0 tag", untagged, false},
                           {"version 2", v2, false},
                           {"ends inside the thumbnail", short_file, false},
                           {"only a header", velmux_test::dpg_header({.version = '4'}), false}};
    for (const auto& c : cases) {
        const auto path = dir.file("t.dpg");
        velmux_test::write_file(path, c.content);
        io::input_file file;
        ASSERT_FALSE(file.open(path)) << c.name;
        std::optional<bytes> got;
        // A file without a thumbnail is no error: the status stays empty and so does got.
        EXPECT_FALSE(dpg::read_thumbnail(file, got)) << c.name;
        ASSERT_EQ(got.has_value(), c.present) << c.name;
        if (c.present) {
            EXPECT_EQ(*got, pixels) << c.name;
        }
    }
}

} // namespace
