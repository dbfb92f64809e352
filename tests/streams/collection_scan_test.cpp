#include "collection_tree.h"
#include "dpg_fixture.h"
#include "unprivileged.h"

#include "streams/collection_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

const std::string data_dir = VELMUX_TEST_DATA_DIR;

// One line per row, every field, so that a table of expected lines shows any difference at once.
std::string summary(const streams::scanned_file& row, const fs::path& root)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
    std::string line =
        fs::path(row.path).lexically_relative(root).generic_string() + " dpg=" + (row.is_dpg ? "1" : "0") +
        " v=" + std::to_string(row.version) + " frames=" + std::to_string(row.frames) +
        " fps=" + std::to_string(row.fps) + " s=" + seconds + " " + std::to_string(row.width) + "x" +
        std::to_string(row.height) + " audio=" + std::to_string(row.audio_rate) + "/" +
        std::to_string(row.audio_channels) + " bytes=" + std::to_string(row.bytes) +
        " gop=" + std::string(streams::gop_list_state_name(row.gop_list)) + " thm=" + (row.thumbnail ? "1" : "0") +
        " health=" + std::string(streams::health_name(row.health())) + " codes=";
    for (const auto& f : row.findings) {
        line += f.code + ",";
    }
    return line;
}

class collection_scan : public ::testing::Test {
protected:
    void SetUp() override { velmux_test::make_collection_tree(root(), outside_.path(), data_dir); }

    const fs::path& root() const { return dir_.path(); }

    std::vector<std::string> scan(const std::string& path, bool recursive,
                                  std::vector<std::string>* unreadable = nullptr)
    {
        std::vector<std::string> rows;
        streams::scan_options options;
        options.recursive = recursive;
        streams::scan_callbacks callbacks;
        callbacks.file = [&](streams::scanned_file row) { rows.push_back(summary(row, root())); };
        callbacks.unreadable = [&](const std::string& folder, const std::string&) {
            if (unreadable) {
                unreadable->push_back(folder);
            }
        };
        EXPECT_TRUE(streams::scan_folder(path, options, callbacks));
        return rows;
    }

    velmux_test::temp_dir dir_;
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
    EXPECT_TRUE(unreadable.empty());
}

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
    options.keep_going = [&] { return ++asked < 3; };
    int rows = 0;
    streams::scan_callbacks callbacks;
    callbacks.file = [&](streams::scanned_file) { ++rows; };
    EXPECT_FALSE(streams::scan_folder(root().string(), options, callbacks));
    EXPECT_EQ(rows, 2);
}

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
    fs::create_directory(root() / "locked");
    fs::copy_file(root() / "v2.dpg", root() / "locked" / "hidden.dpg");
    fs::copy_file(root() / "v2.dpg", root() / "secret.dpg");
    fs::permissions(root() / "locked", fs::perms::none);
    fs::permissions(root() / "secret.dpg", fs::perms::none);
    const auto result = velmux_test::run_unprivileged((root() / "secret.dpg").string(), [&] {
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
    fs::permissions(root() / "locked", fs::perms::owner_all);
    if (!result.output) {
        GTEST_SKIP() << "no user here for whom permission bits hold: " << result.why_not;
    }
    std::string expected;
    for (const auto& row : top_rows) {
        expected += row + "\n";
        if (row.starts_with("fast.dpg ")) {
            expected += "secret.dpg dpg=0 v=-1 frames=0 fps=0.000000 s=0.000 0x0 audio=0/0 bytes=7606 gop=none "
                        "thm=0 health=error codes=file-unreadable,\n";
        }
    }
    expected += "unreadable locked: Permission denied\n"
                "nested/deeper.dpg dpg=1 v=0 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7586 "
                "gop=none thm=0 health=info codes=gop-list-none,\n"
                "nested/out1/far.dpg dpg=1 v=2 frames=10 fps=24.000000 s=0.417 256x192 audio=32000/1 bytes=7606 "
                "gop=ok thm=0 health=ok codes=\n"
                "complete\n";
    EXPECT_EQ(*result.output, expected);
}
#endif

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
