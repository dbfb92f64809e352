// Names as velmux-cli shows them on a terminal, held against ls (coreutils) and bash: the quoting is
// ls's own for a terminal, and what it shows gives the name back to a shell.
#include "cli/terminal_text.h"

#include "dpg_fixture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velmux_test;

struct name_case {
    const char* name;
    std::string bytes;
};

void PrintTo(const name_case& c, std::ostream* os)
{
    *os << c.name;
}

// What ls shows of the only file in a folder, on a terminal in a UTF-8 locale.
std::string ls_shows(const std::string& name)
{
    const temp_dir dir;
    write_file(dir.file(name), {});
    auto shown = run({"env", "LC_ALL=C.UTF-8", "ls", "--quoting-style=shell-escape", dir.path().string()}).output;
    if (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    return shown;
}

class shell_quoted_test : public testing::TestWithParam<name_case> {};

TEST_P(shell_quoted_test, isWhatLsShowsOnATerminal)
{
    EXPECT_EQ(velmux_cli::shell_quoted(GetParam().bytes), ls_shows(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    names, shell_quoted_test,
    testing::Values(name_case{"plain", "clip.dpg"}, name_case{"punctuation", "a%b+c,d-e:f@g_h]i.dpg"},
                    name_case{"space", "my film.dpg"}, name_case{"lineBreak", "a\nb.dpg"},
                    name_case{"twoLineBreaks", "a\n\nb"}, name_case{"tab", "a\tb"}, name_case{"escape", "\x1b[31mred"},
                    name_case{"bell", "\a"}, name_case{"del", "a\x7f"}, name_case{"endsInControl", "a\r"},
                    name_case{"dollar", "a$b"}, name_case{"backtick", "a`b`"}, name_case{"backslash", "a\\nb"},
                    name_case{"glob", "*?[x]"}, name_case{"redirection", "a<b>c|d;e&f"},
                    name_case{"parentheses", "(1)"}, name_case{"bang", "hey!"}, name_case{"doubleQuote", "a\"b"},
                    name_case{"equals", "a=b"}, name_case{"caret", "a^b"}, name_case{"hashFirst", "#1.dpg"},
                    name_case{"hashInside", "no#1.dpg"}, name_case{"tildeFirst", "~x"}, name_case{"tildeInside", "a~x"},
                    name_case{"braceAlone", "{"}, name_case{"braces", "{a}"}, name_case{"singleQuote", "it's.dpg"},
                    name_case{"singleQuoteAndSpace", "it's a film.dpg"},
                    name_case{"singleQuoteAndDollar", "it's $5.dpg"}, name_case{"singleQuoteAndBrace", "a'{b"},
                    name_case{"hashFirstAndQuote", "#'a"}, name_case{"twoSingleQuotes", "a''b"},
                    name_case{"notUtf8", "x\xff.dpg"}, name_case{"cutUtf8", "x\xc3"}, name_case{"overlong", "\xc0\xaf"},
                    name_case{"surrogate", "a\xed\xa0\x80"},
                    name_case{"c1Control", "a\xc2\x85"
                                           "b"},
                    name_case{"noncharacter", "a\xef\xbf\xbe"
                                              "b"},
                    name_case{"accent", "caf\xc3\xa9.dpg"}, name_case{"combining", "e\xcc\x81.dpg"},
                    name_case{"wide", "\xe6\x97\xa5\xe6\x9c\xac.dpg"}, name_case{"emoji", "\xf0\x9f\x98\x80"},
                    name_case{"rightToLeftOverride", "\xe2\x80\xae"
                                                     "abc"}),
    [](const testing::TestParamInfo<name_case>& info) { return std::string(info.param.name); });

// Where the name holds a single quote and a character shown escaped, ls adds empty quotes here and there
// (''a'\''b'$'\n'); the form shown is the plain one, and it is the name all the same to a shell.
TEST(shell_quoted, givesTheNameBackToAShell)
{
    for (const std::string name :
         {"a'b\n", "it's\nx", "'\n'", "a\n'", "\x01'x", "'", "it's $5", "\xff'\xff", "a b\tc", "'''", "#~x\x1b"}) {
        const auto quoted = velmux_cli::shell_quoted(name);
        EXPECT_EQ(run({"bash", "-c", "printf %s " + quoted}).output, name) << quoted;
    }
}

// Columns from Unicode's East Asian Width and its combining marks.
TEST(display_width, countsTheColumnsATerminalGives)
{
    const std::vector<std::pair<std::string, std::size_t>> widths{
        {"", 0},
        {"clip.dpg", 8},
        {"\xe6\x97\xa5\xe6\x9c\xac.dpg", 8},                     // two CJK ideographs, two columns each
        {"e\xcc\x81.dpg", 5},                                    // e and a combining acute accent, one column
        {"\xef\xbc\xa6\xef\xbd\x95\xef\xbd\x8c\xef\xbd\x8c", 8}, // "Full" in full-width letters
        {"\xea\xb0\x80", 2},                                     // a Hangul syllable
        {"\xf0\x9f\x98\x80", 2},                                 // an emoji
        {"a\xe2\x80\x8b"
         "b",
         2},          // a zero-width space
        {"x\xff", 2}, // a byte that is not UTF-8 is shown escaped, in one column
    };
    for (const auto& [text, columns] : widths) {
        EXPECT_EQ(velmux_cli::display_width(text), columns) << text;
    }
}

TEST(is_utf8, acceptsOnlyWellFormedSequences)
{
    for (const std::string valid : {"", "abc", "caf\xc3\xa9", "\xf4\x8f\xbf\xbf", "\xe6\x97\xa5"}) {
        EXPECT_TRUE(velmux_cli::is_utf8(valid)) << valid;
    }
    for (const std::string invalid : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
        EXPECT_FALSE(velmux_cli::is_utf8(invalid)) << invalid;
    }
}

} // namespace
