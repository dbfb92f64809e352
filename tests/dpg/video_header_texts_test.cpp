/*
 * Checks the texts shown for the two AVI header records of a video stream. A table of cases sets a
 * few record fields, picks one label and compares its text; this covers unknown codes, rounding,
 * division by zero and extreme values. Two further tests fill whole records, one to catch swapped
 * labels and one to prove that describing a record does not alter it.
 */
#include "dpg/records.h"
#include "dpg/video_header_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

// The array reference accepts a literal of exactly four characters plus its terminator, so a tag
// of the wrong length does not compile. The terminator is not copied.
dpg::tag4 tag(const char (&text)[5])
{
    dpg::tag4 t{};
    std::memcpy(t.data(), text, t.size());
    return t;
}

// One row of the table: set changes the records, and label, a pointer to member, picks the string
// to compare, so a single test body serves every label.
struct header_case {
    const char* name;
    std::function<void(dpg::AVI_MAIN_HEADER&, dpg::AVI_STREAM_HEADER&)> set;
    std::string dpg::video_header_texts::*label;
    std::string text;
};

// GoogleTest finds this through argument-dependent lookup and uses it to print a case; without it,
// a failure would show the raw bytes of the struct.
void PrintTo(const header_case& c, std::ostream* out)
{
    *out << c.name;
}

class VideoHeaderTexts : public testing::TestWithParam<header_case> {};

TEST_P(VideoHeaderTexts, showsTheRecordValue)
{
    dpg::AVI_MAIN_HEADER main;
    dpg::AVI_STREAM_HEADER stream;
    GetParam().set(main, stream);
    const auto texts = dpg::describe_video_header(main, stream);
    EXPECT_EQ(texts.*GetParam().label, GetParam().text);
}

using T = dpg::video_header_texts;
using M = dpg::AVI_MAIN_HEADER;
using S = dpg::AVI_STREAM_HEADER;

// The case names become part of the test names, so they must be unique and hold letters, digits or
// underscores, with no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoHeaderTexts,
    testing::Values(
        header_case{"videoStreamType", [](M&, S& s) { s.StreamType = tag("vids"); }, &T::str_st, "Video"},
        header_case{"audioStreamTypeUpperCased", [](M&, S& s) { s.StreamType = tag("auds"); }, &T::str_st, "? (AUDS)"},
        header_case{"streamTypeComparedCaseSensitively", [](M&, S& s) { s.StreamType = tag("VIDS"); }, &T::str_st,
                    "? (VIDS)"},
        header_case{"mpeg1Handler", [](M&, S& s) { s.Handler = tag("mpg1"); }, &T::str_sf, "Mpeg Layer-1 (Video)"},
        header_case{"upperCaseMpeg1HandlerIsUnknown", [](M&, S& s) { s.Handler = tag("MPG1"); }, &T::str_sf,
                    "? (MPG1)"},
        header_case{"otherHandlerUpperCased", [](M&, S& s) { s.Handler = tag("xvid"); }, &T::str_sf, "? (XVID)"},
        header_case{"upperCasingLeavesNonLettersAndHighBytes",
                    [](M&, S& s) {
                        // 0xE9 lies outside ASCII and must pass through unchanged, as the digit
                        // and the space do. The expected text is split after \xE9 because a
                        // following 1 would be read as part of the hex escape.
                        s.Handler = dpg::tag4{'d', '\xE9', '1', ' '};
                    },
                    &T::str_sf,
                    "? (D\xE9"
                    "1 )"},
        header_case{"formTypeAsStored", [](M& m, S&) { m.FormType = tag("avi "); }, &T::video_format, "avi "},
        header_case{"riffSizeJustBelowOneMebibyte", [](M& m, S&) { m.RiffSize = 1048575; }, &T::file_size,
                    "1048575 bytes (0 MB)"},
        header_case{"riffSizeOneMebibyte", [](M& m, S&) { m.RiffSize = 1048576; }, &T::file_size,
                    "1048576 bytes (1 MB)"},
        header_case{"frameRateTruncated",
                    [](M&, S& s) {
                        // 25 / 2 is 12.5, and the fraction is dropped.
                        s.Rate = 25;
                        s.Scale = 2;
                    },
                    &T::str_fr, "12 FPS"},
        header_case{"negativeFrameRateTruncatedTowardZero",
                    [](M&, S& s) {
                        // -12.5 becomes -12; rounding down would give -13.
                        s.Rate = -25;
                        s.Scale = 2;
                    },
                    &T::str_fr, "-12 FPS"},
        header_case{"wholeFrameRate",
                    [](M&, S& s) {
                        s.Rate = 25;
                        s.Scale = 1;
                    },
                    &T::str_fr, "25 FPS"},
        header_case{"quotientBeyond32Bits",
                    [](M&, S& s) {
                        // The quotient, 2147483648, is one more than a signed 32-bit integer can
                        // hold, so the division has to be done in a wider type.
                        s.Rate = INT32_MIN;
                        s.Scale = -1;
                    },
                    &T::str_fr, "2147483648 FPS"},
        header_case{"zeroScaleHasNoQuotient",
                    [](M&, S& s) {
                        // Dividing by zero must be avoided; the label shows a question mark in
                        // place of the number.
                        s.Rate = 25;
                        s.Scale = 0;
                    },
                    &T::str_fr, "? FPS"},
        header_case{"zeroScaleShownAsStored", [](M&, S& s) { s.Scale = 0; }, &T::str_s, "0"},
        header_case{"negativeLanguage", [](M&, S& s) { s.Language = -1; }, &T::str_lang, "-1"},
        header_case{"smallestStreamInitialFrames", [](M&, S& s) { s.InitialFrames = INT16_MIN; }, &T::str_ifr,
                    "-32768"},
        header_case{"smallestRate", [](M&, S& s) { s.Rate = INT32_MIN; }, &T::str_r, "-2147483648"}),
    [](const testing::TestParamInfo<header_case>& info) { return std::string(info.param.name); });

// Every label takes its own field: distinct values in every field catch a label wired to a neighbour.
TEST(VideoHeaderTexts, everyLabelShowsItsOwnField)
{
    dpg::AVI_MAIN_HEADER main;
    main.FormType = tag("AVI ");
    // 3145733 bytes; the 5 extra bytes show in the byte count but not in the whole megabytes.
    main.RiffSize = 3 * 1048576 + 5;
    main.MicroSecPerFrame = 40000;
    main.MaxBytesPerSec = 2;
    // This field, both Flags and Priority have no label compared below. Their values, 96 to 99,
    // are used nowhere else, so a label wired to one of them would fail.
    main.PaddingGranularity = 99;
    main.Flags = 98;
    main.TotalFrames = 3;
    main.InitialFrames = 4;
    main.Streams = 5;
    main.SuggestedBufferSize = 6;
    main.Width = 256;
    main.Height = 192;
    dpg::AVI_STREAM_HEADER stream;
    stream.StreamType = tag("vids");
    stream.Handler = tag("mpg1");
    stream.Flags = 97;
    stream.Priority = 96;
    stream.Language = 7;
    stream.InitialFrames = 8;
    // Must not leak into str_ifr, which is expected to show 8 from InitialFrames alone.
    stream.InitialFramesHigh = {1, 1};
    stream.Scale = 1000;
    // 24000 / 1000 gives 24 FPS, a number that neither field holds, so the rate label cannot pass
    // by showing one of them.
    stream.Rate = 24000;
    stream.Start = 9;
    stream.Length = 10;
    stream.SuggestedBufferSize = 11;
    stream.Quality = -1;
    stream.SampleSize = 12;

    const auto t = dpg::describe_video_header(main, stream);
    EXPECT_EQ(t.video_format, "AVI ");
    EXPECT_EQ(t.file_size, "3145733 bytes (3 MB)");
    EXPECT_EQ(t.microseconds_per_frame, "40000");
    EXPECT_EQ(t.mbps, "2");
    EXPECT_EQ(t.total_frames, "3");
    EXPECT_EQ(t.ifr, "4");
    EXPECT_EQ(t.s, "5");
    EXPECT_EQ(t.sbs, "6");
    EXPECT_EQ(t.w, "256");
    EXPECT_EQ(t.h, "192");
    EXPECT_EQ(t.str_st, "Video");
    EXPECT_EQ(t.str_sf, "Mpeg Layer-1 (Video)");
    EXPECT_EQ(t.str_lang, "7");
    EXPECT_EQ(t.str_fr, "24 FPS");
    EXPECT_EQ(t.str_ifr, "8");
    EXPECT_EQ(t.str_s, "1000");
    EXPECT_EQ(t.str_r, "24000");
    EXPECT_EQ(t.str_sd, "9");
    EXPECT_EQ(t.str_len, "10");
    EXPECT_EQ(t.str_sbs, "11");
    EXPECT_EQ(t.str_q, "-1");
    EXPECT_EQ(t.str_ss, "12");
}

TEST(VideoHeaderTexts, upperCasingLeavesTheRecordUnchanged)
{
    dpg::AVI_STREAM_HEADER stream;
    // Both tags are in lower case and unknown to the labels, so they are shown in upper case;
    // converting them in place would change the record.
    stream.StreamType = tag("auds");
    stream.Handler = tag("xvid");
    // The encoded bytes are compared, which covers every encoded field at once.
    const auto before = dpg::encode(stream);
    dpg::describe_video_header(dpg::AVI_MAIN_HEADER{}, stream);
    EXPECT_EQ(dpg::encode(stream), before);
}

} // namespace
