/*
 * Checks how a DPG header, its extra headers and the start of the video stream are read, using
 * small files built byte by byte in a temporary folder. Many cases drive flow::mod_dpg in the
 * order open, extra header, video header, close; others call dpg::open_dpg, which hands back its
 * records as a result. The records in mod_dpg outlive a close and the next open, and several tests
 * lean on that by opening two files in turn and looking at what is left of the first.
 */
#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "dpg/dpg_file.h"
#include "dpg/header_texts.h"
#include "flow/mod_dpg.h"

#include <gtest/gtest.h>

namespace {

using velmux_test::bytes;

// GoogleTest builds a new fixture for each test, so records left in `dpg` carry over between files
// of one test but not between tests.
struct reader : testing::Test {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};

    // With the default name, each round of a loop writes to the same path; tests that need two
    // files side by side pass names.
    std::string file(const bytes& content, const std::string& name = "clip.dpg")
    {
        const auto path = dir.file(name);
        velmux_test::write_file(path, content);
        return path;
    }

    // The open flow's calls to the reader, as the main window makes them.
    std::int16_t open(const std::string& path)
    {
        // The extra header and the video probe are read only after a successful open and before
        // the close. Their results are dropped, so the return value speaks for DPG_Open alone: a
        // file without a recognised video header still gives 0.
        io::io_status failure;
        auto result = dpg.DPG_Open(path, failure);
        if (result == 0) {
            dpg.DPG_Get_OptionalHeader();
            dpg.DPG_Get_VideoHeader();
        }
        dpg.DPG_Close();
        return result;
    }
};

struct rejection_case {
    const char* name;
    bytes content;
};

bytes truncated(bytes content, std::size_t size)
{
    content.resize(size);
    return content;
}

// Cuts or zero-fills to exactly 36 + extra bytes, whatever the version calls for: '2' with 11
// gives 47 bytes, one short of the 48 that version needs.
bytes with_version(char version, std::size_t extra)
{
    velmux_test::dpg_fields fields;
    fields.version = version;
    auto content = velmux_test::dpg_header(fields);
    content.resize(36 + extra, 0);
    return content;
}

TEST_F(reader, rejectsWhatIsNoCompleteDpgHeader)
{
    // This row carries the four extra bytes of version 1, so its length is sufficient and only the
    // magic is left to reject.
    velmux_test::dpg_fields lower;
    lower.magic = "dpg";
    lower.version = '1';
    const std::vector<rejection_case> cases{
        {"empty", {}},
        {"35 bytes", truncated(with_version('0', 0), 35)},
        {"lower-case magic", velmux_test::build_dpg({lower, bytes(4, 0), {}, {}, 0})},
        {"DPX", velmux_test::build_dpg({{"DPX"}, {}, {}, {}, 0})},
        {"version not a digit", with_version('a', 0)},
        {"version 1 with 39 bytes", with_version('1', 3)},
        {"version 2 with 47 bytes", with_version('2', 11)},
        {"version 3 with 47 bytes", with_version('3', 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DPG_Open returns -1 both for a bad header and for a file it can't open; `failure` is
        // what tells the two apart, and it stays empty here.
        io::io_status failure;
        EXPECT_EQ(dpg.DPG_Open(file(c.content), failure), -1);
        EXPECT_FALSE(failure) << "a file that opens is rejected, not reported as an I/O error";
        dpg.DPG_Close();
    }
}

TEST_F(reader, acceptsEveryDigitVersionWithItsHeaderBytes)
{
    // The second number is the length of the extra header: none for '0', 4 bytes for '1', 12 for
    // '2' and '3', 16 for '4'. A digit without a known extra header, such as '9', opens with the
    // 36 bytes alone.
    for (const auto& [version, extra] :
         std::vector<std::pair<char, std::size_t>>{{'0', 0}, {'1', 4}, {'2', 12}, {'3', 12}, {'4', 16}, {'9', 0}}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(open(file(with_version(version, extra))), 0);
        EXPECT_EQ(dpg.DpgHeader.Version, version);
    }
}

TEST_F(reader, reportsAPathThatCannotBeOpened)
{
    // The second path is the temporary folder itself: it exists, but must be reported like a path
    // that doesn't.
    for (const auto& path : {dir.file("missing.dpg"), dir.path().string()}) {
        SCOPED_TRACE(path);
        io::io_status failure;
        EXPECT_EQ(dpg.DPG_Open(path, failure), -1);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, path);
        EXPECT_TRUE(failure->reason);
    }
}

TEST_F(reader, readsEveryHeaderFieldAndKeepsRejectedBytes)
{
    velmux_test::dpg_fields fields;
    fields.version = '0';
    fields.frames_total = -5;
    // 25 * 256 + 128 is 0x1980, with two different non-zero bytes, so a swapped or dropped byte
    // shows. The other values probe signs and limits: a negative frame count, a reserved word
    // above 32767 and both ends of the 32-bit range.
    fields.fps = 25 * 256 + 128;
    fields.reserved = 0xBEEF;
    fields.audio_sample_rate = 32000;
    fields.audio_channels = 2;
    fields.audio_offset = 36;
    fields.audio_size = 7;
    fields.video_offset = INT32_MIN;
    fields.video_size = INT32_MAX;
    ASSERT_EQ(open(file(velmux_test::dpg_header(fields))), 0);
    const auto& h = dpg.DpgHeader;
    EXPECT_EQ(h.FramesTotal, -5);
    EXPECT_EQ(h.Fps, 25 * 256 + 128);
    EXPECT_EQ(h.Reserved, 0xBEEF);
    EXPECT_EQ(h.AudioSampleRate, 32000);
    EXPECT_EQ(h.AudioChannels, 2);
    EXPECT_EQ(h.AudioStreamOffset, 36);
    EXPECT_EQ(h.AudioStreamSize, 7);
    EXPECT_EQ(h.VideoStreamOffset, INT32_MIN);
    EXPECT_EQ(h.VideoStreamSize, INT32_MAX);
    EXPECT_EQ(dpg.CurrentDpg.VideoHeaderKind, -1) << "a negative video offset has no header";

    fields.magic = "dpg";
    // The frame rate is changed along with the magic so that the header of the rejected file can
    // be told from the one read before it.
    fields.fps = 7 * 256;
    EXPECT_EQ(open(file(velmux_test::dpg_header(fields), "bad.dpg")), -1);
    EXPECT_EQ(dpg.DpgHeader.Fps, 7 * 256) << "a rejected file overwrites the header all the same";
}

TEST_F(reader, extraHeadersAreKeptUntilTheirVersionIsReadAgain)
{
    velmux_test::dpg_fields v2;
    v2.version = '2';
    bytes extra2(12);
    // Version 2's extra header is three little-endian 32-bit values at bytes 0, 4 and 8; distinct
    // numbers reveal a mixed-up field.
    velmux_test::put_le32(extra2, 0, 111);
    velmux_test::put_le32(extra2, 4, 222);
    velmux_test::put_le32(extra2, 8, 333);
    ASSERT_EQ(open(file(velmux_test::build_dpg({v2, extra2, {}, {}, 0}), "two.dpg")), 0);
    EXPECT_EQ(dpg.Dpg2Header.GopListOffset, 111);
    EXPECT_EQ(dpg.Dpg2Header.GopListSize, 222);
    EXPECT_EQ(dpg.Dpg2Header.PixelFormat, 333);
    EXPECT_EQ(dpg.Dpg1Header.PixelFormat, 0);

    velmux_test::dpg_fields v1;
    v1.version = '1';
    bytes extra1(4);
    velmux_test::put_le32(extra1, 0, 444);
    ASSERT_EQ(open(file(velmux_test::build_dpg({v1, extra1, {}, {}, 0}), "one.dpg")), 0);
    EXPECT_EQ(dpg.Dpg1Header.PixelFormat, 444);
    // Opening the version 1 file fills Dpg1Header only, so 333 is still the value from two.dpg.
    EXPECT_EQ(dpg.Dpg2Header.PixelFormat, 333);
}

TEST_F(reader, probeReadsTheBlockOnlyBehindACompleteRiffHeader)
{
    const auto block = velmux_test::avi_header_block(4, 125);
    velmux_test::dpg_fields fields;
    fields.video_offset = 100;
    fields.video_size = 160;
    ASSERT_EQ(open(file(velmux_test::build_dpg({fields, {}, {}, block, 0}), "riff.dpg")), 0);
    EXPECT_EQ(dpg.CurrentDpg.VideoHeaderKind, 1);
    EXPECT_EQ(dpg.AviStreamHeader.Scale, 4);
    EXPECT_EQ(dpg.AviStreamHeader.Rate, 125);
    // Encoding the main header and then the stream header must give back the whole block, which
    // proves that no byte of it is lost or moved in reading.
    bytes round_trip;
    for (auto b : dpg::encode(dpg.AviMainHeader))
        round_trip.push_back(b);
    for (auto b : dpg::encode(dpg.AviStreamHeader))
        round_trip.push_back(b);
    EXPECT_EQ(round_trip, block);

    // Bytes 0 to 3 hold the RIFF tag and byte 8 starts the form type. Changing byte 8 leaves the
    // block acceptable and marks the record with an 'X', while a change in the tag's case or last
    // letter turns the block down.
    auto riff_any_form = block;
    riff_any_form[8] = 'X';
    auto lower = block;
    lower[0] = 'r';
    auto rifx = block;
    rifx[3] = 'X';
    struct probe_case {
        const char* name;
        bytes video;
        std::int32_t offset;
        std::int16_t kind;
    };
    const std::vector<probe_case> cases{
        {"RIFF with another form type", riff_any_form, 100, 1},
        {"lower-case riff", lower, 100, -1},
        {"RIFX", rifx, 100, -1},
        {"RIFF with 159 bytes behind it", bytes(block.begin(), block.end() - 1), 100, -1},
        {"three bytes behind the offset", bytes{'R', 'I', 'F'}, 100, -1},
        {"offset past the end", {}, 5000, -1},
        {"negative offset", {}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known block first, so that a probe that must not touch the records can be caught.
        ASSERT_EQ(open(file(velmux_test::build_dpg({fields, {}, {}, block, 0}), "riff.dpg")), 0);
        velmux_test::dpg_fields probe = fields;
        // Only the offset differs from the known file. The size in the header stays 160 even where
        // fewer bytes are written, so the 159-byte row fails on what the file really holds.
        probe.video_offset = c.offset;
        ASSERT_EQ(open(file(velmux_test::build_dpg({probe, {}, {}, c.video, 0}), "probe.dpg")), 0);
        EXPECT_EQ(dpg.CurrentDpg.VideoHeaderKind, c.kind);
        EXPECT_EQ(dpg.AviMainHeader.FormType[0], c.kind == 1 ? 'X' : 'A');
    }
}

// The first four bytes of the video stream tell an MPEG-1 sequence header; the row "Video Format :"
// says so, and RIFF keeps its own text.
TEST_F(reader, probeTellsAStreamThatBeginsWithAnMpeg1SequenceHeader)
{
    const bytes sequence{0x00, 0x00, 0x01, 0xB3, 0x10, 0x00, 0xC0, 0x13};
    struct probe_case {
        const char* name;
        bytes video;
        // Set apart from the bytes written: the row with a stream of three bytes has eight in the
        // file, yet its size of 3 is too short for a start code.
        std::int32_t size; // VideoStreamSize
        dpg::video_format format;
        std::string text;
    };
    const std::vector<probe_case> cases{
        {"sequence header", sequence, 8, dpg::video_format::mpeg1, "MPEG-1 Video"},
        {"start code alone at the end of the file", bytes(sequence.begin(), sequence.begin() + 4), 4,
         dpg::video_format::mpeg1, "MPEG-1 Video"},
        {"stream of three bytes", sequence, 3, dpg::video_format::unknown, "unknown or unsupported"},
        {"three bytes at the end of the file", bytes(sequence.begin(), sequence.begin() + 3), 3,
         dpg::video_format::unknown, "unknown or unsupported"},
        {"group of pictures",
         {0x00, 0x00, 0x01, 0xB8, 0, 0, 0, 0},
         8,
         dpg::video_format::unknown,
         "unknown or unsupported"},
        {"one zero byte",
         {0x00, 0x01, 0xB3, 0x10, 0, 0, 0, 0},
         8,
         dpg::video_format::unknown,
         "unknown or unsupported"},
        {"AVI header block", velmux_test::avi_header_block(1, 24), 160, dpg::video_format::riff_avi,
         "RIFF / AVI (Video)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmux_test::dpg_fields fields;
        fields.video_offset = 36;
        fields.video_size = c.size;
        ASSERT_EQ(open(file(velmux_test::build_dpg({fields, {}, {}, c.video, 0}), "probe.dpg")), 0);
        EXPECT_EQ(dpg.CurrentDpg.VideoFormat, c.format);
        // The header kind is 1 for RIFF alone; a recognised MPEG-1 stream still has -1, because it
        // carries no AVI header.
        EXPECT_EQ(dpg.CurrentDpg.VideoHeaderKind, c.format == dpg::video_format::riff_avi ? 1 : -1);
        EXPECT_EQ(dpg::video_format_text(dpg.CurrentDpg.VideoFormat), c.text);
    }
}

} // namespace

namespace {

// The limits add up from the front: 36 header bytes, 12 of extra header to 48, 4 of tag to 52. A
// part counts only when whole, so 51 bytes give the extra header but no thumbnail, and the header
// is cut short.
struct cut_short_case {
    std::size_t size;
    bool dpg2;
    bool thumbnail;
    bool cut_short;
};

// Version 4 read no extra header as first written: a file of its 36 bytes alone is one, and so is any
// file that ends inside the extra header or the thumbnail's tag read since.
TEST_F(reader, version4OpensWhereverItsHeaderEnds)
{
    for (const auto& c : {cut_short_case{36, false, false, true}, cut_short_case{47, false, false, true},
                          cut_short_case{48, true, false, true}, cut_short_case{51, true, false, true},
                          cut_short_case{52, true, true, false}}) {
        SCOPED_TRACE(c.size);
        auto content = with_version('4', c.size - 36);
        // Below 48 bytes there is no whole extra header to fill. Bytes 36 to 39 are its
        // GopListOffset; GopListSize stays 0, and a range is expected all the same.
        if (c.size >= 48) {
            velmux_test::put_le32(content, 36, 777);
        }
        const auto path = file(content);
        const auto opened = dpg::open_dpg(path);
        ASSERT_TRUE(opened.file);
        EXPECT_EQ(opened.file->header.Version, '4');
        EXPECT_EQ(opened.file->dpg2.has_value(), c.dpg2);
        EXPECT_EQ(opened.file->thumbnail.has_value(), c.thumbnail);
        EXPECT_EQ(opened.file->header_cut_short, c.cut_short);
        EXPECT_EQ(opened.file->file_size, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(dpg::gop_list_range(*opened.file).has_value(), c.dpg2);
        EXPECT_EQ(dpg::thumbnail_range(*opened.file).has_value(), c.thumbnail);
    }
}

TEST_F(reader, version4CutShortKeepsTheLastExtraHeaderAndSaysItWasNotRead)
{
    auto version2 = with_version('2', 12);
    velmux_test::put_le32(version2, 36, 1000);
    velmux_test::put_le32(version2, 40, 24);
    velmux_test::put_le32(version2, 44, 3);
    ASSERT_EQ(dpg.open_file(file(version2, "two.dpg"), "two").file.has_value(), true);
    EXPECT_FALSE(dpg.CurrentDpg.HeaderCutShort);

    // This file has no extra header of its own, so Dpg2Header still holds two.dpg's values.
    // HeaderCutShort is the sign that they don't belong to the open file; code that uses the
    // record has to look at it first.
    const auto result = dpg.open_file(file(with_version('4', 0), "four.dpg"), "four");
    ASSERT_TRUE(result.file);
    EXPECT_TRUE(dpg.CurrentDpg.file_open());
    EXPECT_TRUE(dpg.CurrentDpg.HeaderCutShort);
    EXPECT_EQ(dpg.DpgHeader.Version, '4');
    EXPECT_EQ(dpg.Dpg2Header.GopListOffset, 1000) << "records are overwritten only by a read";

    // Closing clears the flag, so it can't be taken for a statement about a later file.
    dpg.close_file();
    EXPECT_FALSE(dpg.CurrentDpg.HeaderCutShort);
}

struct extra_header_case {
    char version;
    bool dpg2;
    bool thumbnail;
};

TEST(open_dpg, versions3And4CarryVersion2sExtraHeaderAndVersion4ItsThumbnailTag)
{
    velmux_test::temp_dir dir;
    for (const auto& c : {extra_header_case{'2', true, false}, extra_header_case{'3', true, false},
                          extra_header_case{'4', true, true}, extra_header_case{'5', false, false}}) {
        SCOPED_TRACE(c.version);
        // Each version gets the same 52 bytes, so the version digit alone decides what is read;
        // '5' must ignore all 16 bytes behind the header.
        auto content = with_version(c.version, 16);
        velmux_test::put_le32(content, 36, 1000);
        velmux_test::put_le32(content, 40, 24);
        velmux_test::put_le32(content, 44, 3);
        content[48] = 'T';
        content[49] = 'H';
        content[50] = 'M';
        content[51] = 0xB0; // a tag is kept as its raw bytes
        const auto path = dir.file("clip.dpg");
        velmux_test::write_file(path, content);
        const auto opened = dpg::open_dpg(path);
        ASSERT_TRUE(opened.file);
        EXPECT_EQ(opened.file->dpg2.has_value(), c.dpg2);
        if (c.dpg2) {
            EXPECT_EQ(opened.file->dpg2->GopListOffset, 1000);
            EXPECT_EQ(opened.file->dpg2->GopListSize, 24);
            EXPECT_EQ(opened.file->dpg2->PixelFormat, 3);
            EXPECT_EQ(dpg::gop_list_range(*opened.file)->offset, 1000);
        }
        ASSERT_EQ(opened.file->thumbnail.has_value(), c.thumbnail);
        if (c.thumbnail) {
            // The cast is needed because 0xB0 doesn't fit a signed char, and braces refuse a
            // narrowing constant.
            EXPECT_EQ(opened.file->thumbnail->ThumbnailTag, (dpg::tag4{'T', 'H', 'M', static_cast<char>(0xB0)}));
            const auto range = dpg::thumbnail_range(*opened.file);
            ASSERT_TRUE(range);
            // The thumbnail starts behind header, extra header and tag: 36 + 12 + 4 = 52. That is
            // also where this file ends, so the range comes from the layout and isn't clipped to
            // the file's length.
            EXPECT_EQ(range->offset, 52);
            EXPECT_EQ(range->size, 98304);
        }
    }
}

} // namespace
