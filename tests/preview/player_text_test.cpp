#include "dpg_fixture.h"

#include "preview/player_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The player's command line as Windows gets it, and the short path it names; without Qt, so that the
// Windows cross build runs them where the system call is real.
namespace {

namespace fs = std::filesystem;

constexpr const char* options_tail =
    " -mc 0 -quiet -vc +mpeg12 -af resample=48000:1:2,volume=-4:1 -osdlevel 0 -monitoraspect 4:3";

struct command_line_case {
    const char* label;
    std::string directory_piece;
    int fps;
    std::string text; // up to the fixed options
};

class windows_command_line_test : public ::testing::TestWithParam<command_line_case> {};

TEST_P(windows_command_line_test, namesPlayerCacheFilesAndFrameRate)
{
    const auto& row = GetParam();
    EXPECT_EQ(player_text::windows_command_line(row.directory_piece, static_cast<std::int16_t>(row.fps)),
              row.text + options_tail);
}

INSTANTIATE_TEST_SUITE_P(
    rows, windows_command_line_test,
    ::testing::Values(
        command_line_case{"whole", "C:\\TOOLS", 15 * 256,
                          "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\TOOLS\\cache\\cache.m2a\" -fps 15"},
        command_line_case{"half", "C:\\TOOLS", 12 * 256 + 128,
                          "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\TOOLS\\cache\\cache.m2a\" -fps 12.5"},
        command_line_case{"fraction", "C:\\TOOLS", 23 * 256 + 112,
                          "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\TOOLS\\cache\\cache.m2a\" -fps 23.4375"},
        command_line_case{"smallest_step", "C:\\TOOLS", 1,
                          "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\TOOLS\\cache\\cache.m2a\" -fps 0.00390625"},
        command_line_case{"negative", "C:\\TOOLS", -(12 * 256 + 128),
                          "C:\\TOOLS\\mplayer.exe \"C:\\TOOLS\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\TOOLS\\cache\\cache.m2a\" -fps -12.5"},
        // A short form keeps its tilde; the folder is written as given, without a second separator.
        command_line_case{"short_form", "C:\\PROGRA~1\\VELMUX", 15 * 256,
                          "C:\\PROGRA~1\\VELMUX\\mplayer.exe \"C:\\PROGRA~1\\VELMUX\\cache\\cache.m1v\" -audiofile "
                          "\"C:\\PROGRA~1\\VELMUX\\cache\\cache.m2a\" -fps 15"},
        // Letters outside ASCII stay UTF-8.
        command_line_case{"non_ascii", "D:\\Überraschung", 20 * 256,
                          "D:\\Überraschung\\mplayer.exe \"D:\\Überraschung\\cache\\cache.m1v\" -audiofile "
                          "\"D:\\Überraschung\\cache\\cache.m2a\" -fps 20"}),
    [](const auto& info) { return std::string(info.param.label); });

#ifdef _WIN32

// The short form of a folder whose long name a command line would split at its blanks.
TEST(short_path_name, namesTheSameFolderWithoutBlanks)
{
    const velmux_test::temp_dir dir;
    const auto folder = dir.path() / L"Velmux program folder with blanks";
    fs::create_directory(folder);

    const auto short_form = player_text::Get_ShortPathName(folder.wstring());

    EXPECT_NE(short_form, folder.wstring());
    EXPECT_EQ(short_form.find(L' '), std::wstring::npos);
    EXPECT_LE(short_form.size(), player_text::short_path_capacity);
    EXPECT_TRUE(fs::equivalent(fs::path(short_form), folder));
    EXPECT_LE(fs::path(short_form).filename().wstring().size(), 12U);
}

TEST(short_path_name, missingPathIsThePathItself)
{
    const velmux_test::temp_dir dir;
    const auto missing = (dir.path() / L"no such folder").wstring();
    EXPECT_EQ(player_text::Get_ShortPathName(missing), missing);
}

// A short form longer than the command line takes would be cut; the long path at least names the
// folder.
TEST(short_path_name, shortFormBeyondCapacityIsThePathItself)
{
    const velmux_test::temp_dir dir;
    auto folder = dir.path();
    auto short_length = player_text::Get_ShortPathName(folder.wstring()).size();
    while (short_length <= player_text::short_path_capacity) {
        folder /= L"abcdefgh"; // already an 8.3 name: its short form is itself
        short_length += 9;
    }
    folder /= L"a long last folder";
    fs::create_directories(folder);

    EXPECT_EQ(player_text::Get_ShortPathName(folder.wstring()), folder.wstring());
}

#else

TEST(short_path_name, isThePathItselfWithoutWindows)
{
    for (const std::wstring path : {L"/opt/Velmux \"preview\" 's folder", L"", L"/nonexistent/Überraschung"}) {
        EXPECT_EQ(player_text::Get_ShortPathName(path), path);
    }
}

#endif

} // namespace
