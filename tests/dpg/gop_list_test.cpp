#include "dpg/gop_list.h"
#include "dpg/mpeg1_video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The GOP list builder against small MPEG-1 video syntax built here: only the start codes and the
// header bytes the builder reads are real; slice data is filler that holds no start code.
namespace {

using bytes = std::vector<std::uint8_t>;
using dpg::gop_entry;

class stream {
public:
    // 256 x 192, aspect code 1, the given frame_rate_code.
    stream& sequence(int rate_code = 2)
    {
        code(0xB3, {0x10, 0x00, 0xC0, static_cast<std::uint8_t>(0x10 | rate_code), 0xFF, 0xFF, 0xE0, 0x18});
        return *this;
    }
    stream& extension(std::uint8_t first) { return code(0xB5, {first, 0x00, 0x00, 0x00}); }
    stream& gop() { return code(0xB8, {0x00, 0x08, 0x00, 0x00}); }
    // type 1 I, 2 P, 3 B; a slice of filler follows.
    stream& picture(int temporal_reference, int type)
    {
        code(0x00, {static_cast<std::uint8_t>(temporal_reference >> 2),
                    static_cast<std::uint8_t>(((temporal_reference & 3) << 6) | (type << 3)), 0xFF, 0xF8});
        return code(0x01, {0x12, 0x34, 0x56, 0x78, 0x9A, 0x00, 0x00, 0x02, 0x01, 0x00});
    }
    stream& raw(const bytes& more)
    {
        content.insert(content.end(), more.begin(), more.end());
        return *this;
    }
    std::int64_t here() const { return static_cast<std::int64_t>(content.size()); }

    bytes content;

private:
    stream& code(std::uint8_t value, const bytes& header)
    {
        raw({0x00, 0x00, 0x01, value});
        return raw(header);
    }
};

dpg::video_stream_facts scan(const bytes& content, std::size_t piece)
{
    dpg::gop_list_builder builder;
    for (std::size_t at = 0; at < content.size(); at += piece) {
        builder.feed(std::span(content).subspan(at, std::min(piece, content.size() - at)));
    }
    builder.finish();
    return builder.facts();
}

// Every piece size, so that each start code and each header is split at each of its bytes once.
void expect_facts_in_any_pieces(const bytes& content, const std::vector<gop_entry>& entries, std::int64_t pictures,
                                std::int64_t b_pictures)
{
    for (std::size_t piece = 1; piece <= content.size(); ++piece) {
        const auto facts = scan(content, piece);
        EXPECT_EQ(facts.gop_list, entries) << "pieces of " << piece;
        EXPECT_EQ(facts.pictures, pictures) << "pieces of " << piece;
        EXPECT_EQ(facts.b_pictures, b_pictures) << "pieces of " << piece;
    }
}

TEST(GopListBuilder, entryPointIsTheSequenceHeaderElseTheGopHeaderElseThePicture)
{
    stream s;
    s.sequence().gop().picture(0, 1).picture(1, 2).picture(2, 2);
    const auto second_gop = s.here();
    s.gop().picture(0, 1).picture(1, 2);
    const auto third_sequence = s.here();
    s.sequence().gop().picture(0, 1);
    // A second I picture inside one GOP has no header before it.
    const auto lone_intra = s.here();
    s.picture(1, 1).picture(2, 2);
    expect_facts_in_any_pieces(s.content, {{0, 0}, {3, second_gop}, {5, third_sequence}, {6, lone_intra}}, 8, 0);
    // The entries at second_gop and lone_intra.
    EXPECT_EQ(scan(s.content, 5).intra_without_sequence_header, 2);
}

// 4 MiB from where a decoder starts on a picture to where it starts on the next is the most a
// picture may hold; the last picture runs to the stream's end.
TEST(GopListBuilder, tellsWhereAPictureOfMoreThan4MiBBegins)
{
    constexpr std::int64_t limit = std::int64_t{4} << 20;
    struct case_ {
        const char* name;
        std::int64_t first_size;
        std::int64_t last_size;
        std::optional<std::int64_t> oversized;
    };
    for (const auto& c :
         {case_{"both at the limit", limit, limit, std::nullopt}, case_{"the first a byte over", limit + 1, 100, 0},
          case_{"the last a byte over", 100, limit + 1, 100}}) {
        stream s;
        s.sequence().gop().picture(0, 1);
        s.content.resize(static_cast<std::size_t>(c.first_size), 0x55);
        s.picture(1, 2);
        s.content.resize(static_cast<std::size_t>(c.first_size + c.last_size), 0x55);
        const auto facts = scan(s.content, 1 << 16);
        EXPECT_EQ(facts.pictures, 2) << c.name;
        EXPECT_EQ(facts.oversized_picture, c.oversized) << c.name;
    }
}

TEST(GopListBuilder, framesOfAnOpenGopWithBPicturesAreInDisplayOrder)
{
    // Decoding order I0 P3 B1 B2 | I2 B0 B1 P5 B3 B4: the second GOP's I picture is its third shown.
    stream s;
    s.sequence().gop().picture(0, 1).picture(3, 2).picture(1, 3).picture(2, 3);
    const auto second = s.here();
    s.sequence().gop().picture(2, 1).picture(0, 3).picture(1, 3).picture(5, 2).picture(3, 3).picture(4, 3);
    expect_facts_in_any_pieces(s.content, {{0, 0}, {6, second}}, 10, 6);
}

TEST(GopListBuilder, temporalReferenceWrapsInAGopOfMoreThan1024Pictures)
{
    stream s;
    s.sequence().gop().picture(0, 1);
    for (int i = 1; i < 1030; ++i) {
        s.picture(i % 1024, 2);
    }
    const auto late_intra = s.here();
    s.picture(1030 % 1024, 1);
    const auto facts = scan(s.content, 4096);
    EXPECT_EQ(facts.gop_list, (std::vector<gop_entry>{{0, 0}, {1030, late_intra}}));
    EXPECT_EQ(facts.pictures, 1031);
}

TEST(GopListBuilder, tellsWhatTheFirstSequenceHeaderSays)
{
    stream s;
    s.sequence(13).gop().picture(0, 1).sequence(3).gop().picture(0, 1);
    const auto facts = scan(s.content, 7);
    EXPECT_TRUE(facts.starts_with_sequence_header);
    EXPECT_FALSE(facts.sequence_extension);
    EXPECT_EQ(facts.width, 256);
    EXPECT_EQ(facts.height, 192);
    EXPECT_EQ(facts.frame_rate_code, 13);
}

TEST(GopListBuilder, tellsMpeg2AndALateSequenceHeader)
{
    struct case_ {
        const char* name;
        stream s;
        bool starts;
        bool extension;
    };
    case_ cases[] = {
        {"sequence extension", stream().sequence().extension(0x14).gop().picture(0, 1), true, true},
        // ID 2 is the sequence display extension; without ID 1 the stream is not MPEG-2's.
        {"other extension", stream().sequence().extension(0x24).gop().picture(0, 1), true, false},
        {"extension after a GOP header", stream().sequence().gop().extension(0x14).picture(0, 1), true, false},
        {"a byte before the sequence", stream().raw({0x00}).sequence().gop().picture(0, 1), false, false},
        {"no sequence header", stream().gop().picture(0, 1), false, false},
    };
    for (auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.s.content.size()}) {
            const auto facts = scan(c.s.content, piece);
            EXPECT_EQ(facts.starts_with_sequence_header, c.starts) << c.name << ", pieces of " << piece;
            EXPECT_EQ(facts.sequence_extension, c.extension) << c.name << ", pieces of " << piece;
        }
    }
}

// A header that the next start code cuts short is what it was in one piece, also where that code's
// first bytes end a piece and would fill the header up (found by the GOP-list fuzzer).
TEST(GopListBuilder, aHeaderCutShortByTheNextStartCodeIsTheSameInAnyPieces)
{
    stream s;
    s.raw({0x00, 0x00, 0x01, 0xB3, 0xFA, 0xE3, 0xC0}).sequence(3).gop().picture(0, 1).picture(1, 2);
    for (std::size_t piece = 1; piece <= s.content.size(); ++piece) {
        const auto facts = scan(s.content, piece);
        EXPECT_EQ(facts.width, 256) << "pieces of " << piece;
        EXPECT_EQ(facts.height, 192) << "pieces of " << piece;
        EXPECT_EQ(facts.frame_rate_code, 3) << "pieces of " << piece;
        EXPECT_EQ(facts.pictures, 2) << "pieces of " << piece;
        EXPECT_EQ(facts.gop_list, (std::vector<gop_entry>{{0, 7}})) << "pieces of " << piece;
    }
}

TEST(GopListBuilder, aStreamEndingInsideAPictureHeaderCountsThePicture)
{
    stream s;
    s.sequence().gop().picture(0, 1);
    s.raw({0x00, 0x00, 0x01, 0x00, 0x00});
    const auto facts = scan(s.content, 5);
    EXPECT_EQ(facts.pictures, 2);
    EXPECT_EQ(facts.gop_list.size(), 1U);
}

TEST(GopList, bytesAreFrameThenOffsetLittleEndian)
{
    const std::vector<gop_entry> entries{{0, 0}, {12, 0x01020304}, {0x7FFFFFFF, 7}};
    const auto list = dpg::encode_gop_list(entries);
    EXPECT_EQ(list, (bytes{0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0x7F, 7, 0, 0, 0}));
    auto with_tail = list;
    with_tail.push_back(9);
    EXPECT_EQ(dpg::decode_gop_list(with_tail), entries);
}

// The rate a stream names for a header's rate: the nearest code, and on a tie either of the two.
TEST(frame_rate_codes, theNearestRateIsEitherSideOfATie)
{
    struct rate_case {
        double header;
        double stream;
        bool nearest;
    };
    for (const auto& [header, stream, nearest] :
         {rate_case{24, 24, true}, rate_case{24000.0 / 1001, 24, false}, rate_case{12.5, 12, true},
          rate_case{12.5, 15, false}, rate_case{20, 24000.0 / 1001, true}, rate_case{20, 15, false},
          rate_case{7.5, 5, true}, rate_case{7.5, 10, true}, rate_case{7.5, 12, false}, rate_case{11, 10, true},
          rate_case{11, 12, true}, rate_case{13.5, 15, true}}) {
        EXPECT_EQ(dpg::is_nearest_frame_rate(stream, header), nearest) << header << " fps named as " << stream;
    }
}

} // namespace
