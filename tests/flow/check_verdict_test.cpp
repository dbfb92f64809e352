/*
 * Tests the one-line verdict, and the flag telling whether a rebuild mends the file, that
 * flow::verdict_of draws from a check report. Each case carries a function that makes its report:
 * either clip.dpg is read, altered in memory, written to a temporary folder, opened and checked,
 * or findings are put into a report by hand. One parameterised test calls that function and
 * compares both parts of the verdict. A separate test covers how a part and a whole size are
 * worded.
 */
#include "dpg_fixture.h"

#include "dpg/dpg_file.h"
#include "flow/check_verdict.h"
#include "streams/check.h"
#include "streams/stream_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The check window's verdict from the check's findings: of the real-media fixture changed one way or
// another and checked, and of findings written out here for what the fixture cannot show.
namespace {

namespace fs = std::filesystem;
using streams::finding;
using streams::severity;
using velmux_test::bytes;

const fs::path verdict_data = VELMUX_TEST_DATA_DIR;

// clip.dpg (version 0, 10 pictures at 24 fps, 7,586 bytes: the audio at 36, the video at 4,068) after
// `change`, as the check reports on it.
streams::check_report checked(const std::function<void(bytes&)>& change)
{
    // Declared before `opened`, so the folder object outlives the opened file: locals are
    // destroyed in reverse order.
    velmux_test::temp_dir dir;
    auto content = velmux_test::read_file((verdict_data / "clip.dpg").string());
    change(content);
    const auto path = dir.file("clip.dpg");
    velmux_test::write_file(path, content);
    const auto opened = dpg::open_dpg(path);
    // An EXPECT, since gtest's ASSERT macros need a function that returns void. The test goes on
    // after a failure here, so the return below has to cope with a file that did not open.
    EXPECT_TRUE(opened.file);
    return opened.file ? streams::check_file(*opened.file) : streams::check_report{};
}

streams::check_report of_findings(std::vector<finding> findings)
{
    streams::check_report report;
    report.findings = std::move(findings);
    report.file_size = 1000;
    // Name, offset and size of each part. They adjoin and fill the file: 36 + 400 = 436, and 436 +
    // 564 = 1000, the file_size above. Changing one number means changing its neighbours.
    report.segments = {{"header", 0, 36}, {"audio", 36, 400}, {"video", 436, 564}};
    return report;
}

struct verdict_case {
    const char* name;
    // Called in the test body, not when the cases are registered, so a failed EXPECT inside
    // checked() counts against the case that caused it.
    std::function<streams::check_report()> report;
    std::string text;
    bool rebuild_mends;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// verdict_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const verdict_case& c, std::ostream* out)
{
    *out << c.name;
}

class verdicts : public testing::TestWithParam<verdict_case> {};

TEST_P(verdicts, sayWhatTheFindingsMeanAndWhetherRebuildMendsThem)
{
    const auto& c = GetParam();
    const auto verdict = flow::verdict_of(c.report());
    EXPECT_EQ(verdict.text, c.text);
    EXPECT_EQ(verdict.rebuild_mends, c.rebuild_mends);
}

const auto as_it_is = [](bytes&) {};

// The two cut copies lie on either side of the video's start at 4,068: 7,000 bytes keep some
// pictures, 4,000 keep none, so only the first can be mended. Their sizes count 1,024 bytes to the
// KB: 7000 / 1024 = 6.84 and 7586 / 1024 = 7.41. Case names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    check_window, verdicts,
    testing::Values(
        verdict_case{"aWholeFile", [] { return checked(as_it_is); }, "Plays as it is", false},
        verdict_case{"aCopyCutInItsVideo", [] { return checked([](bytes& b) { b.resize(7000); }); },
                     "This copy is cut: 6.84 of 7.41 KB are in the file", true},
        verdict_case{"aCopyCutBeforeItsVideo", [] { return checked([](bytes& b) { b.resize(4000); }); },
                     "This copy is cut before its first picture: 3.91 of 7.41 KB are in the file", false},
        verdict_case{"aWrongFrameCount", [] { return checked([](bytes& b) { velmux_test::put_le32(b, 4, 5); }); },
                     "The header counts 5 pictures; the video holds 10", true},
        verdict_case{"aWrongSampleRate", [] { return checked([](bytes& b) { velmux_test::put_le32(b, 12, 44100); }); },
                     "The header misnames the sound: the audio frames' sample rate is 32000 Hz, but the header's "
                     "AudioSampleRate says 44100 Hz",
                     true},
        verdict_case{
            "aRangeNoCopyLeaves",
            [] { return checked([](bytes& b) { velmux_test::put_le32(b, 32, static_cast<std::uint32_t>(-1)); }); },
            "It does not play as it is: the video stream at offset 4068 with a size of -1 bytes does not "
            "lie within the file of 7586 bytes",
            false},
        verdict_case{"mpeg2Video",
                     [] {
                         std::vector<finding> findings;
                         streams::add_fault_findings(findings, {streams::mpeg2_video_fault(0)});
                         return of_findings(findings);
                     },
                     "It does not play as it is: the video stream is MPEG-2 video (a sequence extension follows its "
                     "sequence header); the console plays MPEG-1 video only",
                     false},
        verdict_case{"seekingLandsEarly",
                     [] {
                         // Of these two warnings the verdict tells only the GOP list's; the frame
                         // rate does not show in the text. The gap of 96 frames is 4 s at 24
                         // frames a second.
                         return of_findings(
                             {{severity::warning,
                               "gop-list-missing-intra",
                               "12 I pictures have no GOP list entry, the first at frame 24: seeking can land up to "
                               "4 s before the point asked for.",
                               {{"intra_pictures", std::int64_t{12}},
                                {"first_frame", std::int64_t{24}},
                                {"longest_gap_frames", std::int64_t{96}},
                                {"longest_gap_seconds", 4.0}},
                               true},
                              {severity::warning, "console-frame-rate", "The header plays the video at 25 FPS.", {}}});
                     },
                     "Seeking lands up to 4 s early: the GOP list misses 12 I pictures", true},
        verdict_case{"entriesThatPointElsewhere",
                     [] {
                         // The 3 in the expected text can come only from entries_affected, as the
                         // message speaks of entry 2 and offset 99.
                         return of_findings({{severity::error,
                                              "gop-list-entry-offset",
                                              "GOP list entry 2 points to video stream offset 99, ...",
                                              {{"entries_affected", std::int64_t{3}}},
                                              true}});
                     },
                     "Seeking goes astray: 3 GOP list entries point where no I picture begins", true},
        verdict_case{"onlyTheConsolesLimits",
                     [] {
                         // Here the message itself is quoted after a lead-in: its first letter
                         // turns small and its last full stop goes, while the stop between its two
                         // sentences stays.
                         return of_findings({{severity::warning,
                                              "console-frame-rate",
                                              "The header plays the video at 30 FPS; the console plays up to 24 FPS. "
                                              "It is faster.",
                                              {}}});
                     },
                     "The console may not play it as it is: the header plays the video at 30 FPS; the console plays "
                     "up to 24 FPS. It is faster",
                     false},
        verdict_case{"aFileThatCannotBeRead",
                     [] {
                         return of_findings({{severity::error, "file-unreadable", "/m/a.dpg: could not be read", {}}});
                     },
                     "/m/a.dpg: could not be read", false}),
    [](const testing::TestParamInfo<verdict_case>& info) { return std::string(info.param.name); });

TEST(check_window, sizesShowInTheUnitOfTheWholeOrInBytesWhereThatShowsThemAlike)
{
    EXPECT_EQ(flow::sizes_text(1572864, 3135242), "1.5 of 2.99 MB");
    EXPECT_EQ(flow::sizes_text(100, 900), "100 of 900 bytes");
    // Both sizes would round to 2.99 MB, which would hide the 242 bytes between them, so they are
    // given in full.
    EXPECT_EQ(flow::sizes_text(3135000, 3135242), "3,135,000 of 3,135,242 bytes");
    // The shift is done in 64 bits because 3 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(flow::sizes_text(std::int64_t{3} << 30, std::int64_t{5} << 30), "3 of 5 GB");
}

} // namespace
