// velmux-cli frame through the real executable: which picture it writes, at what size, and its refusals.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "start_codes.h"

#include "dpg/text_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velmux_test;

// One row of the table below. Rows are filled by position, so the order of the fields matters, and
// a row that stops early keeps the defaults of the last ones.
struct frame_case {
    // Also becomes the test's name in GoogleTest, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    std::vector<std::string> arguments; // after FILE; "OUT" stands for the output's path
    int code = 0;
    std::string out;       // with "OUT" for the output's path
    std::string err;       // a part of standard error
    std::string size = {}; // the PNG's "width,height", when one is written
    // When false, the clip goes through build_dpg instead of build_dpg2, and the command reports
    // it as version 0.
    bool listed = true;    // the file has a GOP list
};

class cli_frame : public testing::TestWithParam<frame_case> {};

std::string dpg_integer(std::size_t value)
{
    return dpg::integer_text(static_cast<std::int64_t>(value));
}

std::string replaced(std::string text, const std::string& output)
{
    // The search resumes behind the inserted path, so a path that itself contains OUT is not
    // expanded again and the loop ends.
    for (auto at = text.find("OUT"); at != std::string::npos; at = text.find("OUT", at + output.size())) {
        text.replace(at, 3, output);
    }
    return text;
}

// 25 fps, 50 pictures with B pictures, I pictures at 0, 12, 24, 36 and 48.
TEST_P(cli_frame, writesThePictureShownThen)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto& clip = media_test::shared_clip("fps25_mono_b");
    const auto file = dir.file("clip.dpg");
    write_file(file, c.listed ? media_test::build_dpg2(clip, media_test::gop_entries(clip.video))
                              : build_dpg(media_test::dpg_recipe(clip)));
    const auto output = dir.file("out.png");
    std::vector<std::string> arguments{"frame", file};
    for (const auto& argument : c.arguments) {
        arguments.push_back(replaced(argument, output));
    }
    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, c.code) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, replaced(c.out, output)) << c.name;
    // An empty err is found at position 0, so rows without a message accept whatever standard
    // error holds.
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << ": " << result.err;
    // A row without a size is a refusal: the output must not exist, and there is nothing for
    // ffprobe to read.
    if (c.size.empty()) {
        EXPECT_FALSE(fs::exists(output)) << c.name;
        return;
    }
    const auto probed = media_test::run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", output});
    EXPECT_EQ(probed.output, "png," + c.size + "\n") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, cli_frame,
    testing::Values(
        frame_case{"exact_seconds", {"--at", "0.6", "-o", "OUT"}, 0, "OUT: frame 15 at 0:00.600\n", "", "256,192"},
        frame_case{"console_seek",
                   {"--at", "0.6", "--console-seek", "-o", "OUT"},
                   0,
                   "OUT: frame 12 at 0:00.480\n",
                   "",
                   "256,192"},
        frame_case{"display_number",
                   {"--at", "#49", "-o", "OUT", "--scale", "3"},
                   0,
                   "OUT: frame 49 at 0:01.960\n",
                   "",
                   "768,576"},
        frame_case{"minutes",
                   {"--at", "0:01.000", "--console-seek", "-o", "OUT"},
                   0,
                   "OUT: frame 24 at 0:00.960\n",
                   "",
                   "256,192"},
        frame_case{"without_list",
                   {"--at", "#40", "--console-seek", "-o", "OUT"},
                   0,
                   "OUT: frame 36 at 0:01.440\n",
                   "the file has no GOP list (version 0): the console cannot seek in it",
                   "256,192",
                   false},
        frame_case{
            "past_the_end", {"--at", "#50", "-o", "OUT"}, 1, "", "has 50 pictures (0:02.000); #50 lies past its end"},
        frame_case{"not_a_time", {"--at", "soon", "-o", "OUT"}, 1, "", "soon: is not a time"},
        frame_case{"scale_out_of_range", {"--at", "0", "--scale", "9", "-o", "OUT"}, 1, "", "--scale"}),
    [](const auto& info) { return info.param.name; });

// Files that are not whole or not right, made from the clip of 25 fps, 50 pictures with B pictures and
// I pictures at 0, 12, 24, 36 and 48, as a version 2 file with its GOP list.
struct damaged_case {
    std::string name;
    std::string damage; // frames_total_0, first_gop_undecodable or cut
    std::string at;
    int code = 0;
    std::string out; // with "OUT" for the output's path
    std::string err; // a part of standard error, with "FILE" for the file's path
    bool written = true;
};

class cli_frame_damaged : public testing::TestWithParam<damaged_case> {};

// The pictures a cut stream holds whole: every picture the tests' own reading finds but the last, which
// runs on to the cut.
std::int64_t whole_pictures(const bytes& video)
{
    return static_cast<std::int64_t>(oracle_pictures(video).size()) - 1;
}

TEST_P(cli_frame_damaged, writesThePictureAskedForOrTellsWhyNot)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto& clip = media_test::shared_clip("fps25_mono_b");
    const auto file = dir.file("damaged.dpg");
    auto video = clip.video;
    auto contents = media_test::build_dpg2(clip, media_test::gop_entries(clip.video));
    const auto video_offset = static_cast<std::size_t>(le32(contents, 28));
    std::string err = c.err;
    if (c.damage == "frames_total_0") {
        put_le32(contents, 4, 0);
    } else if (c.damage == "first_gop_undecodable") {
        // The first sequence header's width made 0: no decoder starts before the second GOP's.
        contents[video_offset + 4] = 0;
        contents[video_offset + 5] &= 0x0F;
    } else if (c.damage == "cut") {
        contents.resize(video_offset + video.size() / 2);
        video.resize(video.size() / 2);
        const auto whole = std::to_string(whole_pictures(video));
        for (auto at = err.find("WHOLE"); at != std::string::npos; at = err.find("WHOLE")) {
            err.replace(at, 5, whole);
        }
        for (auto at = err.find("PRESENT"); at != std::string::npos; at = err.find("PRESENT")) {
            err.replace(at, 7, dpg_integer(video.size()));
        }
        for (auto at = err.find("SIZE"); at != std::string::npos; at = err.find("SIZE")) {
            err.replace(at, 4, dpg_integer(clip.video.size()));
        }
    }
    write_file(file, contents);
    const auto output = dir.file("out.png");
    const auto result = run_cli({"frame", file, "--at", c.at, "-o", output});
    EXPECT_EQ(result.code, c.code) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, replaced(c.out, output)) << c.name;
    const auto told = [&] {
        auto text = err;
        for (auto at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + file.size())) {
            text.replace(at, 4, file);
        }
        return text;
    }();
    EXPECT_NE(result.err.find(told), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(fs::exists(output), c.written) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    cases, cli_frame_damaged,
    testing::Values(
        // The header's count is 0: the pictures are counted, as in a version 0 file of the same streams.
        damaged_case{"frames_total_0", "frames_total_0", "#1", 0, "OUT: frame 1 at 0:00.040\n", ""},
        damaged_case{"frames_total_0_past_the_end", "frames_total_0", "#50", 1, "",
                     "has 50 pictures (0:02.000); #50 lies past its end", false},
        // Picture 0 cannot be decoded: told so, not another picture written as if it were.
        damaged_case{"first_gop_undecodable", "first_gop_undecodable", "#0", 2, "",
                     "velmux-cli: FILE: picture 0 could not be decoded: picture 0 was refused by the MPEG-1 video "
                     "decoder (Invalid data found when processing input); nothing was written\n",
                     false},
        damaged_case{"first_gop_undecodable_later_gop", "first_gop_undecodable", "#24", 0,
                     "OUT: frame 24 at 0:00.960\n", ""},
        // Half of the video is in the file: its pictures play up to where it ends, with a line saying so.
        damaged_case{"cut", "cut", "#5", 0, "OUT: frame 5 at 0:00.200\n",
                     "velmux-cli: FILE: the file is cut: PRESENT of the video stream's SIZE bytes are in it; it plays "
                     "up to where that ends\n"},
        damaged_case{"cut_past_what_is_there", "cut", "#49", 1, "", "has WHOLE pictures", false}),
    [](const auto& info) { return info.param.name; });

TEST(cli_frame, notADpgFileIsTold)
{
    const temp_dir dir;
    const auto file = dir.file("plain.dpg");
    write_file(file, pattern(100, 1));
    const auto result = run_cli({"frame", file, "--at", "0", "-o", dir.file("out.png")});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err,
              "velmux-cli: " + file + ": is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header\n");
}

} // namespace
