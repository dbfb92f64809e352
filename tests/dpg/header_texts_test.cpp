/*
 * Checks the texts that describe a DPG header to the user, from single values up to the full set
 * of rows. Value-parameterized suites cover the version and frame-rate texts, where each case
 * pairs an input with its exact expected string. Plain tests then fill a whole header and compare
 * the resulting fields, and a last group checks which extra rows each version character yields.
 * The tests share no state, so they can run in any order.
 */
#include "dpg/header_texts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct version_case {
    // The version is a character, not a number: '2' gives "2.0", while '0' stays a bare "0".
    char version;
    const char* text;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same
// namespace as the struct; without it a failing case would be printed as raw bytes.
void PrintTo(const version_case& c, std::ostream* out)
{
    *out << "version '" << c.version << "'";
}

class VersionText : public testing::TestWithParam<version_case> {};

TEST_P(VersionText, appendsPointZeroUnlessZero)
{
    EXPECT_EQ(dpg::version_text(GetParam().version), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionText,
                         testing::Values(version_case{'0', "0"}, version_case{'1', "1.0"}, version_case{'2', "2.0"},
                                         version_case{'3', "3.0"}, version_case{'4', "4.0"}, version_case{'9', "9.0"}));

struct fps_case {
    std::int16_t fps;
    char separator;
    const char* text;
};

void PrintTo(const fps_case& c, std::ostream* out)
{
    *out << "Fps " << c.fps << " '" << c.separator << "'";
}

class FpsText : public testing::TestWithParam<fps_case> {};

TEST_P(FpsText, isTheRealQuotientThenFps)
{
    EXPECT_EQ(dpg::fps_text(GetParam().fps, GetParam().separator), GetParam().text);
}

// The rate is fixed point with 8 fraction bits: 23 * 256 + 112 = 6000, and 6000 / 256 = 23.4375.
// Whole results show no separator or trailing zeros. The last three cases cover the smallest
// negative step, -1 / 256 = -0.00390625, and both ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Cases, FpsText,
                         testing::Values(fps_case{24 * 256, '.', "24 FPS"},
                                         fps_case{23 * 256 + 112, '.', "23.4375 FPS"},
                                         fps_case{25 * 256 + 128, ',', "25,5 FPS"}, fps_case{0, ',', "0 FPS"},
                                         fps_case{-1, '.', "-0.00390625 FPS"}, fps_case{32767, '.', "127.99609375 FPS"},
                                         fps_case{-32768, '.', "-128 FPS"}));

TEST(HeaderTexts, audioChannelsZeroMeansMpegLayer2)
{
    EXPECT_EQ(dpg::audio_format_text(0), "MPEG Layer-2 (Audio)");
    EXPECT_EQ(dpg::audio_format_text(1), "Moonshell Wave Format");
    EXPECT_EQ(dpg::audio_format_text(2), "Moonshell Wave Format");
    // A negative count takes the same branch as a positive one; only zero selects MPEG.
    EXPECT_EQ(dpg::audio_format_text(-1), "Moonshell Wave Format");
}

TEST(HeaderTexts, videoFormatNamesWhatTheStreamBeginsWith)
{
    EXPECT_EQ(dpg::video_format_text(dpg::video_format::unknown), "unknown or unsupported");
    EXPECT_EQ(dpg::video_format_text(dpg::video_format::riff_avi), "RIFF / AVI (Video)");
    EXPECT_EQ(dpg::video_format_text(dpg::video_format::mpeg1), "MPEG-1 Video");
}

TEST(HeaderTexts, fillsEveryRowOfTheHeaderFrame)
{
    dpg::DPG_HEADER header;
    header.Magic = {'D', 'P', 'G'};
    header.Version = '2';
    header.FramesTotal = 1234;
    header.Fps = 23 * 256 + 112;
    header.AudioSampleRate = 32768;
    header.AudioChannels = 0;
    header.AudioStreamOffset = 48;
    header.AudioStreamSize = 1048576;
    header.VideoStreamOffset = -1;
    header.VideoStreamSize = 1048575;

    // The comma shows up only in the frame rate; sizes and counts get no digit grouping.
    const auto texts = dpg::header_texts(header, ',');
    EXPECT_EQ(texts.version, "2.0");
    EXPECT_EQ(texts.frames_total, "1234");
    EXPECT_EQ(texts.fps, "23,4375 FPS");
    EXPECT_EQ(texts.audio_format, "MPEG Layer-2 (Audio)");
    EXPECT_EQ(texts.audio_sample_rate, "32768");
    EXPECT_EQ(texts.audio_channels, "0");
    EXPECT_EQ(texts.audio_stream_offset, "30h (48)");
    EXPECT_EQ(texts.audio_stream_size, "1048576 bytes (1 MB) ");
    // Hexadecimal shows the 32-bit two's complement pattern, the parentheses the signed value.
    EXPECT_EQ(texts.video_stream_offset, "FFFFFFFFh (-1)");
    // Megabytes are whole and cut off, not rounded: one byte short of 1048576 gives 0.
    EXPECT_EQ(texts.video_stream_size, "1048575 bytes (0 MB) ");
}

TEST(HeaderTexts, negativeCountsShowAsRead)
{
    dpg::DPG_HEADER header;
    header.Version = '0';
    header.FramesTotal = -5;
    header.AudioSampleRate = -22050;
    header.AudioChannels = -2;
    header.AudioStreamSize = -1;

    const auto texts = dpg::header_texts(header, '.');
    EXPECT_EQ(texts.version, "0");
    EXPECT_EQ(texts.frames_total, "-5");
    EXPECT_EQ(texts.audio_sample_rate, "-22050");
    EXPECT_EQ(texts.audio_channels, "-2");
    EXPECT_EQ(texts.audio_format, "Moonshell Wave Format");
    // Division cuts towards zero, so -1 byte is 0 MB; an arithmetic right shift would give -1.
    EXPECT_EQ(texts.audio_stream_size, "-1 bytes (0 MB) ");
}

using rows = std::vector<dpg::additional_header_row>;

// Both headers are always passed, with different pixel formats (3 and 4), so a row taken from the
// wrong header changes the value.
rows additional_rows(char version)
{
    const dpg::DPG1_HEADER dpg1{.PixelFormat = 3};
    const dpg::DPG2_HEADER dpg2{.GopListOffset = 5000, .GopListSize = -16, .PixelFormat = 4};
    return dpg::additional_header_rows(version, dpg1, dpg2);
}

TEST(AdditionalHeaderRows, versionOneShowsOnlyItsPixelFormat)
{
    const auto shown = additional_rows('1');
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].caption, "Pixel File Format: ");
    EXPECT_EQ(shown[0].value, "3");
}

// Versions 3 and 4 carry version 2's extra header and show its three rows.
TEST(AdditionalHeaderRows, versionsTwoToFourShowGopListAndPixelFormat)
{
    for (const char version : {'2', '3', '4'}) {
        // Adds the version to any failure message in this pass, since the checks are the same for
        // all three.
        SCOPED_TRACE(version);
        const auto shown = additional_rows(version);
        ASSERT_EQ(shown.size(), 3U);
        EXPECT_EQ(shown[0].caption, "GOP-List Offset : ");
        EXPECT_EQ(shown[0].value, "5000");
        EXPECT_EQ(shown[1].caption, "GOP-List Size : ");
        EXPECT_EQ(shown[1].value, "-16");
        EXPECT_EQ(shown[2].caption, "Pixel File Format : ");
        EXPECT_EQ(shown[2].value, "4");
    }
}

TEST(AdditionalHeaderRows, otherVersionsHaveNone)
{
    for (const char version : {'0', '5', '9', 'x'}) {
        EXPECT_TRUE(additional_rows(version).empty()) << "version " << version;
    }
}

} // namespace
