// velmux-cli frame through the real executable: which picture it writes, at what size, and its refusals.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "media_fixtures.h"
#include "shared_clips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velmux_test;

struct frame_case {
    std::string name;
    std::vector<std::string> arguments; // after FILE; "OUT" stands for the output's path
    int code = 0;
    std::string out;       // with "OUT" for the output's path
    std::string err;       // a part of standard error
    std::string size = {}; // the PNG's "width,height", when one is written
    bool listed = true;    // the file has a GOP list
};

class cli_frame : public testing::TestWithParam<frame_case> {};

std::string replaced(std::string text, const std::string& output)
{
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
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.name << ": " << result.err;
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
