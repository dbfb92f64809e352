/*
 * Compares display texts, frame-rate conversions and file-name helpers with literal results. Many
 * cases sit where a slightly different implementation would give another answer: negative numbers,
 * values just below a unit, negative zero, and names that have no separator or are too short to be
 * cut. The tests set up no shared state, so their order does not matter.
 */
#include "dpg/file_title.h"
#include "dpg/text_forms.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The hex part is the 32-bit two's complement pattern without leading zeros, so -1 gives FFFFFFFF
// while the decimal part keeps its sign.
TEST(TextForms, offsetTextIsUpperHexThenDecimal)
{
    EXPECT_EQ(dpg::offset_text(36), "24h (36)");
    EXPECT_EQ(dpg::offset_text(0), "0h (0)");
    EXPECT_EQ(dpg::offset_text(-1), "FFFFFFFFh (-1)");
    EXPECT_EQ(dpg::offset_text(INT32_MIN), "80000000h (-2147483648)");
    EXPECT_EQ(dpg::offset_text(0xABCDEF), "ABCDEFh (11259375)");
}

TEST(TextForms, sizeTextDropsTheFractionOfMebibytes)
{
    EXPECT_EQ(dpg::size_text(100, dpg::size_text_end::blank), "100 bytes (0 MB) ");
    // One byte short of 1048576 still counts as 0 MB. The blank ending adds one space after the
    // bracket; none adds nothing.
    EXPECT_EQ(dpg::size_text(1048575, dpg::size_text_end::blank), "1048575 bytes (0 MB) ");
    EXPECT_EQ(dpg::size_text(1048576, dpg::size_text_end::none), "1048576 bytes (1 MB)");
    EXPECT_EQ(dpg::size_text(-1, dpg::size_text_end::none), "-1 bytes (0 MB)");
    EXPECT_EQ(dpg::size_text(-3145728, dpg::size_text_end::none), "-3145728 bytes (-3 MB)");
}

struct real_case {
    double value;
    char separator;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// real_case.
void PrintTo(const real_case& c, std::ostream* out)
{
    *out << c.text;
}

class RealText : public testing::TestWithParam<real_case> {};

TEST_P(RealText, hasAtMostFifteenDigitsAndNoExponent)
{
    EXPECT_EQ(dpg::real_text(GetParam().value, GetParam().separator), GetParam().text);
}

// The limit is fifteen significant digits, with trailing zeros dropped: 30000/1001 rounds to
// 29.9700299700300 and is shown as 29.97002997003. Zeros before the first significant digit do not
// count, which is why 1/2147483647 gets a much longer text.
INSTANTIATE_TEST_SUITE_P(Cases, RealText,
                         testing::Values(real_case{24.0, '.', "24"}, real_case{23.4375, '.', "23.4375"},
                                         real_case{31.25, ',', "31,25"}, real_case{-1.0 / 256, '.', "-0.00390625"},
                                         real_case{128 - 1.0 / 256, '.', "127.99609375"}, real_case{0.0, '.', "0"},
                                         real_case{-0.0, '.', "0"}, real_case{2147483648.0, '.', "2147483648"},
                                         real_case{1.0 / 3, '.', "0.333333333333333"},
                                         real_case{30000.0 / 1001, '.', "29.97002997003"},
                                         real_case{1.0 / 2147483647, '.', "0.00000000046566128752458"},
                                         real_case{1e20, '.', "100000000000000000000"}));

TEST(TextForms, dpgFrameRatesTruncateTowardZero)
{
    EXPECT_EQ(dpg::dpg_whole_frame_rate(29 * 256 + 248), 29);
    // Tells division from an arithmetic shift: -1 / 256 is 0, where a shift would give -1, and
    // -257 gives -1 rather than -2.
    EXPECT_EQ(dpg::dpg_whole_frame_rate(-1), 0);
    EXPECT_EQ(dpg::dpg_whole_frame_rate(-256 - 1), -1);
    EXPECT_DOUBLE_EQ(dpg::dpg_frames_per_second(25 * 256 + 128), 25.5);
}

TEST(FileTitle, isTheTextAfterTheLastSeparator)
{
    const std::string s(1, dpg::directory_separator);
    EXPECT_EQ(dpg::Get_FileTitle(s + "a" + s + "b.dpg"), "b.dpg");
    EXPECT_EQ(dpg::Get_FileTitle(s + "a" + s), "");
    // Without a separator the title is empty, not the whole name.
    EXPECT_EQ(dpg::Get_FileTitle("b.dpg"), "");
}

TEST(FileTitle, defaultNamesDropFourCharacters)
{
    EXPECT_EQ(dpg::default_output_name("movie.dpg", "_VideoHeader.bin"), "movie_VideoHeader.bin");
    EXPECT_EQ(dpg::default_output_name("clip1234", "_VideoHeader.bin"), "clip_VideoHeader.bin");
    // Four characters or fewer: kept whole, never an empty stem.
    EXPECT_EQ(dpg::default_output_name("abc", "_AudioStream.mp2"), "abc_AudioStream.mp2");
    EXPECT_EQ(dpg::default_output_name("x.dp", "_AudioStream.mp2"), "x.dp_AudioStream.mp2");
    EXPECT_EQ(dpg::default_output_name("", "_AudioStream.mp2"), "_AudioStream.mp2");
    EXPECT_EQ(dpg::default_output_name("f\xC3\xA9t\xC3\xA9.dpg", "_x"), "f\xC3\xA9t\xC3\xA9_x");
    // Characters are counted, not bytes: of these five characters in nine bytes the last four,
    // seven bytes long, are cut and the two-byte first one stays.
    EXPECT_EQ(dpg::default_output_name("\xC3\xA9t\xC3\xA9\xC3\xA9\xC3\xA9", "_x"), "\xC3\xA9_x");
}

} // namespace
