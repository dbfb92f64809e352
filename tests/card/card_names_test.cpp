// The names a FAT card takes, against a table of what FAT and Windows refuse.
#include "card/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using card::name_fault;

// One row of the table. The faults are compared as a vector, so their order counts: "..." must
// report the trailing dots first and the empty name second.
struct name_case {
    std::string given;
    std::string used;
    std::vector<name_fault> faults;
};

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

class card_names : public testing::TestWithParam<name_case> {};

TEST_P(card_names, givesTheNameFatTakes)
{
    // A row without faults must also leave the name as it was given, because changed() has to
    // agree with the fault list.
    const auto& expected = GetParam();
    const auto settled = card::card_name(expected.given);
    EXPECT_EQ(settled.name, expected.used) << "given: " << expected.given;
    EXPECT_EQ(settled.faults, expected.faults) << "given: " << expected.given;
    EXPECT_EQ(settled.changed(), !expected.faults.empty());
    // What the card gets is itself a name it takes as it is.
    EXPECT_FALSE(card::card_name(settled.name).changed()) << settled.name;
}

const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units

// A name may have 255 UTF-16 units. 251 letters and ".dpg" make exactly 255, so 300 letters are
// cut to 251, while 251 two-byte letters stay, being one unit each. 125 smiles and ".dpg" make
// 254; one more would make 256, and a pair is not split. Bytes that are not UTF-8 get one
// underscore each, three for the surrogate. The nul row gives its length, as the literal would
// otherwise end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    table, card_names,
    testing::Values(
        name_case{"clip.dpg", "clip.dpg", {}}, name_case{"Caf\xC3\xA9 au lait.dpg", "Caf\xC3\xA9 au lait.dpg", {}},
        name_case{"a:b.dpg", "a_b.dpg", {name_fault::refused_character}},
        name_case{"what?*.dpg", "what__.dpg", {name_fault::refused_character}},
        name_case{"\"q\"<a>|b\\c.dpg", "_q__a__b_c.dpg", {name_fault::refused_character}},
        name_case{"tab\there\x7F.dpg", "tab_here\x7F.dpg", {name_fault::control_character}},
        name_case{std::string("nul\0byte", 8), "nul_byte", {name_fault::control_character}},
        name_case{"name.", "name", {name_fault::trailing_dot_or_blank}},
        name_case{"name. . ", "name", {name_fault::trailing_dot_or_blank}},
        name_case{" leading blank.dpg", " leading blank.dpg", {}},
        name_case{"...", "_", {name_fault::trailing_dot_or_blank, name_fault::empty}},
        name_case{"CON.dpg", "CON_.dpg", {name_fault::device_name}},
        name_case{"con", "con_", {name_fault::device_name}},
        name_case{"Lpt9.old.dpg", "Lpt9_.old.dpg", {name_fault::device_name}}, name_case{"COM10.dpg", "COM10.dpg", {}},
        name_case{"console.dpg", "console.dpg", {}}, name_case{"COM0.dpg", "COM0.dpg", {}},
        name_case{repeated("a", 300) + ".dpg", repeated("a", 251) + ".dpg", {name_fault::too_long}},
        name_case{repeated("\xC3\xA9", 251) + ".dpg", repeated("\xC3\xA9", 251) + ".dpg", {}},
        name_case{repeated(smile, 130) + ".dpg", repeated(smile, 125) + ".dpg", {name_fault::too_long}},
        // An extension too long to keep: the name is cut, and the blank the cut leaves at its end goes.
        name_case{repeated("b", 254) + " ." + repeated("x", 21), repeated("b", 254), {name_fault::too_long}},
        name_case{"\xFF\xFE.dpg", "__.dpg", {name_fault::not_utf8}},
        name_case{"over\xC0\xAFlong.dpg", "over__long.dpg", {name_fault::not_utf8}},
        name_case{"surrogate\xED\xA0\x80.dpg", "surrogate___.dpg", {name_fault::not_utf8}},
        name_case{"cut\xE2\x82", "cut__", {name_fault::not_utf8}},
        name_case{"a:b. ", "a_b", {name_fault::refused_character, name_fault::trailing_dot_or_blank}}));

TEST(card_name_units, countsUtf16UnitsAsFatDoes)
{
    EXPECT_EQ(card::utf16_units("abc"), 3U);
    EXPECT_EQ(card::utf16_units("\xC3\xA9"), 1U);
    EXPECT_EQ(card::utf16_units("\xE2\x82\xAC"), 1U);
    EXPECT_EQ(card::utf16_units(smile), 2U);
    // A byte that is not UTF-8 counts as one unit, the same as the underscore card_name puts in
    // its place.
    EXPECT_EQ(card::utf16_units("\xFF"), 1U);
}

TEST(card_name_units, numbersANameWithinTheLengthFatTakes)
{
    // The number goes before the extension, or at the end where there is none.
    EXPECT_EQ(card::numbered_name("clip.dpg", 2), "clip (2).dpg");
    EXPECT_EQ(card::numbered_name("noext", 3), "noext (3)");
    // This name already fills the 255 units. " (12)" needs five, so five letters go from the stem:
    // 246 + 5 + 4 = 255. The extension stays whole.
    const auto numbered = card::numbered_name(repeated("a", 251) + ".dpg", 12);
    EXPECT_EQ(numbered, repeated("a", 246) + " (12).dpg");
    EXPECT_EQ(card::utf16_units(numbered), card::max_name_units);
}

// Two names equal under this comparison cannot both be on the card, which is why a plan numbers
// the second one.
TEST(card_name_units, comparesNamesWithoutRegardToTheCaseOfLetters)
{
    EXPECT_TRUE(card::same_name_on_card("Clip.DPG", "clip.dpg"));
    EXPECT_FALSE(card::same_name_on_card("clip1.dpg", "clip.dpg"));
}

} // namespace
