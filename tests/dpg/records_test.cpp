/*
 * Fills byte blocks with known patterns, decodes them into records, and compares either single
 * fields or the bytes that encoding gives back. The two kinds of check complement each other: a
 * round trip shows that no byte is lost, but it would still pass if two fields of equal type had
 * changed places, which shows only against expected offsets.
 */
#include "dpg/records.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

template <class Record> void expect_round_trip()
{
    std::array<std::uint8_t, Record::size> bytes{};
    // Neighbouring bytes differ, so a dropped or reordered byte changes the result. For the 92
    // bytes of AVI_MAIN_HEADER the values run from 0x80 to 0xDB, each with its top bit set.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x80});
    const auto record = dpg::decode<Record>(bytes);
    EXPECT_EQ(dpg::encode(record), bytes);
}

TEST(Records, everyRecordWritesBackTheBytesItWasReadFrom)
{
    expect_round_trip<dpg::DPG_HEADER>();
    expect_round_trip<dpg::DPG1_HEADER>();
    expect_round_trip<dpg::DPG2_HEADER>();
    expect_round_trip<dpg::DPG4_HEADER>();
    expect_round_trip<dpg::AVI_MAIN_HEADER>();
    expect_round_trip<dpg::AVI_STREAM_HEADER>();
}

TEST(Records, videoHeaderFieldsSitAtTheirStreamOffsets)
{
    std::array<std::uint8_t, 160> block{};
    // Each byte holds its own offset, so an expected value tells where it was read: RiffSize
    // 0x07060504 is bytes 4 to 7, lowest first.
    std::iota(block.begin(), block.end(), std::uint8_t{0});
    const std::span<const std::uint8_t> bytes(block);
    const auto main = dpg::decode<dpg::AVI_MAIN_HEADER>(bytes.first<92>());
    const auto stream = dpg::decode<dpg::AVI_STREAM_HEADER>(bytes.subspan<92, 68>());

    EXPECT_EQ(main.RiffSize, 0x07060504);
    EXPECT_EQ(main.FormType, (dpg::tag4{8, 9, 10, 11}));
    EXPECT_EQ(main.Height, 0x47464544);
    EXPECT_EQ(main.ReservedWords[4], 0x5B5A5958); // offsets 88..91: the next list's tag
    EXPECT_EQ(stream.StreamListSize, (dpg::tag4{92, 93, 94, 95}));
    EXPECT_EQ(stream.StreamType, (dpg::tag4{108, 109, 110, 111}));
    EXPECT_EQ(stream.Language, 0x7B7A);
    EXPECT_EQ(stream.InitialFrames, 0x7D7C);
    EXPECT_EQ(stream.InitialFramesHigh, (std::array<std::uint8_t, 2>{126, 127}));
    // From offset 128 on the bytes set the sign bit, so the unsigned literal is converted to the
    // negative int32 the field holds.
    EXPECT_EQ(stream.Scale, static_cast<std::int32_t>(0x83828180));
    EXPECT_EQ(stream.Rate, static_cast<std::int32_t>(0x87868584));
    EXPECT_EQ(stream.SampleSize, static_cast<std::int32_t>(0x9B9A9998));
    EXPECT_EQ(stream.RectByte0, 156);
    EXPECT_EQ(stream.RectByte3, 159);
    EXPECT_EQ(dpg::scale_offset, 128U);
    EXPECT_EQ(dpg::rate_offset, 132U);
}

TEST(Records, dpgHeaderDecodesSignedLittleEndianFields)
{
    std::array<std::uint8_t, 36> bytes{'D', 'P', 'G', '2'};
    bytes[8] = 0xFF; // Fps = -1
    bytes[9] = 0xFF;
    bytes[28] = 0x00; // VideoStreamOffset = 0x80000000
    bytes[31] = 0x80;
    const auto header = dpg::decode<dpg::DPG_HEADER>(bytes);
    EXPECT_EQ(header.Magic, (dpg::tag3{'D', 'P', 'G'}));
    EXPECT_EQ(header.Version, '2');
    EXPECT_EQ(header.Fps, -1);
    EXPECT_EQ(header.VideoStreamOffset, INT32_MIN);
}

} // namespace
