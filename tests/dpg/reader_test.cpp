#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "flow/mod_dpg.h"

#include <gtest/gtest.h>

namespace {

using velmux_test::bytes;

struct reader : testing::Test {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    dpg::mod_dpg dpg{dialogs};

    std::string file(const bytes& content, const std::string& name = "clip.dpg")
    {
        const auto path = dir.file(name);
        velmux_test::write_file(path, content);
        return path;
    }

    // The open flow's calls to the reader, as the main window makes them.
    std::int16_t open(const std::string& path)
    {
        dpg::io_status failure;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dpg::io_status failure;
        EXPECT_EQ(dpg.DPG_Open(file(c.content), failure), -1);
        EXPECT_FALSE(failure) << "a file that opens is rejected, not reported as an I/O error";
        dpg.DPG_Close();
    }
}

TEST_F(reader, acceptsEveryDigitVersionWithItsHeaderBytes)
{
    for (const auto& [version, extra] :
         std::vector<std::pair<char, std::size_t>>{{'0', 0}, {'1', 4}, {'2', 12}, {'3', 0}, {'4', 0}, {'9', 0}}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(open(file(with_version(version, extra))), 0);
        EXPECT_EQ(dpg.DpgHeader.Version, version);
    }
}

TEST_F(reader, reportsAPathThatCannotBeOpened)
{
    for (const auto& path : {dir.file("missing.dpg"), dir.path().string()}) {
        SCOPED_TRACE(path);
        dpg::io_status failure;
        EXPECT_EQ(dpg.DPG_Open(path, failure), -1);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, path);
        EXPECT_TRUE(failure->reason);
    }
}

TEST_F(reader, readsEveryHeaderFieldAndKeepsRejectedBytes)
{
    velmux_test::dpg_fields fields;
    fields.version = '4';
    fields.frames_total = -5;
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
    fields.fps = 7 * 256;
    EXPECT_EQ(open(file(velmux_test::dpg_header(fields), "bad.dpg")), -1);
    EXPECT_EQ(dpg.DpgHeader.Fps, 7 * 256) << "a rejected file overwrites the header all the same";
}

TEST_F(reader, extraHeadersAreKeptUntilTheirVersionIsReadAgain)
{
    velmux_test::dpg_fields v2;
    v2.version = '2';
    bytes extra2(12);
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
    bytes round_trip;
    for (auto b : dpg::encode(dpg.AviMainHeader))
        round_trip.push_back(b);
    for (auto b : dpg::encode(dpg.AviStreamHeader))
        round_trip.push_back(b);
    EXPECT_EQ(round_trip, block);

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
        probe.video_offset = c.offset;
        ASSERT_EQ(open(file(velmux_test::build_dpg({probe, {}, {}, c.video, 0}), "probe.dpg")), 0);
        EXPECT_EQ(dpg.CurrentDpg.VideoHeaderKind, c.kind);
        EXPECT_EQ(dpg.AviMainHeader.FormType[0], c.kind == 1 ? 'X' : 'A');
    }
}

} // namespace
