#include "collection_tree.h"
#include "dpg_fixture.h"

#include "flow/job.h"
#include "flow/library_scan.h"
#include "flow/library_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The library window without the window: its texts for one and for many, the full check of its rows
// as a job, and the rule that a row takes a check only of the file it shows.
namespace {

const std::string data_dir = VELMUX_TEST_DATA_DIR;

struct text_case {
    const char* name;
    std::string shown;
    std::string expected;
};

class library_texts : public testing::TestWithParam<text_case> {};

TEST_P(library_texts, sayOneForOne)
{
    EXPECT_EQ(GetParam().shown, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, library_texts,
    testing::Values(
        text_case{"noFile", flow::text::files_count(0), "0 files"},
        text_case{"oneFile", flow::text::files_count(1), "1 file"},
        text_case{"thousands", flow::text::files_count(10000), "10,000 files"},
        text_case{"total", flow::text::library_total(1, 61.5, 2048), "1 file, 1:01, 2.0 KiB"},
        text_case{"scanning", flow::text::scanning_progress(1), "Scanning: 1 file"},
        text_case{"checking", flow::text::full_check_progress(2, 1), "Checking each file whole: 2 of 1 file"},
        text_case{"checkCancelledOne", flow::text::full_check_cancelled(1),
                  "Check cancelled: 1 file shows the health its header tells"},
        text_case{"checkCancelledMany", flow::text::full_check_cancelled(3),
                  "Check cancelled: 3 files show the health their headers tell"},
        text_case{"failedOne", flow::text::repair_failed_heading(1), "This file was left as it was:"},
        text_case{"failedMany", flow::text::repair_failed_heading(2), "These files were left as they were:"},
        text_case{"salvagedOne", flow::text::repair_salvaged_heading(1),
                  "This cut copy was repaired from the part that is there:"},
        text_case{"warningOne", flow::text::repair_warnings_heading(1), "Repaired, with this warning:"},
        text_case{"warningsMany", flow::text::repair_warnings_heading(2), "Repaired, with these warnings:"},
        text_case{"leftOutOne", flow::text::repair_left_out_heading(1), "Not a DPG file, left as it is:"},
        text_case{"leftOutMany", flow::text::repair_left_out_heading(2), "Not DPG files, left as they are:"},
        text_case{"replaceOneOfOne", flow::text::replace_outputs_question({"a.mkv"}, 0),
                  "This file is in the folder already:\n\na.mkv\n\nReplace it? No keeps it."},
        text_case{"replaceTwoBesideOne", flow::text::replace_outputs_question({"a.mkv", "b.mkv"}, 1),
                  "These files are in the folder already:\n\na.mkv\nb.mkv\n\nReplace them? No keeps them and "
                  "remuxes the other file."},
        text_case{"stereo", flow::text::audio_text(32000, 2), "32 kHz stereo"},
        text_case{"mono", flow::text::audio_text(22050, 1), "22.05 kHz mono"},
        text_case{"tenths", flow::text::audio_text(44100, 2), "44.1 kHz stereo"},
        text_case{"channelsUnknown", flow::text::audio_text(48000, 0), "48 kHz"},
        text_case{"sixChannels", flow::text::audio_text(48000, 6), "48 kHz 6 channels"},
        text_case{"noRate", flow::text::audio_text(0, 2), "-"}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel comes once the work has asked whether to go on `free` times: at the second, the first file's
// check is under way.
class cancel_when_asked : public flow::immediate_control {
public:
    explicit cancel_when_asked(int free) : immediate_control(nullptr), free_(free) {}

    bool cancelled() const override { return ++asked_ > free_; }

private:
    int free_;
    mutable int asked_ = 0;
};

struct checked_folder {
    velmux_test::temp_dir dir;
    std::string doubled = dir.file("doubled.dpg");
    std::string plain = dir.file("plain.dpg");

    checked_folder()
    {
        velmux_test::mux_clip(plain, 2, data_dir);
        velmux_test::mux_clip(doubled, 2, data_dir);
        auto content = velmux_test::read_file(doubled);
        velmux_test::put_le32(content, 4, 20); // FramesTotal: 20 for the clip's 10 pictures
        velmux_test::write_file(doubled, content);
    }
};

// The full check of `paths` run at once with `control`: what it handed over, and whether it was whole.
std::pair<std::vector<flow::checked_file>, bool> run_check(const std::vector<std::string>& paths,
                                                           flow::job_control& control)
{
    std::vector<flow::checked_file> checked;
    bool complete = false;
    flow::job_table table;
    EXPECT_TRUE(flow::run_here(
        table,
        flow::full_check(
            paths,
            [&](std::vector<flow::checked_file> batch) { checked.insert(checked.end(), batch.begin(), batch.end()); },
            [&](bool whole) { complete = whole; }),
        control));
    return {checked, complete};
}

std::vector<std::string> codes(const streams::scanned_file& row)
{
    std::vector<std::string> found;
    for (const auto& f : row.findings) {
        found.push_back(f.code);
    }
    return found;
}

// The full check finds what the header cannot show (a FramesTotal twice the pictures); the row takes
// it in place of the header's findings, and refuses a check of the file as it was before a change.
TEST(full_check, replacesTheHeadersFindingsOfTheFileTheRowShows)
{
    const checked_folder f;
    flow::immediate_control control(std::make_shared<std::atomic<bool>>(false));
    const auto [checked, complete] = run_check({f.doubled, f.plain}, control);
    EXPECT_TRUE(complete);
    ASSERT_EQ(checked.size(), 2U);

    auto row = streams::scan_file(f.doubled);
    EXPECT_EQ(row.health(), streams::health::ok);
    EXPECT_FALSE(row.checked);
    auto changed = checked[0];
    changed.modified_ns += 1;
    EXPECT_FALSE(flow::take_check(row, changed));
    EXPECT_FALSE(row.checked);
    ASSERT_TRUE(flow::take_check(row, checked[0]));
    EXPECT_TRUE(row.checked);
    EXPECT_EQ(row.health(), streams::health::warning);
    EXPECT_EQ(codes(row), std::vector<std::string>{"video-frames-vs-header"});

    auto plain = streams::scan_file(f.plain);
    ASSERT_TRUE(flow::take_check(plain, checked[1]));
    EXPECT_EQ(plain.health(), streams::health::ok);
    EXPECT_FALSE(flow::take_check(plain, checked[0])); // another file's
}

// Cancel in the middle of a file's check hands over nothing of it, nor of those after it.
TEST(full_check, cancelledHandsOverNoPartOfAFile)
{
    const checked_folder f;
    cancel_when_asked control(1);
    const auto [checked, complete] = run_check({f.doubled, f.plain}, control);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(checked.empty());
}

} // namespace
