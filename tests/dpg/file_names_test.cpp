/*
 * Checks that names outside a system's code page survive conversion, file access and the complete
 * extraction. The same set of names runs through three tests, from the bare path conversion over
 * writing and reading a file to opening a DPG and extracting both streams. Every path is handed
 * over as UTF-8 text inside a folder whose own name mixes scripts. Results are read back through
 * u8string, since the narrow string() could lose characters on Windows.
 */
#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"

#include "dpg/file_title.h"
#include "flow/mod_dpg.h"
#include "io/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// File names beyond the ANSI code page of a Windows system: the core's paths are UTF-8 and must reach
// the file system as the same characters (as UTF-16 on Windows), never through the code page's "?".
namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

struct name_case {
    // A plain ASCII name for the test instance, because GoogleTest does not accept such file names
    // there.
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

// u8string() yields UTF-8 on every platform. In C++20 its characters are char8_t, hence the copy
// through iterators into a std::string.
std::string utf8_of(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The names in a folder as UTF-8; folder_entries' narrow names would go through the code page.
std::vector<std::string> utf8_entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(utf8_of(entry.path().filename()));
    }
    // A directory is listed in no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

struct file_names : testing::TestWithParam<name_case> {
    velmux_test::temp_dir dir;
    // A folder beyond the code page too, so that the whole path has to arrive intact.
    fs::path folder = dir.path() / io::to_fs_path("Ordner Папка 文件夹");
    // Built from folder, which is built from dir; members are initialised in the order of their
    // declaration, so the three must keep it.
    std::string folder_utf8 = utf8_of(folder);

    void SetUp() override { fs::create_directory(folder); }
    std::string in_folder(const std::string& name) const
    {
        // preferred_separator is a wchar_t on Windows, and the cast brings it down to the char
        // that UTF-8 text needs.
        return folder_utf8 + static_cast<char>(fs::path::preferred_separator) + name;
    }
};

TEST_P(file_names, convertUtf8ToTheSystemsOwnText)
{
    const auto& c = GetParam();
    const auto path = io::to_fs_path(c.utf8);
#ifdef _WIN32
    EXPECT_EQ(path.native(), std::wstring(c.utf16.begin(), c.utf16.end()));
#else
    EXPECT_EQ(path.native(), c.utf8);
#endif
    EXPECT_EQ(path.u16string(), c.utf16);
    EXPECT_EQ(utf8_of(path), c.utf8);
}

TEST_P(file_names, reachTheFileSystemIntact)
{
    const auto& c = GetParam();
    const auto path = in_folder(c.utf8);
    // The first content is longer than the second, so the replacement would show leftover bytes of
    // the old file.
    const auto first = velmux_test::pattern(300, 0x11);
    const auto second = velmux_test::pattern(200, 0x99);
    for (const auto& content : {first, second}) { // a new file, then the replacement of an existing one
        io::replacement_file output;
        // These calls return something that tests true on failure, which is why success is
        // asserted with ASSERT_FALSE.
        ASSERT_FALSE(output.create(path));
        ASSERT_FALSE(output.write(content));
        ASSERT_FALSE(output.commit(io::existing_file::replace));
        // After the commit the folder holds the final name alone, with no temporary file and no
        // second, garbled spelling.
        EXPECT_EQ(utf8_entries(folder), std::vector<std::string>{c.utf8});

        std::int64_t size = 0;
        ASSERT_FALSE(io::regular_file_size(path, size));
        EXPECT_EQ(size, static_cast<std::int64_t>(content.size()));
        io::input_file input;
        ASSERT_FALSE(input.open(path));
        // Ten bytes more than expected, so that a file that is too long yields a larger count
        // instead of being cut to fit.
        bytes got(content.size() + 10);
        std::size_t count = 0;
        ASSERT_FALSE(input.read_at(0, got, count));
        got.resize(count);
        EXPECT_EQ(got, content);
    }
    // The second path is built by std::filesystem and the first by joining text; both have to lead
    // to the same file.
    EXPECT_TRUE(io::same_file(path, utf8_of(folder / io::to_fs_path(c.utf8))));
}

TEST_P(file_names, carryTheirTitleIntoExtractionAndPatch)
{
    const auto& c = GetParam();
    velmux_test::dpg_file_contents recipe;
    recipe.fields.fps = 30 * 256;
    // The audio follows the 36 header bytes and ends at 36 + 20 = 56, where the video block
    // begins.
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 20;
    recipe.audio = velmux_test::pattern(20, 0x10);
    recipe.video = velmux_test::avi_header_block(4, 125); // 31.25 frames per second against the DPG's 30
    recipe.fields.video_offset = 56;
    recipe.fields.video_size = 160;
    const auto content = velmux_test::build_dpg(recipe);
    const auto source = in_folder(c.utf8);
    {
        io::replacement_file file;
        ASSERT_FALSE(file.create(source));
        ASSERT_FALSE(file.write(content));
        ASSERT_FALSE(file.commit(io::existing_file::replace));
    }

    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, source), 0);
    EXPECT_EQ(dpg::Get_FileTitle(source), c.utf8);
    // An empty suffix leaves just the title without its last four characters, the stem that both
    // proposals share.
    const auto stem = dpg::default_output_name(c.utf8, "");

    // Forgets dialogs recorded during the open, so that the count below covers the audio
    // extraction alone.
    dialogs.file_dialogs.clear();
    dialogs.file_answers.push_back(in_folder(stem + "_AudioStream.mp2"));
    dpg.DPG_Extract_AudioStream(source);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    EXPECT_EQ(dialogs.file_dialogs[0].settings.initial_file_name, stem + "_AudioStream.mp2");

    dialogs.message_answers.push_back(flow::answer::yes); // correct the frame rate
    dialogs.file_answers.push_back(in_folder(stem + "_VideoStream.avi"));
    dpg.extract_video();

    // The expected list is already in sorted order: after the common stem, "." comes before "_",
    // and "A" before "V".
    EXPECT_EQ(utf8_entries(folder),
              (std::vector<std::string>{c.utf8, stem + "_AudioStream.mp2", stem + "_VideoStream.avi"}));
    io::input_file audio;
    ASSERT_FALSE(audio.open(in_folder(stem + "_AudioStream.mp2")));
    EXPECT_EQ(audio.size(), 20);
    io::input_file video;
    ASSERT_FALSE(video.open(in_folder(stem + "_VideoStream.avi")));
    bytes rate(4);
    std::size_t got = 0;
    ASSERT_FALSE(video.read_at(132, rate, got));
    // The corrected rate is 30 as a 32-bit little-endian number, taken from the header's 30 * 256.
    // The extracted file starts with the first byte of the stream, so 132 counts from there and
    // not from the start of the DPG.
    EXPECT_EQ(rate, (bytes{30, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(cases, file_names,
                         testing::Values(name_case{"latin", "Überraschung.dpg", u"Überraschung.dpg"},
                                         name_case{"cyrillic", "Сюрприз.dpg", u"Сюрприз.dpg"},
                                         name_case{"cjk", "驚き動画.dpg", u"驚き動画.dpg"},
                                         // Beyond the Basic Multilingual Plane: two UTF-16 units for one character.
                                         name_case{"surrogatePair", "clip 🎬.dpg", u"clip \xD83C\xDFAC.dpg"}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
