// velmux-cli's commands run in this process, with an observer that acts while a command writes: a
// file that appears at the output's path after the command has looked is kept, not replaced.

#include "dpg_fixture.h"
#include "shared_clips.h"

#include "cli/extract.h"
#include "cli/remux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

using namespace velmux_test;
namespace fs = std::filesystem;

struct race_case {
    std::string name;
    // Any value other than "extract" runs remux, since the test compares with that one word alone.
    std::string command; // "extract" or "remux"
    bool force = false;
};

void PrintTo(const race_case& c, std::ostream* os)
{
    *os << c.name;
}

struct output_appears : testing::TestWithParam<race_case> {};

TEST_P(output_appears, afterTheCheckIsKeptUnlessForced)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto source = dir.file("big.dpg");
    const auto contents = media_test::dpg_recipe(media_test::shared_clip("fps15_mono"));
    write_file(source, build_dpg(contents));
    // Extract is given no output path below, so this must match the name it derives from the
    // source: big.dpg gives big_AudioStream.mp2 in the same folder. Remux is told its path.
    const auto output = dir.file(c.command == "extract" ? "big_AudioStream.mp2" : "out.mkv");
    const bytes theirs = pattern(64, 0x5A);
    // Another program writes the output once the command is under way.
    bool written = false;
    const io::copy_observer other_program = [&](std::int64_t, std::int64_t) {
        // The observer may be called more than once; a second write could land on top of a forced
        // command's finished output and spoil the comparison below.
        if (!written) {
            write_file(output, theirs);
            written = true;
        }
        // The command goes on after the file has appeared, so it reaches the point where it must
        // keep or replace it.
        return true;
    };

    std::ostringstream out;
    std::ostringstream err;
    velmux_cli::exit_code code = velmux_cli::done;
    if (c.command == "extract") {
        velmux_cli::extract_options options;
        options.files = {source};
        // Audio alone, so that the file the observer writes is the only output in play.
        options.audio = true;
        options.force = c.force;
        options.observer = other_program;
        code = velmux_cli::run_extract(options, out, err);
    } else {
        velmux_cli::remux_options options;
        options.files = {source};
        options.output = output;
        options.force = c.force;
        options.observer = other_program;
        code = velmux_cli::run_remux(options, out, err);
    }

    // Without a call to the observer no file would have appeared midway, and the forced cases
    // would pass without any race.
    ASSERT_TRUE(written);
    // Exactly these two names: a temporary left behind in either outcome would be a third. Sorting
    // puts big.dpg first, as '.' comes before '_' and 'b' before 'o'.
    std::vector<std::string> entries{fs::path(output).filename().string(), "big.dpg"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(folder_entries(dir.path()), entries);
    if (c.force) {
        EXPECT_EQ(code, velmux_cli::done) << err.str();
        const auto written_out = read_file(output);
        if (c.command == "extract") {
            EXPECT_EQ(written_out, contents.audio);
        } else {
            // A Matroska file: its EBML header, with the document type.
            ASSERT_GT(written_out.size(), 64U);
            EXPECT_EQ(bytes(written_out.begin(), written_out.begin() + 4), (bytes{0x1A, 0x45, 0xDF, 0xA3}));
            EXPECT_NE(std::string(written_out.begin(), written_out.begin() + 64).find("matroska"), std::string::npos);
        }
        // A path is printed only for an output that was put in place; the refused case below
        // expects nothing here.
        EXPECT_EQ(out.str(), output + "\n");
        return;
    }
    EXPECT_EQ(code, velmux_cli::io_failure);
    // The 64 pattern bytes are still whole, so the file was neither replaced nor partly
    // overwritten.
    EXPECT_EQ(read_file(output), theirs);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "velmux-cli: " + output + ": already exists and was kept as it is; give --force to replace it\n");
}

// The name of each case becomes part of its test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(cli, output_appears,
                         testing::Values(race_case{"extractKeepsIt", "extract", false},
                                         race_case{"remuxKeepsIt", "remux", false},
                                         race_case{"extractForcedReplacesIt", "extract", true},
                                         race_case{"remuxForcedReplacesIt", "remux", true}),
                         [](const auto& info) { return info.param.name; });

} // namespace
