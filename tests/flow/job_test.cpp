/*
 * Tests the rules that keep jobs off each other's files: first the comparison of two targets, then
 * the table that records which are held, then jobs and window holds run through scripted dialogs,
 * and last a library refresh on a real temporary folder. A hold is an object: taking it enters its
 * targets in the table, and releasing or destroying it takes them out again. So the scopes and the
 * order of releases in these tests are part of what they check. Counters and lists captured by
 * reference record what the callbacks saw, and in which order.
 */
#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "flow/job.h"
#include "flow/library_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// What conflicts with what, as the program's jobs hold their files, folders and cards; and a job run
// at once, as the scripted tests of the flows run every job.
namespace {

using flow::job_target;

struct overlap_case {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters and digits.
    const char* name;
    job_target a;
    job_target b;
    // The answer expected whichever of the two targets is asked first.
    bool overlap;
};

class overlaps : public testing::TestWithParam<overlap_case> {};

TEST_P(overlaps, asTheUserKnowsThePlaces)
{
    const auto& c = GetParam();
    EXPECT_EQ(flow::overlap(c.a, c.b), c.overlap);
    // Each pair is listed once, so the reverse is asked here: a file must clash with the folder
    // around it just as the folder does with the file.
    EXPECT_EQ(flow::overlap(c.b, c.a), c.overlap);
}

// Containment goes by whole path components, not by leading text: "/m/card" does not contain
// "/m/cards.dpg", nor "/media/card" the card "/media/card2". Only folders and volumes contain
// anything, so the file "/m/a.dpg" does not clash with "/m/a.dpg/b".
INSTANTIATE_TEST_SUITE_P(
    cases, overlaps,
    testing::Values(
        overlap_case{"sameFile", job_target::file("/m/a.dpg"), job_target::file("/m/a.dpg"), true},
        overlap_case{"otherFile", job_target::file("/m/a.dpg"), job_target::file("/m/b.dpg"), false},
        overlap_case{"sameFileWrittenOtherwise", job_target::file("/m/./x/../a.dpg"), job_target::file("/m/a.dpg"),
                     true},
        overlap_case{"fileInFolder", job_target::folder("/m"), job_target::file("/m/a.dpg"), true},
        overlap_case{"fileDeepInFolder", job_target::folder("/m"), job_target::file("/m/s/t/a.dpg"), true},
        overlap_case{"folderWithSlash", job_target::folder("/m/"), job_target::file("/m/a.dpg"), true},
        overlap_case{"nameThatOnlyStartsAlike", job_target::folder("/m/card"), job_target::file("/m/cards.dpg"), false},
        overlap_case{"fileBesideFolder", job_target::folder("/m/s"), job_target::file("/m/a.dpg"), false},
        overlap_case{"folderInFolder", job_target::folder("/m"), job_target::folder("/m/s"), true},
        overlap_case{"fileOnCard", job_target::volume("/media/card"), job_target::file("/media/card/moonshl2/a.dpg"),
                     true},
        overlap_case{"otherCard", job_target::volume("/media/card"), job_target::volume("/media/card2"), false},
        overlap_case{"aFileIsNoFolder", job_target::file("/m/a.dpg"), job_target::file("/m/a.dpg/b"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(job_table, holdsUntilReleasedAndRefusesWhatOverlaps)
{
    flow::job_table table;
    int changes = 0;
    // The returned watch must be kept, as notices stop when it is destroyed.
    const auto watch = table.watch([&] { ++changes; });
    auto first = table.hold({job_target::file("/m/a.dpg"), job_target::file("/m/b.dpg")});
    ASSERT_TRUE(first);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(table.in_use({job_target::file("/m/b.dpg")}));
    EXPECT_TRUE(table.in_use({job_target::folder("/m")}));
    EXPECT_FALSE(table.in_use({job_target::file("/m/c.dpg")}));
    // One clash refuses the whole hold: a.dpg is taken, so c.dpg is not entered either. The hold
    // of c.dpg further down succeeds only because of that.
    EXPECT_FALSE(table.hold({job_target::file("/m/c.dpg"), job_target::file("/m/a.dpg")}));
    // The free c.dpg comes first in the list and is passed over; the answer is the first path that
    // clashes.
    EXPECT_EQ(flow::first_in_use(table, {job_target::file("/m/c.dpg"), job_target::file("/m/a.dpg")}),
              std::optional<std::string>("/m/a.dpg"));

    auto second = table.hold({job_target::file("/m/c.dpg")});
    ASSERT_TRUE(second);
    // A hold grows by what no other holds; its own files are no clash.
    EXPECT_TRUE(first->add({job_target::file("/m/a.dpg"), job_target::file("/m/out.mkv")}));
    // c.dpg belongs to the second hold. The refused addition changes nothing and is not counted as
    // a change.
    EXPECT_FALSE(first->add({job_target::file("/m/c.dpg")}));
    EXPECT_TRUE(table.in_use({job_target::file("/m/out.mkv")}));

    first->release();
    EXPECT_FALSE(table.in_use({job_target::file("/m/a.dpg")}));
    EXPECT_FALSE(table.in_use({job_target::file("/m/out.mkv")}));
    // The folder is still in use through c.dpg, which the second hold keeps.
    EXPECT_TRUE(table.in_use({job_target::folder("/m")}));
    // Destroying the hold releases it just as release() does, and counts as a change too.
    second.reset();
    EXPECT_FALSE(table.in_use({job_target::folder("/m")}));
    EXPECT_EQ(changes, 5); // two holds, one addition, two releases
}

TEST(job_table, aHoldGoneIsReleasedAndTellsOnce)
{
    flow::job_table table;
    int released = 0;
    {
        auto hold = table.hold({job_target::volume("/media/card")}, [&] { ++released; });
        ASSERT_TRUE(hold);
        // The targets pass to the new object and the old one is left holding nothing. Both are
        // destroyed at the end of this block, yet the callback must run once, not twice.
        flow::job_hold moved = std::move(*hold);
        EXPECT_FALSE(hold->held());
        EXPECT_TRUE(table.in_use({job_target::file("/media/card/a.dpg")}));
    }
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(table.in_use({job_target::file("/media/card/a.dpg")}));
}

TEST(job_table, aWatchGoneHearsNothing)
{
    flow::job_table table;
    int changes = 0;
    {
        // Declared before the hold and so destroyed after it: the watch still hears the release,
        // which makes two changes. The other way round it would hear only the first.
        const auto watch = table.watch([&] { ++changes; });
        auto hold = table.hold({job_target::file("/m/a.dpg")});
    }
    EXPECT_EQ(changes, 2);
    auto hold = table.hold({job_target::file("/m/a.dpg")});
    EXPECT_EQ(changes, 2);
}

// A job run at once: its targets are held while the work runs and released before what follows it; a
// job whose targets are in use runs nothing.
TEST(run_here, holdsWhileTheWorkRunsAndReleasesBeforeItsEnd)
{
    velmux_test::scripted_dialogs dialogs;
    std::vector<std::string> seen;
    flow::job job;
    job.targets = {job_target::file("/m/a.dpg")};
    job.work = [&](flow::job_control& control) {
        seen.push_back(dialogs.jobs().in_use({job_target::file("/m/a.dpg")}) ? "work, held" : "work, free");
        // The posted step must run after the work has posted it and before the job's end, as the
        // order in `seen` shows.
        control.post([&] { seen.emplace_back("step"); });
    };
    job.then = [&](flow::job_end end) {
        seen.push_back(dialogs.jobs().in_use({job_target::file("/m/a.dpg")}) ? "end, held" : "end, free");
        EXPECT_FALSE(end.cancelled);
    };
    EXPECT_TRUE(dialogs.run_with_progress(std::move(job)));
    EXPECT_EQ(seen, (std::vector<std::string>{"work, held", "step", "end, free"}));

    // Must stay alive through the next run: holding the folder is what refuses a job on a file
    // inside it.
    auto other = dialogs.jobs().hold({job_target::folder("/m")});
    flow::job refused;
    refused.targets = {job_target::file("/m/a.dpg")};
    refused.work = [&](flow::job_control&) { seen.emplace_back("refused work"); };
    refused.then = [&](flow::job_end) { seen.emplace_back("refused end"); };
    EXPECT_FALSE(dialogs.run_with_progress(std::move(refused)));
    // Still the three entries of the first job: a refused job runs neither its work nor its end.
    EXPECT_EQ(seen.size(), std::size_t{3});
}

// The main window's hold disables it once, however many holds there are, and enables it when the last
// goes.
TEST(main_window_hold, disablesTheWindowUntilTheLastHoldGoes)
{
    velmux_test::scripted_dialogs dialogs;
    auto first = dialogs.hold_main_window({job_target::file("/m/a.dpg")});
    auto second = dialogs.hold_main_window({job_target::file("/m/b.dpg")});
    ASSERT_TRUE(first && second);
    // a.dpg is held already. The refusal must not count as a third hold, or the window would stay
    // disabled after the two releases below.
    EXPECT_FALSE(dialogs.hold_main_window({job_target::file("/m/a.dpg")}));
    first->release();
    EXPECT_FALSE(dialogs.main_window_enabled);
    second->release();
    EXPECT_TRUE(dialogs.main_window_enabled);
    // Records changes of state, not calls: the second hold adds no further false, and the first
    // release no true.
    EXPECT_EQ(dialogs.main_window_states, (std::vector<bool>{false, true}));
}

// The library's refresh, run at once: a folder listed again yields the new files' rows and the rows of
// files gone; a new subfolder is walked whole, a link back into the tree is not, and a known folder no
// longer there is gone with its rows and the folders below it; a file named again that is gone is gone.
TEST(folder_refresh, findsNewFilesAndFoldersAndThoseGone)
{
    namespace fs = std::filesystem;
    velmux_test::temp_dir dir;
    const auto root = dir.path().string();
    velmux_test::write_file(dir.file("kept.dpg"), velmux_test::bytes{'x'});
    // The extension counts in capitals too, while other.txt must yield no row.
    velmux_test::write_file(dir.file("new.DPG"), velmux_test::bytes{'x'});
    velmux_test::write_file(dir.file("other.txt"), velmux_test::bytes{'x'});
    // A folder with a file's extension must be reported as a folder, never as a row.
    fs::create_directory(dir.path() / "folder.dpg");
    fs::create_directories(dir.path() / "series" / "season 1");
    velmux_test::write_file(dir.file("series/season 1/one.dpg"), velmux_test::bytes{'x'});
#ifndef _WIN32
    // Leads from series back to the root; following it would walk the same tree again.
    fs::create_directory_symlink("..", dir.path() / "series" / "back");
#endif
    flow::refresh_request request;
    request.folders = {root, dir.file("series"), dir.file("gone")};
    // Pairs a folder's path with its canonical one. The missing folders are given as they are,
    // since fs::canonical fails on a path that does not exist. The series folder is left out, so
    // it must come back as new although it is among those to list.
    request.known_folders = {{root, fs::canonical(dir.path()).string()},
                             {dir.file("gone"), dir.file("gone")},
                             {dir.file("gone/deeper"), dir.file("gone/deeper")}};
    // old.dpg is not looked for by name in the request's files: it must go because a folder above
    // it is gone.
    request.listed = {dir.file("kept.dpg"), dir.file("removed.dpg"), dir.file("gone/deeper/old.dpg")};
    request.files = {dir.file("also_removed.dpg")};
    std::vector<flow::scan_batch> batches;
    bool ended = false;
    velmux_test::scripted_dialogs dialogs;
    ASSERT_TRUE(dialogs.run_with_progress(flow::folder_refresh(
        request, [&](flow::scan_batch batch) { batches.push_back(std::move(batch)); }, [&] { ended = true; })));

    ASSERT_TRUE(ended);
    ASSERT_EQ(batches.size(), std::size_t{1});
    std::vector<std::string> rows;
    for (const auto& row : batches[0].rows) {
        rows.push_back(row.path);
    }
    // Directories are read in no fixed order, so each list is sorted before it is compared.
    std::sort(rows.begin(), rows.end());
    // Paths the walk found are joined with the system's separator.
    const auto season = (dir.path() / "series" / "season 1").string();
    EXPECT_EQ(rows, (std::vector<std::string>{dir.file("new.DPG"), (fs::path(season) / "one.dpg").string()}));
    std::vector<std::string> folders;
    for (const auto& folder : batches[0].folders) {
        folders.push_back(folder.path);
    }
    std::sort(folders.begin(), folders.end());
    // The root is missing here because it was known already, and the link because it is not
    // walked.
    EXPECT_EQ(folders, (std::vector<std::string>{dir.file("folder.dpg"), dir.file("series"), season}));
    auto gone = batches[0].gone;
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{dir.file("also_removed.dpg"), dir.file("gone/deeper/old.dpg"),
                                              dir.file("removed.dpg")}));
    auto gone_folders = batches[0].gone_folders;
    std::sort(gone_folders.begin(), gone_folders.end());
    // Only "gone" was asked for; "gone/deeper" follows from being a known folder below it.
    EXPECT_EQ(gone_folders, (std::vector<std::string>{dir.file("gone"), dir.file("gone/deeper")}));
}

} // namespace
