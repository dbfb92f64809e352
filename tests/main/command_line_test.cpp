/*
 * Holds the command line's plain functions to their exact results, with no window opened: a table
 * of argument lists drives the parser through one parameterized test, and separate tests compare
 * the version, help and no-display texts and the resolving of a file name. The help test also
 * reads the main window's form and the manual page from the source tree at run time, so
 * VELMUX_SOURCE_DIR must name a tree that is still there.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using action = velmux_main::command_line::action;

struct line_case {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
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
    // Checks both directions: a usage error must carry a message, and every other outcome must
    // leave it empty.
    EXPECT_EQ(parsed.error.empty(), c.what != action::usage_error);
}

// Help and version win over a file or an unknown option, but only before "--": {"--bogus",
// "--version"} gives version, while {"--", "--help"} runs with a file called "--help". A refused
// line gives no file, so {"a.dpg", "b.dpg"} expects an empty one.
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
    // Searching backwards from position 0 can match only at the very start, so the result is 0 or
    // npos.
    EXPECT_EQ(usage.rfind("Usage: velmux [FILE | FOLDER]\n", 0), 0U);
    for (const char* option : {"--help", "--version", "--"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

std::string source_text(const char* relative)
{
    std::ifstream in(std::filesystem::path(VELMUX_SOURCE_DIR) / relative, std::ios::binary);
    // ASSERT_TRUE needs a void function, so a file that cannot be opened is reported here and the
    // caller goes on with an empty text.
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the window takes and where its windows are, in the help and in velmux(1): every shortcut the
// main window's menus have (read from its form, so that a new one is not forgotten), the windows by
// name, and a folder as well as a file.
TEST(command_line, helpAndManualNameTheWindowsAndEveryMenuShortcut)
{
    const auto form = source_text("ui/frm_main.ui");
    const std::regex shortcut_property(R"(<property name="shortcut">\s*<string>([^<]+)</string>)");
    std::vector<std::string> shortcuts;
    // The iterator points into the form's text, which must therefore outlive the loop; group 1 is
    // the shortcut without its tags.
    for (auto it = std::sregex_iterator(form.begin(), form.end(), shortcut_property); it != std::sregex_iterator();
         ++it) {
        shortcuts.push_back((*it)[1]);
    }
    // With an empty list the loop below would check nothing and pass, so a pattern that no longer
    // fits the form has to stop the test here.
    ASSERT_GE(shortcuts.size(), 6U) << "the form's shortcuts were not found";
    const auto usage = velmux_main::usage_text();
    const auto manual = source_text("share/man/velmux.1.in");
    for (const auto& shortcut : shortcuts) {
        EXPECT_NE(usage.find(shortcut), std::string::npos) << "--help lacks " << shortcut;
        EXPECT_NE(manual.find(shortcut), std::string::npos) << "velmux(1) lacks " << shortcut;
    }
    for (const char* named : {"FOLDER", "library", "player", "converter", "New DPG from Video", "Open Folder"}) {
        EXPECT_NE(usage.find(named), std::string::npos) << "--help lacks " << named;
        EXPECT_NE(manual.find(named), std::string::npos) << "velmux(1) lacks " << named;
    }
    // A terminal of 80 columns shows each line whole.
    std::size_t start = 0;
    // The newline is not counted, so exactly 80 passes: in "ab\ncd\n" the first line runs from 0
    // to 2, and the next starts at 3.
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 80U) << usage.substr(start, end - start);
    }
}

TEST(command_line, noDisplayIsOneLineNamingWhatWasTried)
{
    // An empty string stands for a variable that is not set; DISPLAY comes first, then
    // WAYLAND_DISPLAY.
    EXPECT_EQ(velmux_main::no_display_line("", ""),
              "velmux: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set "
              "(velmux-cli needs none)\n");
    EXPECT_EQ(
        velmux_main::no_display_line(":55", ""),
        "velmux: no display to open the window on: Qt could not connect to DISPLAY=:55 (velmux-cli needs none)\n");
    EXPECT_EQ(velmux_main::no_display_line(":55", "wayland-0"),
              "velmux: no display to open the window on: Qt could not connect to DISPLAY=:55 or "
              "WAYLAND_DISPLAY=wayland-0 (velmux-cli needs none)\n");
}

TEST(command_line, fileArgumentBecomesAFullPath)
{
    const auto here = std::filesystem::current_path();
    EXPECT_EQ(velmux_main::full_path("clip.dpg"), (here / "clip.dpg").string());
    // The test creates no "videos" folder, so ".." has to resolve even where that folder does not
    // exist.
    EXPECT_EQ(velmux_main::full_path("videos/../clip.dpg"), (here / "clip.dpg").string());
    EXPECT_EQ(velmux_main::full_path("/srv/clip.dpg"), "/srv/clip.dpg");
}

} // namespace
