/*
 * Checks that dpg::picture_walk reports the same pictures for a byte stream however the stream is
 * cut into pieces. Small constant parts are joined into streams, and a table pairs each stream
 * with the pictures it must give. walk() feeds the pieces in order, calls finish() and returns
 * what the callback collected, while as_pictures() turns the table's rows into the same type so
 * that both sides compare whole. The same table also goes through the oracle from start_codes.h.
 * The tests outside the table cover a cut-off end, wrapped temporal references and what is told
 * about the sequence header.
 */
#include "dpg/picture_walk.h"

#include "start_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The picture walk against byte sequences written out here. Each part has a fixed size, so that the
// offsets in the expected entries can be counted by hand: a sequence header 12 bytes, a GOP header 8,
// a picture header 8, a slice 8, user data 6, an extension 5, a sequence end code or a reserved code 4.
namespace dpg {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of walked_picture. Without it a failed comparison would show the object's raw bytes instead of
// its fields.
void PrintTo(const walked_picture& p, std::ostream* out)
{
    *out << "{#" << p.number << " type " << static_cast<int>(p.type) << " tr " << p.temporal_reference << " shown "
         << p.display_number << " start " << p.start << " seq " << p.sequence_offset << " gop " << p.group_offset
         << " pic " << p.picture_offset << " size " << p.size << (p.has_header ? "" : " no header") << "}";
}
} // namespace dpg

namespace {

using bytes = std::vector<std::uint8_t>;
using dpg::picture_type;

// One-letter names keep the rows of the table short enough to read as columns.
constexpr auto I = picture_type::intra;
constexpr auto P = picture_type::predicted;
constexpr auto B = picture_type::bidirectional;

// 256 x 192, aspect code 1, frame_rate_code 3, a bit rate, a VBV size and no quantiser matrices.
const bytes sequence{0x00, 0x00, 0x01, 0xB3, 0x10, 0x00, 0xC0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const bytes gop{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
// Slice data with zero bytes in it that begin no start code.
const bytes slice{0x00, 0x00, 0x01, 0x01, 0x12, 0x00, 0x00, 0x34};
const bytes user_data{0x00, 0x00, 0x01, 0xB2, 'h', 'i'};
// ID 2, the sequence display extension (ID 1 would make the stream MPEG-2).
const bytes extension{0x00, 0x00, 0x01, 0xB5, 0x23};
// This code and the reserved one below consist of a start code alone. Either one ends the run of
// headers before a picture, so headers in front of it are not counted towards the picture behind
// it.
const bytes sequence_end{0x00, 0x00, 0x01, 0xB7};
const bytes reserved{0x00, 0x00, 0x01, 0xB0};

// The temporal reference has ten bits: the upper eight fill the fifth byte and the lower two the
// top of the sixth, with the picture type in the three bits below them. For 5 the fifth byte is 1
// and the top two bits of the sixth are 01. Callers keep the value below 1024, as higher bits
// would be lost in the cast.
bytes picture(int temporal_reference, picture_type type)
{
    return {0x00,
            0x00,
            0x01,
            0x00,
            static_cast<std::uint8_t>(temporal_reference >> 2),
            static_cast<std::uint8_t>(((temporal_reference & 3) << 6) | (static_cast<int>(type) << 3)),
            0xFF,
            0xF8};
}

// The order of the parts fixes every offset in the table. Sequence, GOP, picture and slice give 12
// + 8 + 8 + 8 = 36 bytes, with the picture start code at 20.
bytes joined(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One row of the table. An offset of -1 means that the picture has no such header of its own. The
// size runs from start to the start of the next picture, or to the end of the stream, so it takes
// in the headers in front of the picture as well as its slices.
struct expected {
    picture_type type;
    int temporal_reference;
    std::int64_t display_number;
    std::int64_t start;
    std::int64_t sequence_offset;
    std::int64_t group_offset;
    std::int64_t picture_offset;
    std::int64_t size;
};

std::vector<dpg::walked_picture> as_pictures(const std::vector<expected>& rows)
{
    std::vector<dpg::walked_picture> pictures;
    for (const auto& row : rows) {
        dpg::walked_picture p;
        // The number is the position in decoding order, taken before the row is appended, so the
        // first picture is 0. It can differ from the display number when there are B pictures.
        p.number = static_cast<std::int64_t>(pictures.size());
        // Each row describes a picture whose header is complete; the one without a header has a
        // test of its own further down.
        p.has_header = true;
        p.type = row.type;
        p.temporal_reference = row.temporal_reference;
        p.display_number = row.display_number;
        p.start = row.start;
        p.sequence_offset = row.sequence_offset;
        p.group_offset = row.group_offset;
        p.picture_offset = row.picture_offset;
        p.size = row.size;
        pictures.push_back(p);
    }
    return pictures;
}

// The walk over `content` fed in the pieces that begin at `cuts` (ascending, inside the content).
std::vector<dpg::walked_picture> walk(const bytes& content, const std::vector<std::size_t>& cuts)
{
    std::vector<dpg::walked_picture> found;
    // The callback appends to a local vector by reference, which holds because the walker does not
    // outlive this function.
    dpg::picture_walk walker([&](const dpg::walked_picture& p) { found.push_back(p); });
    std::size_t from = 0;
    for (const auto cut : cuts) {
        walker.feed(std::span(content).subspan(from, cut - from));
        from = cut;
    }
    // The piece after the last cut. With no cuts, from is still 0 and this call feeds the whole
    // content.
    walker.feed(std::span(content).subspan(from));
    // The last picture has no successor to mark its end, so its size is settled only when the
    // walker is told that the stream is over. The count is compared after that.
    walker.finish();
    EXPECT_EQ(walker.pictures(), static_cast<std::int64_t>(found.size()));
    return found;
}

// A picture's start is the first sequence or GOP header of the unbroken run before it, while the
// offsets name the last header of each kind. Two sequence headers, a GOP header and a picture give
// start 0, sequence offset 12, GOP offset 24 and picture offset 32. The name becomes part of the
// test's name, so it may hold only letters and digits.
struct walk_case {
    const char* name;
    bytes content;
    std::vector<expected> pictures;
};

class PictureWalk : public testing::TestWithParam<walk_case> {};

// In one piece, in two pieces cut at every byte boundary, and one byte at a time: the same pictures.
TEST_P(PictureWalk, findsThePicturesWhereverThePiecesAreCut)
{
    const auto& c = GetParam();
    const auto want = as_pictures(c.pictures);
    EXPECT_EQ(walk(c.content, {}), want) << "in one piece";
    // The cut runs from 1 to size - 1, so neither piece is empty. With a picture start code at 20,
    // the cuts at 21, 22 and 23 split the code itself, which the walker has to carry over from one
    // piece to the next.
    for (std::size_t cut = 1; cut < c.content.size(); ++cut) {
        EXPECT_EQ(walk(c.content, {cut}), want) << "cut at byte " << cut;
    }
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.content.size(); ++cut) {
        every.push_back(cut);
    }
    EXPECT_EQ(walk(c.content, every), want) << "one byte at a time";
}

// The tests' oracle, which other tests trust for ffmpeg's streams, reads the table as it is written.
TEST_P(PictureWalk, theTestsOracleAgreesWithTheTable)
{
    const auto& c = GetParam();
    const auto found = velmux_test::oracle_pictures(c.content);
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // here.
    ASSERT_EQ(found.size(), c.pictures.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].type, static_cast<int>(c.pictures[i].type)) << "picture " << i;
        EXPECT_EQ(found[i].offset, c.pictures[i].picture_offset) << "picture " << i;
        EXPECT_EQ(found[i].start, c.pictures[i].start) << "picture " << i;
        EXPECT_EQ(found[i].display_number, c.pictures[i].display_number) << "picture " << i;
    }
}

// Columns: type, temporal_reference, display number, start, sequence header, GOP header, picture start
// code, size.
INSTANTIATE_TEST_SUITE_P(
    byteSequences, PictureWalk,
    testing::Values(
        walk_case{"singleSequenceHeader",
                  joined({sequence, gop, picture(0, I), slice, picture(1, P), slice, picture(2, P), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 36}, {P, 1, 1, 36, -1, -1, 36, 16}, {P, 2, 2, 52, -1, -1, 52, 16}}},
        walk_case{"sequenceHeaderRepeatedForEachGop",
                  joined({sequence, gop, picture(0, I), slice, sequence, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 36}, {I, 0, 1, 36, 36, 48, 56, 36}}},
        walk_case{"twoSequenceHeadersInARowStartAtTheFirst",
                  joined({sequence, sequence, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 12, 24, 32, 48}}},
        // The repeated GOP header of the fault that made the check fail a file mux wrote.
        walk_case{"twoGopHeadersAfterASequenceHeaderStartAtTheSequenceHeader",
                  joined({sequence, gop, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 20, 28, 44}}},
        walk_case{"twoGopHeadersWithoutASequenceHeaderStartAtTheFirst",
                  joined({sequence, gop, picture(0, I), slice, gop, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 36}, {I, 0, 1, 36, -1, 44, 52, 32}}},
        walk_case{"gopHeaderBeforeASequenceHeaderStartsTheLead",
                  joined({sequence, gop, picture(0, I), slice, gop, sequence, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 36}, {I, 0, 1, 36, 44, 56, 64, 44}}},
        walk_case{"userDataAndExtensionsBetweenHeadersKeepTheLead",
                  joined({sequence, extension, user_data, gop, user_data, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 23, 37, 53}}},
        walk_case{"userDataBeforeTheSequenceHeaderIsNoStart",
                  joined({user_data, sequence, gop, picture(0, I), slice}),
                  {{I, 0, 0, 6, 6, 18, 26, 36}}},
        walk_case{"sequenceEndCodeBreaksTheLead",
                  joined({sequence, gop, picture(0, I), slice, sequence, sequence_end, gop, picture(0, I), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 52}, {I, 0, 1, 52, -1, 52, 60, 24}}},
        walk_case{"otherStartCodeBreaksTheLead",
                  joined({sequence, gop, picture(0, I), slice, sequence, reserved, picture(1, P), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 52}, {P, 1, 1, 52, -1, -1, 52, 16}}},
        walk_case{"intraPictureWithoutHeadersStartsAtItself",
                  joined({sequence, gop, picture(0, I), slice, picture(1, I), slice}),
                  {{I, 0, 0, 0, 0, 12, 20, 36}, {I, 1, 1, 36, -1, -1, 36, 16}}},
        // Decoding order I2 B0 B1 P5 B3 B4 | I0: display numbers from the temporal references.
        walk_case{"bPicturesTakeTheirDisplayNumbersFromTheTemporalReference",
                  joined({sequence, gop, picture(2, I), slice, picture(0, B), slice, picture(1, B), slice,
                          picture(5, P), slice, picture(3, B), slice, picture(4, B), slice, gop, picture(0, I), slice}),
                  {{I, 2, 2, 0, 0, 12, 20, 36},
                   {B, 0, 0, 36, -1, -1, 36, 16},
                   {B, 1, 1, 52, -1, -1, 52, 16},
                   {P, 5, 5, 68, -1, -1, 68, 16},
                   {B, 3, 3, 84, -1, -1, 84, 16},
                   {B, 4, 4, 100, -1, -1, 100, 16},
                   {I, 0, 6, 116, -1, 116, 124, 24}}},
        // Seven bytes of a sequence header, then a whole one: no decoder starts on the damaged one.
        walk_case{"sequenceHeaderCutShortIsNoStart",
                  joined({bytes{0x00, 0x00, 0x01, 0xB3, 0x10, 0x00, 0xC0}, sequence, gop, picture(0, I), slice}),
                  {{I, 0, 0, 7, 7, 19, 27, 36}}}),
    [](const testing::TestParamInfo<walk_case>& info) { return std::string(info.param.name); });

// The last five bytes are a picture start code and one byte of the temporal reference. The type
// would be in the sixth byte, so it stays unknown, yet the picture is counted from 36 with its 5
// bytes.
TEST(PictureWalkFacts, aStreamEndingInsideAPictureHeaderCountsAPictureWithoutHeader)
{
    const auto content = joined({sequence, gop, picture(0, I), slice, bytes{0x00, 0x00, 0x01, 0x00, 0x40}});
    for (std::size_t cut = 1; cut < content.size(); ++cut) {
        const auto found = walk(content, {cut});
        ASSERT_EQ(found.size(), 2U) << "cut at byte " << cut;
        EXPECT_FALSE(found[1].has_header) << "cut at byte " << cut;
        EXPECT_EQ(found[1].type, picture_type::unknown) << "cut at byte " << cut;
        EXPECT_EQ(found[1].start, 36) << "cut at byte " << cut;
        EXPECT_EQ(found[1].size, 5) << "cut at byte " << cut;
    }
}

// The field holds ten bits, so picture 1024 carries temporal reference 0 again and its display
// number has to go on from 1023. Picture 1030 carries 6 and is shown as 1024 + 6. It is an intra
// picture without a GOP header, which must not restart the numbering.
TEST(PictureWalkFacts, temporalReferenceWrapsInAGopOfMoreThan1024Pictures)
{
    bytes content = joined({sequence, gop, picture(0, I), slice});
    for (int i = 1; i <= 1030; ++i) {
        const auto more = joined({picture(i % 1024, i == 1030 ? I : P), slice});
        content.insert(content.end(), more.begin(), more.end());
    }
    const auto found = walk(content, {4096, 8192});
    ASSERT_EQ(found.size(), 1031U);
    EXPECT_EQ(found[1023].display_number, 1023);
    EXPECT_EQ(found[1024].temporal_reference, 0);
    EXPECT_EQ(found[1024].display_number, 1024);
    EXPECT_EQ(found[1030].temporal_reference, 6);
    EXPECT_EQ(found[1030].display_number, 1030);
    // The first picture takes 36 bytes and each later one 16, so picture i starts at 36 + 16 * (i
    // - 1), which is 20 + 16 * i.
    EXPECT_EQ(found[1030].start, 20 + 16 * 1030);
}

TEST(PictureWalkFacts, tellsTheFirstSequenceHeaderAndMpeg2)
{
    // The extension's ID is in the upper four bits of its fifth byte: 1 here, against 2 in the
    // shared constant, which must leave sequence_extension() false.
    const bytes mpeg2_extension{0x00, 0x00, 0x01, 0xB5, 0x14};
    dpg::picture_walk mpeg1({});
    mpeg1.feed(joined({sequence, extension, gop, picture(0, I), slice}));
    mpeg1.finish();
    ASSERT_TRUE(mpeg1.first_sequence());
    EXPECT_EQ(mpeg1.first_sequence()->width, 256);
    EXPECT_EQ(mpeg1.first_sequence()->height, 192);
    EXPECT_EQ(mpeg1.first_sequence()->frame_rate_code, 3);
    EXPECT_FALSE(mpeg1.sequence_extension());
    dpg::picture_walk mpeg2({});
    mpeg2.feed(joined({sequence, mpeg2_extension, gop, picture(0, I), slice}));
    mpeg2.finish();
    EXPECT_TRUE(mpeg2.sequence_extension());
}

// The start code has to stand at offset 0, since the function does not search for it: one more
// zero byte in front makes the answer false. Four bytes are enough, with nothing of the header's
// content behind them.
TEST(PictureWalkFacts, beginsWithSequenceHeaderReadsTheFirstFourBytesOnly)
{
    EXPECT_TRUE(dpg::begins_with_sequence_header(sequence));
    EXPECT_TRUE(dpg::begins_with_sequence_header(bytes{0x00, 0x00, 0x01, 0xB3}));
    EXPECT_FALSE(dpg::begins_with_sequence_header(bytes{0x00, 0x00, 0x01}));
    EXPECT_FALSE(dpg::begins_with_sequence_header(joined({bytes{0x00}, sequence})));
    EXPECT_FALSE(dpg::begins_with_sequence_header(gop));
}

} // namespace
