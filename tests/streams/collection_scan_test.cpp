/*
 * Runs the quick scan of DPG files over small trees and compares what it reports with fixed
 * expectations. For the fixture tests a fresh tree is built before each one; scan_folder or
 * scan_file goes over it, and summary turns a row into one line of text that can be compared
 * whole. The expected lines for the top folder are shared, and the recursive and unreadable-folder
 * tests add their own lines to them, so changing a sample file means changing that table. The GOP
 * list cases build their own files from the data clip instead. Cases that need symbolic links,
 * permission bits or stat are left out on Windows.
 */
#include "collection_tree.h"
#include "dpg_fixture.h"
#include "unprivileged.h"

#include "streams/collection_scan.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

const std::string data_dir = VELMUX_TEST_DATA_DIR;

// One line per row, every field, so that a table of expected lines shows any difference at once.
std::string summary(const streams::scanned_file& row, const fs::path& root)
{
    // Three decimals keep the expected text short: 10 pictures at 24 a second are 0.41666... s and
    // print as 0.417. The frame rate goes through std::to_string instead and so has six decimals.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
    // lexically_relative works on the text of the path alone, so a file reached through a link
    // keeps the path it was reached by, such as nested/out1/far.dpg. generic_string gives forward
    // slashes on every platform.
    std::string line =
        fs::path(row.path).lexically_relative(root).generic_string() + " dpg=" + (row.is_dpg ? "1" : "0") +
        " v=" + std::to_string(row.version) + " frames=" + std::to_string(row.frames) +
        " fps=" + std::to_string(row.fps) + " s=" + seconds + " " + std::to_string(row.width) + "x" +
        std::to_string(row.height) + " audio=" + std::to_string(row.audio_rate) + "/" +
        std::to_string(row.audio_channels) + " bytes=" + std::to_string(row.bytes) +
        " gop=" + std::string(streams::gop_list_state_name(row.gop_list)) + " thm=" + (row.thumbnail ? "1" : "0") +
        " health=" + std::string(streams::health_name(row.health())) + " codes=";
    // A comma follows every code, the last one too, and the order is that of the findings, so the
    // expected lines fix that order as well. A row without findings ends in a bare "codes=".
    for (const auto& f : row.findings) {
        line += f.code + ",";
    }
    return line;
}

// The tree is built anew for each test, so a test may add files, cut copies or take permissions
// away without disturbing the next.
class collection_scan : public ::testing::Test {
protected:
    void SetUp() override { velmux_test::make_collection_tree(root(), outside_.path(), data_dir); }

    const fs::path& root() const { return dir_.path(); }

    // Gives the summary lines in the order the rows arrive. It also expects scan_folder to return
    // true, so it suits only scans that run to their end; the test that stops early calls
    // scan_folder itself.
    std::vector<std::string> scan(const std::string& path, bool recursive,
                                  std::vector<std::string>* unreadable = nullptr)
    {
        std::vector<std::string> rows;
        streams::scan_options options;
        options.recursive = recursive;
        streams::scan_callbacks callbacks;
        callbacks.file = [&](streams::scanned_file row) { rows.push_back(summary(row, root())); };
        // A folder that can't be read goes unnoticed unless the caller passes a list, so a test
        // that cares has to hand one in and look at it.
        callbacks.unreadable = [&](const std::string& folder, const std::string&) {
            if (unreadable) {
                unreadable->push_back(folder);
            }
        };
        EXPECT_TRUE(streams::scan_folder(path, options, callbacks));
        return rows;
    }

    velmux_test::temp_dir dir_;
    // A second directory beside the scanned one, so that the links under nested lead to a folder,
    // far, that the walk can't reach in any other way.
    velmux_test::temp_dir outside_;
};

const std::vector<std::string> top_rows{
    "NotReally.DPG dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=11 gop=none thm=0 health=error "
    "codes=file-not-dpg,",
    "badgop.dpg dpg=1 v=2 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7606 gop=broken thm=0 "
    "health=error codes=gop-list-entry-offset,",
    "cut.dpg dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=30 gop=none thm=0 health=error "
    "codes=file-header-short,",
#ifndef _WIN32
    "dangling.dpg dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=0 gop=none thm=0 health=error "
    "codes=file-unreadable,",
#endif
    "empty.dpg dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=0 gop=none thm=0 health=error "
    "codes=file-not-dpg,",
    "fast.dpg dpg=1 v=0 frames=10 fps=30.000000 s=0.333 256x192 audio=32000/1 bytes=7586 gop=none thm=0 "
    "health=warning codes=console-frame-rate,gop-list-none,",
    "v0.dpg dpg=1 v=0 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7586 gop=none thm=0 "
    "health=info codes=gop-list-none,",
    "v1.dpg dpg=1 v=1 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7590 gop=none thm=0 "
    "health=info codes=gop-list-none,",
    "v2.dpg dpg=1 v=2 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7606 gop=ok thm=0 health=ok "
    "codes=",
    "v3.dpg dpg=1 v=3 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7606 gop=ok thm=0 health=ok "
    "codes=",
    "v4.dpg dpg=1 v=4 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=105914 gop=ok thm=1 "
    "health=ok codes=",
};

TEST_F(collection_scan, folderGivesEveryDpgNamedFileInNameOrder)
{
    EXPECT_EQ(scan(root().string(), false), top_rows);
}

TEST_F(collection_scan, recursiveWalksSubfoldersOnceThroughLinkLoopsAndTwoLinksOut)
{
    // All files of a folder come before those of its subfolders, so the deeper rows can simply be
    // added at the end.
    auto expected = top_rows;
    expected.push_back("nested/deeper.dpg dpg=1 v=0 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 "
                       "bytes=7586 gop=none thm=0 health=info codes=gop-list-none,");
#ifndef _WIN32
    // Reached through nested/out1 first; out2, the second link to the same folder, and nested/loop,
    // back to the top, lead nowhere new.
    expected.push_back("nested/out1/far.dpg dpg=1 v=2 frames=10 fps=24.000000 s=0.417 256x192 "
                       "audio=32000/1 bytes=7606 gop=ok thm=0 health=ok codes=");
#endif
    std::vector<std::string> unreadable;
    EXPECT_EQ(scan(root().string(), true, &unreadable), expected);
    // Links that lead back or to a folder already walked are passed over in silence, not told as
    // unreadable. The dangling link is a row of its own and does not count here either.
    EXPECT_TRUE(unreadable.empty());
}

// Each folder walked is told once, as reached and where it really is, before its files; a walk given the
// real folders of an earlier one goes into none of them again, through a link either.
TEST_F(collection_scan, tellsEachFolderWalkedAndSkipsThoseWalkedBefore)
{
    // A list, not a set, so that a folder told twice would show up as a second element.
    std::vector<std::string> folders;
    std::set<std::string> reals;
    streams::scan_options options;
    options.recursive = true;
    streams::scan_callbacks callbacks;
    callbacks.file = [](streams::scanned_file) {};
    callbacks.folder = [&](const std::string& path, const std::string& real) {
        // The top folder itself is told too; relative to the root it becomes ".".
        folders.push_back(fs::path(path).lexically_relative(root()).generic_string());
        reals.insert(real);
    };
    ASSERT_TRUE(streams::scan_folder(root().string(), options, callbacks));
#ifndef _WIN32
    EXPECT_EQ(folders, (std::vector<std::string>{".", "nested", "nested/inner", "nested/out1"}));
    // The real path has to be canonical on both sides, since the temporary directory may itself
    // lie behind a link. Here nested/out1 must be told as the folder outside the tree that it
    // leads to.
    EXPECT_EQ(reals.count(fs::canonical(outside_.path() / "far").string()), 1U);
#endif
    EXPECT_EQ(reals.count(fs::canonical(root() / "nested").string()), 1U);

    // nested/out1 leads where the first walk has been: the second walk of the tree finds nothing there.
    options.walked = {fs::canonical(outside_.path() / "far").string(), fs::canonical(root() / "nested").string()};
    // The folder callback is still the one from the first walk and appends to this same list, so
    // the old entries have to go first.
    folders.clear();
    std::vector<std::string> rows;
    callbacks.file = [&](streams::scanned_file row) { rows.push_back(row.path); };
    ASSERT_TRUE(streams::scan_folder(root().string(), options, callbacks));
    EXPECT_EQ(folders, std::vector<std::string>{"."});
    EXPECT_EQ(rows.size(), top_rows.size());
}

#ifndef _WIN32
// A row carries its file's modification time as the system tells it.
TEST_F(collection_scan, rowHasTheFilesModificationTime)
{
    const auto path = root() / "v2.dpg";
    // The word struct is needed: the function stat has the same name and would hide the type.
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const auto row = streams::scan_file(path.string());
    // Widening before the multiplication keeps it in 64 bits even where the system's seconds are
    // narrower. Present-day times come to about 1.7e18 ns, well under the limit of 9.2e18.
    EXPECT_EQ(row.modified_ns, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);
    // The quick scan alone never marks a row as checked.
    EXPECT_FALSE(row.checked);
}
#endif

// A copy cut inside its video shows the picture size its first bytes give, and is told as cut; one cut
// before its video shows none.
TEST_F(collection_scan, cutCopyShowsThePictureOfThePartThatIsThere)
{
    const auto whole = velmux_test::read_file((root() / "v2.dpg").string());
    const std::size_t video_offset = 48 + 4032; // version 2's header, then the audio
    // The video begins at 4080, so the copies are 4280 and 4070 bytes of the 7606: one keeps 200
    // bytes of video, the other ends 10 bytes before the audio does.
    for (const auto& [size, picture] : std::vector<std::pair<std::size_t, std::string>>{{video_offset + 200, "256x192"},
                                                                                        {video_offset - 10, "0x0"}}) {
        SCOPED_TRACE(size);
        const auto path = root() / "cut_copy.dpg";
        velmux_test::write_file(path.string(), velmux_test::slice(whole, 0, size));
        const auto row = streams::scan_file(path.string());
        EXPECT_TRUE(row.cut);
        EXPECT_EQ(std::to_string(row.width) + "x" + std::to_string(row.height), picture);
    }
}

// The filter on names applies to files found in a folder, not to a path that is itself a file: the
// same readme.txt is missing from the rows of the top folder.
TEST_F(collection_scan, fileGivenByPathIsScannedWhateverItsName)
{
    const auto path = (root() / "readme.txt").string();
    EXPECT_EQ(scan(path, false), std::vector<std::string>{"readme.txt dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 "
                                                          "0x0 audio=0/0 bytes=1 gop=none thm=0 health=error "
                                                          "codes=file-not-dpg,"});
}

TEST_F(collection_scan, stopsWhenAskedAndSaysSo)
{
    streams::scan_options options;
    int asked = 0;
    // Answers yes twice and no the third time. Two rows then mean that the question comes before
    // each file and nowhere else: asked after a file, it would let a third row through; asked for
    // the folder as well, it would leave only one.
    options.keep_going = [&] { return ++asked < 3; };
    int rows = 0;
    streams::scan_callbacks callbacks;
    callbacks.file = [&](streams::scanned_file) { ++rows; };
    EXPECT_FALSE(streams::scan_folder(root().string(), options, callbacks));
    EXPECT_EQ(rows, 2);
}

// A path that does not exist is no failure of the scan, which still returns true; it gives the
// same empty row as a dangling link.
TEST_F(collection_scan, missingPathIsAnUnreadableRow)
{
    const auto missing = (root() / "gone").string();
    EXPECT_EQ(scan(missing, false), std::vector<std::string>{"gone dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 "
                                                             "audio=0/0 bytes=0 gop=none thm=0 health=error "
                                                             "codes=file-unreadable,"});
}

#ifndef _WIN32
// A folder whose list may not be read and a file that may not be opened, as a user meets them (the
// scan runs as nobody when the test runs as root, which reads whatever the bits say): the folder is
// told with the system's reason and left out, the file is a row of its own, and the rest is listed.
TEST_F(collection_scan, unreadableFolderIsToldAndTheRestListed)
{
    // The file inside has to be copied before the bits are taken away. Its name must not turn up
    // in the output.
    fs::create_directory(root() / "locked");
    fs::copy_file(root() / "v2.dpg", root() / "locked" / "hidden.dpg");
    fs::copy_file(root() / "v2.dpg", root() / "secret.dpg");
    fs::permissions(root() / "locked", fs::perms::none);
    fs::permissions(root() / "secret.dpg", fs::perms::none);
    const auto result = velmux_test::run_unprivileged((root() / "secret.dpg").string(), [&] {
        // Rows, unreadable folders and the final result all go into one string, so the comparison
        // also checks the order in which they are told.
        std::string lines;
        streams::scan_options options;
        options.recursive = true;
        streams::scan_callbacks callbacks;
        callbacks.file = [&](streams::scanned_file row) { lines += summary(row, root()) + "\n"; };
        callbacks.unreadable = [&](const std::string& folder, const std::string& reason) {
            lines +=
                "unreadable " + fs::path(folder).lexically_relative(root()).generic_string() + ": " + reason + "\n";
        };
        lines += streams::scan_folder(root().string(), options, callbacks) ? "complete\n" : "stopped\n";
        return lines;
    });
    // Without its bits the folder can't be listed or entered, even by its owner, and hidden.dpg
    // could not be deleted. This stands before the skip, which leaves the test at once. secret.dpg
    // needs no such step: deleting a file takes rights on its folder, not on the file.
    fs::permissions(root() / "locked", fs::perms::owner_all);
    if (!result.output) {
        GTEST_SKIP() << "no user here for whom permission bits hold: " << result.why_not;
    }
    std::string expected;
    for (const auto& row : top_rows) {
        expected += row + "\n";
        // By name, secret.dpg falls between fast.dpg and v0.dpg. Its size is still known, because
        // asking for it needs no right to read the file.
        if (row.starts_with("fast.dpg ")) {
            expected += "secret.dpg dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=7606 gop=none "
                        "thm=0 health=error codes=file-unreadable,\n";
        }
    }
    // Folders follow the files of the folder they are in, again by name: locked before nested.
    expected += "unreadable locked: Permission denied\n"
                "nested/deeper.dpg dpg=1 v=0 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7586 "
                "gop=none thm=0 health=info codes=gop-list-none,\n"
                "nested/out1/far.dpg dpg=1 v=2 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7606 "
                "gop=ok thm=0 health=ok codes=\n"
                "complete\n";
    EXPECT_EQ(*result.output, expected);
}
#endif

// The quick scan judges a GOP list by how much of the file its entries cover: past the last entry, a
// seek lands on it; a list that stops long before the end, where a GOP could not, is a warning.
TEST(gop_list_cover, aListThatStopsLongBeforeTheEndIsPartialWithAWarning)
{
    // The frame rate is in 1/256 of a picture per second, as in the header: 25 * 256 stands for
    // 25.
    struct case_row {
        const char* name;
        std::int32_t frames_total;
        std::int16_t fps;
        std::vector<std::int32_t> entry_frames;
        streams::gop_list_state seeking;
    };
    // What counts is the stretch after the last entry. At 25 pictures a second, 4500 are 180 s: a
    // last entry at 0 leaves all of it uncovered and one at 96 leaves 176 s, both partial; 4488
    // leaves 0.48 s and 4250 leaves 10 s, both fine. Ten pictures at 24 a second last 0.42 s, so a
    // single entry is enough there.
    const std::vector<case_row> rows{
        {"oneEntryOfThreeMinutes", 4500, 25 * 256, {0}, streams::gop_list_state::partial},
        {"oneEntryOfTenPictures", 10, 24 * 256, {0}, streams::gop_list_state::ok},
        {"everyTwelvePicturesToTheEnd", 4500, 25 * 256, {0, 12, 4488}, streams::gop_list_state::ok},
        {"everyTwelvePicturesForFourSeconds", 4500, 25 * 256, {0, 12, 96}, streams::gop_list_state::partial},
        {"tenSecondGopsToTheEnd", 4500, 25 * 256, {0, 250, 4250}, streams::gop_list_state::ok},
    };
    const auto whole = velmux_test::read_file(data_dir + "/clip.dpg");
    // The clip is a version 0 file, so its audio starts right after the 36-byte header and its
    // video at 36 + 4032 = 4068. Every case uses this same short video, whatever number of
    // pictures its header claims.
    const auto video = velmux_test::slice(whole, 4068, 3518);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        velmux_test::temp_dir dir;
        velmux_test::dpg_file_contents recipe;
        recipe.fields.version = '2';
        recipe.fields.frames_total = row.frames_total;
        recipe.fields.fps = row.fps;
        recipe.fields.audio_sample_rate = 32000;
        recipe.fields.audio_offset = 48;
        recipe.fields.audio_size = 4032;
        recipe.fields.video_offset = 48 + 4032;
        recipe.fields.video_size = 3518;
        recipe.audio = velmux_test::slice(whole, 36, 4032);
        recipe.video = video;
        // Every entry at the one I picture there is: the scan reads the first and the last.
        const auto list_offset = 48 + 4032 + 3518;
        // These 12 bytes take the header from 36 to version 2's 48. They hold the list's offset,
        // 7598, then its size in bytes, 8 for an entry; the last four stay zero.
        recipe.extra_header = bytes(12, 0);
        velmux_test::put_le32(recipe.extra_header, 0, list_offset);
        velmux_test::put_le32(recipe.extra_header, 4, static_cast<std::uint32_t>(8 * row.entry_frames.size()));
        auto content = velmux_test::build_dpg(recipe);
        // An entry is the frame number followed by an offset into the video, which the zero fill
        // leaves at 0. Appending works because the file built so far ends with its video, just
        // where the header says the list begins.
        for (const auto frame : row.entry_frames) {
            content.resize(content.size() + 8, 0);
            velmux_test::put_le32(content, content.size() - 8, static_cast<std::uint32_t>(frame));
        }
        const auto path = dir.file("film.dpg");
        velmux_test::write_file(path, content);

        const auto scanned = streams::scan_file(path);
        EXPECT_EQ(scanned.gop_list, row.seeking);
        const auto warned = std::find_if(scanned.findings.begin(), scanned.findings.end(),
                                         [](const auto& f) { return f.code == "gop-list-ends-early"; });
        // The warning and the partial state must come together: neither may appear without the
        // other.
        EXPECT_EQ(warned != scanned.findings.end(), row.seeking == streams::gop_list_state::partial);
        if (warned != scanned.findings.end()) {
            EXPECT_EQ(warned->level, streams::severity::warning);
            EXPECT_EQ(scanned.health(), streams::health::warning);
            // The wording is checked for the single entry at frame 0 of 4500, where 4500 / 25
            // gives 180 s, shown as 3:00. The short file with one entry gets no warning and never
            // comes here.
            if (row.entry_frames.size() == 1) {
                EXPECT_EQ(warned->message, "The GOP list's last entry is frame 0 (0:00) of 4500 (3:00): seeking "
                                           "past it can land up to 3:00 before the point asked for.");
            }
        }
    }
}

// Something has to stand before the dot, so a bare ".dpg" does not count, and the ending must be
// the last one in the name.
TEST(dpg_names, endInDotDpgInAnyCase)
{
    struct case_row {
        const char* name;
        bool dpg;
    };
    for (const auto& c :
         {case_row{"a.dpg", true}, case_row{"A.DPG", true}, case_row{"b.DpG", true}, case_row{".dpg", false},
          case_row{"a.dpg.txt", false}, case_row{"adpg", false}, case_row{"a.dp", false}}) {
        EXPECT_EQ(streams::has_dpg_name(c.name), c.dpg) << c.name;
    }
}

} // namespace
