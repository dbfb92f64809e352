/*
 * Checks the file header that dpg::encode_dpg_header builds from a set of stream sizes and rates,
 * and the conversion of a frame rate into its 16-bit field. Complete headers are compared byte by
 * byte with hex text, then one is decoded through the reading records so that writer and reader
 * are held to the same layout. The refusal cases work at the exact limit of the signed 32-bit
 * offsets, with the largest accepted file next to one that is just too long.
 */
#include "dpg/records.h"
#include "dpg/writer.h"

#include "dpg_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

using velmux_test::hex;

struct written_header_case {
    std::string name;
    dpg::dpg_header_values values;
    std::string expected; // hex bytes
};

class HeaderBytes : public testing::TestWithParam<written_header_case> {};

// The header length is tied to the layout table as well: stream data starts right behind the
// header, except in version 4, where the thumbnail pixels lie between them.
TEST_P(HeaderBytes, areTheConvertersLayout)
{
    const auto& c = GetParam();
    const auto header = dpg::encode_dpg_header(c.values);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(*header, hex(c.expected));
    EXPECT_EQ(static_cast<std::size_t>(dpg::layout_of(c.values.version).data_start),
              header->size() + (c.values.version == 4 ? dpg::thumbnail_size : 0));
}

// 722 frames at 24 fps, 488,448 bytes of audio, 643,705 of video, 61 GOP entries.
constexpr dpg::dpg_header_values film{4, 722, 6144, 32000, 0, 488448, 643705, 61};

// Changes nothing but the version, so differences between the expected headers come from the
// layout alone.
dpg::dpg_header_values as_version(int version)
{
    auto values = film;
    values.version = version;
    return values;
}

// Offsets are running sums. In version 4 the audio starts at 52 + 98304 = 98356 (34 80 01 00), the
// video 488448 bytes later at 586804 (34 f4 08 00), and the GOP list after another 643705 bytes at
// 1230509 (ad c6 12 00). Versions 2, 1 and 0 start their audio at 48, 40 and 36. Versions 1 and 0
// have no GOP fields, so the 61 entries leave no trace there.
INSTANTIATE_TEST_SUITE_P(
    Versions, HeaderBytes,
    testing::Values(
        written_header_case{
            "version4KnownGood", film,
            "44 50 47 34 d2 02 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 34 80 01 00 00 74 07 00 34 f4 08 00 "
            "79 d2 09 00 ad c6 12 00 e8 01 00 00 03 00 00 00 54 48 4d 30 "},
        // Without a thumbnail the audio starts right after the header; GopListOffset follows the video.
        written_header_case{
            "version2", as_version(2),
            "44 50 47 32 d2 02 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 30 00 00 00 00 74 07 00 30 74 07 00 "
            "79 d2 09 00 a9 46 11 00 e8 01 00 00 03 00 00 00 "},
        written_header_case{
            "version1", as_version(1),
            "44 50 47 31 d2 02 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 28 00 00 00 00 74 07 00 28 74 07 00 "
            "79 d2 09 00 03 00 00 00 "},
        written_header_case{
            "version0", as_version(0),
            "44 50 47 30 d2 02 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 24 00 00 00 00 74 07 00 24 74 07 00 "
            "79 d2 09 00 "},
        // NTSC rate, mono Layer II at another rate: the fields are written as given.
        written_header_case{
            "version2Ntsc", dpg::dpg_header_values{2, 1, 7672, 22050, 1, 0, 5, 0},
            "44 50 47 32 01 00 00 00 f8 1d 00 00 22 56 00 00 01 00 00 00 30 00 00 00 00 00 00 00 30 00 00 00 "
            "05 00 00 00 35 00 00 00 00 00 00 00 03 00 00 00 "}),
    [](const auto& info) { return info.param.name; });

TEST(HeaderBytes, refusedForVersionsNotWrittenAndForFilesBeyondTheFields)
{
    struct refused {
        const char* name;
        dpg::dpg_header_values values;
    };
    // Kept in 64 bits so that max32 + 1 is a real value and does not overflow before it reaches
    // the encoder.
    const std::int64_t max32 = 0x7FFFFFFF;
    // The limit applies to the end of the last part, not to each size. For version 0, 36 + 100 +
    // (max32 - 100) is max32 + 36; for version 2, 48 + (max32 - 55) plus one GOP entry of 8 bytes
    // is max32 + 1.
    const refused cases[] = {
        {"version 3", as_version(3)},
        {"version 5", as_version(5)},
        {"negative version", as_version(-1)},
        {"frames beyond int32", {4, max32 + 1, 6144, 32000, 0, 10, 10, 1}},
        {"negative audio size", {0, 1, 6144, 32000, 0, -1, 10, 0}},
        {"video ends beyond int32", {0, 1, 6144, 32000, 0, 100, max32 - 100, 0}},
        {"GOP list ends beyond int32", {2, 1, 6144, 32000, 0, 0, max32 - 48 - 7, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(dpg::encode_dpg_header(c.values).has_value()) << c.name;
    }
    // The largest file that fits: its last byte at offset 2^31 - 2.
    EXPECT_TRUE(dpg::encode_dpg_header({2, 1, 6144, 32000, 0, 0, max32 - 48 - 8, 1}).has_value());
    // The same limit without a GOP list: 36 + 100 + (max32 - 136) ends exactly at max32.
    EXPECT_TRUE(dpg::encode_dpg_header({0, 1, 6144, 32000, 0, 100, max32 - 136, 0}).has_value());
}

TEST(HeaderBytes, version4HeaderDecodesThroughTheSameRecords)
{
    const auto header = *dpg::encode_dpg_header(film);
    const std::span<const std::uint8_t> bytes(header);
    const auto main = dpg::decode<dpg::DPG_HEADER>(bytes.first<dpg::DPG_HEADER::size>());
    const auto extra = dpg::decode<dpg::DPG2_HEADER>(bytes.subspan<dpg::DPG_HEADER::size, dpg::DPG2_HEADER::size>());
    // The tag starts at 48, the length of a version 2 header, so version 4 extends that layout
    // instead of rearranging it.
    const auto tag = dpg::decode<dpg::DPG4_THUMBNAIL_HEADER>(bytes.subspan<48, dpg::DPG4_THUMBNAIL_HEADER::size>());
    EXPECT_EQ(main.AudioStreamOffset, 52 + 98304);
    EXPECT_EQ(extra.GopListOffset, main.VideoStreamOffset + main.VideoStreamSize);
    EXPECT_EQ(extra.GopListSize, 61 * 8);
    EXPECT_EQ(tag.ThumbnailTag, dpg::thumbnail_tag);
}

// 24000 / 1001 * 256 is 6137.86 and gives 6137, where rounding would give 6138. At 128 the product
// is 32768, one too many for an int16, so there is no field value; zero and negative rates have
// none either.
TEST(FpsField, isTheRateTimes256Truncated)
{
    struct rate {
        double fps;
        std::optional<std::int16_t> field;
    };
    const rate cases[] = {
        {24, 6144},    {30000.0 / 1001, 7672}, {24000.0 / 1001, 6137}, {12.5, 3200},      {5, 1280},
        {29.97, 7672}, {127.99, 32765},        {128, std::nullopt},    {0, std::nullopt}, {-24, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dpg::fps_field(c.fps), c.field) << c.fps;
    }
}

} // namespace
