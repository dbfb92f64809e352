/*
 * Feeds argument lists to velmux_main::parse_command_line and checks the action, file and error it
 * returns, then checks the version text, the usage text and the path helper. The parsing cases are
 * rows of one table, each run as a test of its own.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using action = velmux_main::command_line::action;

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct line_case {
    const char* name;
    std::vector<std::string> arguments;
    action what;
    std::string file;
};

class command_line_test : public testing::TestWithParam<line_case> {};

TEST_P(command_line_test, parses)
{
    const auto& c = GetParam();
    const auto parsed = velmux_main::parse_command_line(c.arguments);
    EXPECT_EQ(parsed.what, c.what);
    EXPECT_EQ(parsed.file, c.file);
    // An error text must be there exactly when the action is usage_error.
    EXPECT_EQ(parsed.error.empty(), c.what != action::usage_error);
}

// Help and version win over a file or an unknown option beside them. After -- nothing counts as an
// option, so --help becomes a file name there.
INSTANTIATE_TEST_SUITE_P(
    cases, command_line_test,
    testing::Values(line_case{"nothing", {}, action::run, ""},
                    line_case{"one_file", {"movie.dpg"}, action::run, "movie.dpg"},
                    line_case{"help", {"--help"}, action::help, ""}, line_case{"short_help", {"-h"}, action::help, ""},
                    line_case{"version", {"--version"}, action::version, ""},
                    line_case{"help_wins_over_a_file", {"movie.dpg", "--help"}, action::help, ""},
                    // Qt's own options are still on the line when the window program first looks.
                    line_case{"help_among_qt_options", {"-platform", "offscreen", "--help"}, action::help, ""},
                    line_case{"version_wins_over_an_unknown_option", {"--bogus", "--version"}, action::version, ""},
                    line_case{"unknown_option", {"--bogus"}, action::usage_error, ""},
                    line_case{"two_files", {"a.dpg", "b.dpg"}, action::usage_error, ""},
                    line_case{"file_after_end_of_options", {"--", "--help"}, action::run, "--help"},
                    line_case{"dash_file_after_end_of_options", {"--", "-x.dpg"}, action::run, "-x.dpg"},
                    line_case{"lone_dash_is_a_name", {"-"}, action::run, "-"}),
    [](const testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

TEST(command_line, versionTextNamesTheProgramAndItsVersion)
{
    EXPECT_EQ(velmux_main::version_text(), "velmux 1.4\n");
}

TEST(command_line, usageNamesEveryForm)
{
    const auto usage = velmux_main::usage_text();
    // rfind with position 0 matches at the start or not at all, so the usage line has to come
    // first.
    EXPECT_EQ(usage.rfind("Usage: velmux [FILE]\n", 0), 0U);
    for (const char* option : {"--help", "--version", "--"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(command_line, fileArgumentBecomesAFullPath)
{
    const auto here = std::filesystem::current_path();
    EXPECT_EQ(velmux_main::full_path("clip.dpg"), (here / "clip.dpg").string());
    // No videos folder is created here, so the .. has to be resolved from the text alone.
    EXPECT_EQ(velmux_main::full_path("videos/../clip.dpg"), (here / "clip.dpg").string());
    EXPECT_EQ(velmux_main::full_path("/srv/clip.dpg"), "/srv/clip.dpg");
}

} // namespace
