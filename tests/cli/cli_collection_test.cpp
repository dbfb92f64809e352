// velmux-cli scan and rebuild --in-place through the real executable: what a script sees of a
// folder of DPG files, and what is left in it after a repair, an interrupted one too.

#include "cli_run.h"
#include "collection_tree.h"
#include "dpg_fixture.h"
#include "shared_clips.h"
#include "start_codes.h"

#include "outcomes/words.h"
#include "streams/make_dpg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the built command-line program on temporary folders and compares what it prints, its exit
// code and the bytes left on disk. The scan tests share a fixture that builds its folder tree anew
// for each test. The rebuild tests start from version0_file, which returns the written bytes with
// the path, so that an untouched file can be told from a replaced one. Where the moment matters
// there are two other ways in: media::rebuild_dpg called directly, whose progress callback changes
// the input midway, and start_cli, whose pid and pipe let a test signal a running batch.
extern char** environ;

namespace {

using namespace velmux_test;
namespace fs = std::filesystem;

const std::string data_dir = VELMUX_TEST_DATA_DIR;

class cli_scan : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test depends on what another did
    // to the tree. The scans are given paths in dir_ only.
    void SetUp() override { make_collection_tree(dir_.path(), outside_.path(), data_dir); }
    std::string root() const { return dir_.path().string(); }

    temp_dir dir_;
    temp_dir outside_;
};

// 11 files: 7 of 10 pictures at 24 fps and one at 30 fps, 0:02 in all; 151,545 bytes (148.0 KiB).
TEST_F(cli_scan, folderGivesAlignedRowsAndATotalWithFreeSpace)
{
    const auto result = run_cli({"scan", root()});
    // Rows come in byte order of the names, so the capital N of NotReally.DPG sorts before the
    // lower-case names. Seven rows have a length: six of 10/24 s and fast.dpg with 10/30 s. Each
    // alone shows 0:00, but their sum of 2.83 s shows 0:02 in the total, so the total adds the
    // exact lengths and cuts off the fraction.
    const std::string table =
        "NAME           VERSION  LENGTH  PICTURE  FPS  SEEKING  THUMBNAIL  HEALTH\n"
        "NotReally.DPG  -        -       -        -    -        -          error file-not-dpg\n"
        "badgop.dpg     2        0:00    256x192  24   broken   no         error gop-list-entry-offset\n"
        "cut.dpg        -        -       -        -    -        -          error file-header-short\n"
        "dangling.dpg   -        -       -        -    -        -          error file-unreadable\n"
        "empty.dpg      -        -       -        -    -        -          error file-not-dpg\n"
        "fast.dpg       0        0:00    256x192  30   none     no         warning console-frame-rate\n"
        "v0.dpg         0        0:00    256x192  24   none     no         info gop-list-none\n"
        "v1.dpg         1        0:00    256x192  24   none     no         info gop-list-none\n"
        "v2.dpg         2        0:00    256x192  24   ok       no         ok\n"
        "v3.dpg         3        0:00    256x192  24   ok       no         ok\n"
        "v4.dpg         4        0:00    256x192  24   ok       yes        ok\n";
    // An assertion that ends the test, because the substr below throws when the output is shorter
    // than the table.
    ASSERT_EQ(result.out.substr(0, table.size()), table);
    const auto total = result.out.substr(table.size());
    EXPECT_TRUE(std::regex_match(total, std::regex("Total: 11 files, 0:02, 148\\.0 KiB; [0-9.]+ [KMGT]i?B free on "
                                                   "the volume of " +
                                                   root() + "\n")))
        << total;
    // The highest of the files' codes: 2 for the files that are not DPG files, 3 for the unreadable
    // link, 4 for the error found in badgop.dpg.
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.err, "");
}

TEST_F(cli_scan, recursiveAddsTheSubfoldersRows)
{
    const auto result = run_cli({"scan", "-r", root()});
    // The line break before the name and the space after it pin a whole name at the start of a
    // row. The total of 13 is the 11 files of the top folder and these two.
    EXPECT_NE(result.out.find("\nnested/deeper.dpg "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nnested/out1/far.dpg "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("out2/"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Total: 13 files, "), std::string::npos) << result.out;
}

TEST_F(cli_scan, jsonHasExactlyTheKeysAndTheHeaderFacts)
{
    const auto result = run_cli({"scan", "--json", (dir_.path() / "v4.dpg").string(),
                                 (dir_.path() / "cut.dpg").string(), (dir_.path() / "v0.dpg").string()});
    EXPECT_EQ(result.code, 2); // the cut file is not a DPG file
    const auto rows = nlohmann::ordered_json::parse(result.out);
    ASSERT_EQ(rows.size(), 3U);
    const std::vector<std::string> keys{"path",     "path_bytes", "is_dpg", "version",    "frames",         "fps",
                                        "seconds",  "width",      "height", "audio_rate", "audio_channels", "bytes",
                                        "gop_list", "thumbnail",  "health", "codes"};
    for (const auto& row : rows) {
        std::vector<std::string> found;
        for (const auto& [key, value] : row.items()) {
            found.push_back(key);
        }
        EXPECT_EQ(found, keys);
    }
    const auto& v4 = rows[0];
    EXPECT_EQ(v4["path"], (dir_.path() / "v4.dpg").string());
    EXPECT_TRUE(v4["path_bytes"].is_null()); // the path is UTF-8
    EXPECT_EQ(v4["is_dpg"], true);
    EXPECT_EQ(v4["version"], 4);
    EXPECT_EQ(v4["frames"], 10);
    EXPECT_EQ(v4["fps"], 24.0);
    EXPECT_NEAR(v4["seconds"].get<double>(), 10.0 / 24.0, 1e-9);
    EXPECT_EQ(v4["width"], 256);
    EXPECT_EQ(v4["height"], 192);
    EXPECT_EQ(v4["audio_rate"], 32000);
    EXPECT_EQ(v4["audio_channels"], 1);
    EXPECT_EQ(v4["bytes"], 105914);
    EXPECT_EQ(v4["gop_list"], "ok");
    EXPECT_EQ(v4["thumbnail"], true);
    EXPECT_EQ(v4["health"], "ok");
    EXPECT_EQ(v4["codes"], nlohmann::ordered_json::array());
    const auto& cut = rows[1];
    EXPECT_EQ(cut["is_dpg"], false);
    EXPECT_TRUE(cut["version"].is_null());
    EXPECT_TRUE(cut["width"].is_null());
    EXPECT_TRUE(cut["gop_list"].is_null());
    EXPECT_EQ(cut["bytes"], 30);
    EXPECT_EQ(cut["health"], "error");
    EXPECT_EQ(cut["codes"], nlohmann::ordered_json::array({"file-header-short"}));
    EXPECT_EQ(rows[2]["gop_list"], "none");
    EXPECT_EQ(rows[2]["health"], "info");
}

TEST_F(cli_scan, checkReadsTheWholeFileAndGivesCheckExitCode)
{
    const auto clean = run_cli({"scan", "--check", (dir_.path() / "v2.dpg").string()});
    EXPECT_EQ(clean.code, 0) << clean.out;
    const auto broken = run_cli({"scan", "--check", "--json", (dir_.path() / "badgop.dpg").string()});
    EXPECT_EQ(broken.code, 4);
    // The whole check's errors and warnings: the entry's offset is wrong, its frame names the I picture.
    EXPECT_EQ(nlohmann::json::parse(broken.out)[0]["codes"], nlohmann::json::array({"gop-list-entry-offset"}));
}

// Names as ls shows them on a terminal, in columns as wide as a terminal draws them: a CJK character
// takes two columns, a combining accent none; a line break or an escape sequence in a name is shown
// escaped, never sent to the terminal.
TEST(cli_scan_names, areQuotedAsLsShowsThemAndAlignedByTheirColumns)
{
    const temp_dir dir;
    const auto v0 = dir.file("v0.dpg");
    mux_clip(v0, 0, data_dir);
    for (const std::string name :
         {"\xe6\x97\xa5\xe6\x9c\xac.dpg", "e\xcc\x81.dpg", "a\nb.dpg", "\x1b[2Jx.dpg", "my film.dpg", "x\xff.dpg"}) {
        fs::copy_file(v0, dir.path() / name);
    }
    const auto result = run_cli({"scan", dir.path().string()});
    // The widest name, the escape sequence's, takes 19 columns; two blanks follow each column.
    const auto name = [](const std::string& shown, std::size_t columns) {
        return shown + std::string(19 + 2 - columns, ' ');
    };
    const std::string row = "0        0:00    256x192  24   none     no         info gop-list-none\n";
    const std::string table = name("NAME", 4) + "VERSION  LENGTH  PICTURE  FPS  SEEKING  THUMBNAIL  HEALTH\n" +
                              name("''$'\\033''[2Jx.dpg'", 19) + row + name("'a'$'\\n''b.dpg'", 15) + row +
                              name("e\xcc\x81.dpg", 5) + row + name("'my film.dpg'", 13) + row + name("v0.dpg", 6) +
                              row + name("'x'$'\\377''.dpg'", 16) + row + name("\xe6\x97\xa5\xe6\x9c\xac.dpg", 8) + row;
    EXPECT_EQ(result.out.substr(0, table.size()), table);
    EXPECT_NE(result.out.find("\nTotal: 7 files, "), std::string::npos) << result.out;
    EXPECT_EQ(result.code, 0) << result.err;
}

// Every scan --json parses, whatever bytes a name holds: a byte that is not UTF-8 becomes U+FFFD in
// "path", and "path_bytes" keeps the name's own bytes (null for a name that is UTF-8).
TEST(cli_scan_names, jsonIsValidWithANameThatIsNotUtf8AndKeepsItsBytes)
{
    const temp_dir dir;
    const std::string name = "caf\xe9.dpg"; // Latin-1, as an old card's FAT may give it
    mux_clip(dir.file(name), 0, data_dir);
    mux_clip(dir.file("plain.dpg"), 0, data_dir);
    const auto result = run_cli({"scan", "--json", dir.path().string()});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto rows = nlohmann::json::parse(result.out);
    ASSERT_EQ(rows.size(), 2U);
    const auto path = dir.file(name);
    EXPECT_EQ(rows[0]["path"], dir.file("caf\xef\xbf\xbd.dpg"));
    EXPECT_EQ(rows[0]["path_bytes"], nlohmann::json(std::vector<unsigned char>(path.begin(), path.end())));
    EXPECT_EQ(rows[1]["path"], dir.file("plain.dpg"));
    EXPECT_TRUE(rows[1]["path_bytes"].is_null());
}

// A path given twice, also spelt otherwise or through a link, and a file beside its folder: each row
// once, counted once, and the folder's free space named once.
TEST(cli_scan_names, eachPathIsListedAndCountedOnce)
{
    const temp_dir dir;
    const auto card = dir.path() / "card";
    fs::create_directory(card);
    mux_clip((card / "a.dpg").string(), 0, data_dir);
    mux_clip((card / "b.dpg").string(), 2, data_dir);
    fs::create_directory_symlink(card, dir.path() / "link");
    const auto once = run_cli({"scan", card.string()});
    const auto repeated = run_cli({"scan", card.string(), card.string() + "/", (dir.path() / "link").string(),
                                   (card / "a.dpg").string(), (card / "." / "b.dpg").string(), card.string()});
    EXPECT_EQ(repeated.code, once.code);
    EXPECT_EQ(repeated.err, "");
    const auto table_of = [](const std::string& out) { return out.substr(0, out.find("Total: ")); };
    EXPECT_EQ(table_of(repeated.out), table_of(once.out));
    EXPECT_NE(repeated.out.find("Total: 2 files, "), std::string::npos) << repeated.out;
    EXPECT_EQ(repeated.out.find("free on the volume of ", repeated.out.find("free on the volume of ") + 1),
              std::string::npos)
        << repeated.out;
    const auto json = nlohmann::json::parse(run_cli({"scan", "--json", card.string(), (card / "a.dpg").string()}).out);
    EXPECT_EQ(json.size(), 2U) << json.dump();
}

// A path that leads nowhere is no file of the collection: one line, exit code 3, and no row or total
// for it.
TEST(cli_scan_names, aMissingPathIsToldAndNotCounted)
{
    const temp_dir dir;
    const auto missing = dir.file("nothere");
    const auto alone = run_cli({"scan", missing});
    EXPECT_EQ(alone.code, 3);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "velmux-cli: " + missing + ": could not be opened: No such file or directory\n");
    mux_clip(dir.file("v2.dpg"), 2, data_dir);
    const auto beside = run_cli({"scan", missing, dir.file("v2.dpg")});
    EXPECT_EQ(beside.code, 3);
    EXPECT_EQ(beside.err, alone.err);
    EXPECT_NE(beside.out.find("\nTotal: 1 file, "), std::string::npos) << beside.out;
    EXPECT_EQ(beside.out.find("nothere"), std::string::npos) << beside.out;
    const auto json = run_cli({"scan", "--json", missing});
    EXPECT_EQ(json.code, 3);
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::array());
}

// ---- check over a collection

using cli_check_batch = cli_scan;

// The summary tells the files checked with errors from those that could not be read or are not DPG
// files.
TEST_F(cli_check_batch, summaryTellsErrorsFoundFromFilesNotRead)
{
    const auto at = [&](const char* name) { return (dir_.path() / name).string(); };
    const auto result =
        run_cli({"check", at("v2.dpg"), at("badgop.dpg"), at("fast.dpg"), at("dangling.dpg"), at("NotReally.DPG")});
    EXPECT_EQ(result.code, 4);
    const auto last_line = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
    EXPECT_EQ(last_line, "velmux-cli: 5 files: 2 done, 1 unusable, 1 could not be read or written, 1 checked with "
                         "errors (exit code 4)\n");
}

// --min-severity leaves out the findings less grave than it names, and in the text the files left with
// none; the exit code is still that of every finding.
TEST_F(cli_check_batch, minSeverityLeavesOutWhatIsLessGrave)
{
    const std::vector<std::string> files{(dir_.path() / "v0.dpg").string(), (dir_.path() / "fast.dpg").string(),
                                         (dir_.path() / "badgop.dpg").string()};
    auto arguments = std::vector<std::string>{"check"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto whole = run_cli(arguments);
    ASSERT_EQ(whole.code, 4);
    // The whole report's blocks, one per file: its path, then one line per finding.
    std::vector<std::vector<std::string>> blocks(1);
    for (std::size_t at = 0, end; (end = whole.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = whole.out.substr(at, end - at);
        if (line.empty()) {
            blocks.emplace_back();
        } else {
            blocks.back().push_back(line);
        }
    }
    ASSERT_EQ(blocks.size(), 3U);
    for (const auto& [level, kept] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"warning", {"warning\t", "error\t"}}, {"error", {"error\t"}}}) {
        std::string expected;
        for (const auto& block : blocks) {
            std::string findings;
            for (std::size_t i = 1; i < block.size(); ++i) {
                for (const auto& severity : kept) {
                    if (block[i].starts_with(severity)) {
                        findings += block[i] + "\n";
                    }
                }
            }
            if (!findings.empty()) {
                expected += (expected.empty() ? "" : "\n") + block[0] + "\n" + findings;
            }
        }
        auto filtered_arguments = std::vector<std::string>{"check", "--min-severity", level};
        filtered_arguments.insert(filtered_arguments.end(), files.begin(), files.end());
        const auto filtered = run_cli(filtered_arguments);
        EXPECT_EQ(filtered.code, 4) << level;
        EXPECT_EQ(filtered.out, expected) << level;
        EXPECT_NE(filtered.out.find("error\t"), std::string::npos) << level;
        EXPECT_EQ(filtered.out.find("info\t"), std::string::npos) << level;
        // The JSON keeps each file, with the findings that are left.
        filtered_arguments.insert(filtered_arguments.begin() + 1, "--json");
        const auto json = nlohmann::json::parse(run_cli(filtered_arguments).out);
        ASSERT_EQ(json.size(), files.size()) << level;
        for (const auto& file : json) {
            for (const auto& finding : file["findings"]) {
                EXPECT_TRUE(finding["severity"] == "error" || (level == "warning" && finding["severity"] == "warning"))
                    << level << ": " << finding.dump();
            }
        }
    }
}

// ---- rebuild --in-place

struct made_file {
    std::string path;
    bytes content;
};

// A version 0 file of an ffmpeg clip with several I pictures.
made_file version0_file(const fs::path& folder, const std::string& name, int copies_of_video = 1)
{
    const auto& clip = media_test::shared_clip("fps15_mono");
    auto contents = media_test::dpg_recipe(clip);
    for (int i = 1; i < copies_of_video; ++i) {
        contents.video.insert(contents.video.end(), clip.video.begin(), clip.video.end());
    }
    // Both fields must be set after the copies are appended, or the header would describe the
    // first copy only. The size is that of the finished stream, and the pictures are multiplied:
    // 400 copies count 400 times the clip's pictures.
    contents.fields.video_size = static_cast<std::int32_t>(contents.video.size());
    contents.fields.frames_total = clip.recipe.frames * copies_of_video;
    made_file made{(folder / name).string(), build_dpg(contents)};
    write_file(made.path, made.content);
    return made;
}

TEST(rebuild_in_place, version0BecomesVersion4WithTheSameStreamsAndAnIndependentGopList)
{
    const temp_dir dir;
    const auto made = version0_file(dir.path(), "film.dpg");
    const auto& clip = media_test::shared_clip("fps15_mono");
    const auto result = run_cli({"rebuild", "--in-place", made.path});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"film.dpg"});
    const auto rebuilt = read_file(made.path);
    // The offsets read below lie in the first 44 bytes, so a shorter file must end the test here.
    // 52 is the 36 bytes of the header, 12 of the extra header and 4 of the thumbnail's tag.
    ASSERT_GE(rebuilt.size(), 52U);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.begin() + 4), "DPG4");
    const auto audio_offset = static_cast<std::size_t>(le32(rebuilt, 20));
    const auto video_offset = static_cast<std::size_t>(le32(rebuilt, 28));
    EXPECT_EQ(audio_offset, 52U + 256U * 192U * 2U);
    EXPECT_EQ(slice(rebuilt, audio_offset, static_cast<std::size_t>(le32(rebuilt, 24))), clip.audio);
    EXPECT_EQ(slice(rebuilt, video_offset, static_cast<std::size_t>(le32(rebuilt, 32))), clip.video);
    const auto gop_offset = static_cast<std::size_t>(le32(rebuilt, 36));
    const auto gop_size = static_cast<std::size_t>(le32(rebuilt, 40));
    // Computed from the clip's own video and not from anything the rebuilt file says, so a wrong
    // list cannot confirm itself.
    const auto expected_list = media_test::gop_list_bytes(media_test::gop_entries(clip.video));
    ASSERT_GT(expected_list.size(), 8U); // more than one I picture, or the list shows little
    EXPECT_EQ(slice(rebuilt, gop_offset, gop_size), expected_list);
    EXPECT_EQ(gop_offset + gop_size, rebuilt.size());
    const auto checked = run_cli({"check", made.path});
    EXPECT_EQ(checked.code, 0) << checked.out;
    EXPECT_EQ(checked.out.find("\terror\t"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("warning\t"), std::string::npos) << checked.out;
}

// A cut copy, beside it and in place: the part that is there written, one line on what is missing and
// exit code 5, which any failure of the same batch outranks.
TEST(rebuild_cut_copy, writesWhatIsThereSaysWhatIsMissingAndExitsFive)
{
    const temp_dir dir;
    const auto made = version0_file(dir.path(), "whole.dpg");
    const auto& clip = media_test::shared_clip("fps15_mono");
    const auto pictures = oracle_pictures(clip.video);
    ASSERT_EQ(pictures.size(), 30U);
    // Inside picture 20 (a P picture) of 30 at 15 fps.
    const auto cut_size = 36 + clip.audio.size() + static_cast<std::size_t>(pictures[20].offset) + 40;
    const auto cut = [&](const std::string& name, std::int32_t frames_total) {
        auto content = slice(made.content, 0, cut_size);
        put_le32(content, 4, static_cast<std::uint32_t>(frames_total));
        write_file(dir.file(name), content);
        return dir.file(name);
    };

    const auto beside = cut("beside.dpg", 30);
    const auto out = dir.file("out.dpg");
    auto result = run_cli({"rebuild", beside, "-o", out});
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.out, out + "\n");
    EXPECT_EQ(result.err, "velmux-cli: " + beside +
                              ": 20 of 30 pictures, 1.3 s of 2 s, are in the file; the rest of the copy is missing; " +
                              out + " holds the part that is there\n");
    EXPECT_EQ(le32(read_file(out), 4), 20);

    const auto in_place = cut("in_place.dpg", 0);
    result = run_cli({"rebuild", "--in-place", in_place});
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.err, "velmux-cli: " + in_place +
                              ": 20 pictures, 1.3 s, are in the file (the header's FramesTotal of 0 does not tell how "
                              "many the whole copy had); the rest of the copy is missing; it was rebuilt from the "
                              "part that is there\n");
    const auto rebuilt = read_file(in_place);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.begin() + 4), "DPG4");
    EXPECT_EQ(le32(rebuilt, 4), 20);
    const auto checked = run_cli({"check", in_place});
    EXPECT_EQ(checked.code, 0) << checked.out;
    EXPECT_EQ(checked.out.find("warning\t"), std::string::npos) << checked.out;

    const auto again = cut("again.dpg", 30);
    const auto not_dpg = dir.file("text.dpg");
    write_file(not_dpg, {'n', 'o'});
    result = run_cli({"rebuild", "--in-place", again, not_dpg});
    EXPECT_EQ(result.code, 2) << result.err;
    EXPECT_NE(result.err.find("velmux-cli: 2 files: 0 done, 1 unusable, 1 salvaged from a cut copy (exit code 2)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(le32(read_file(again), 4), 20);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"again.dpg", "beside.dpg", "in_place.dpg",
                                                                    "out.dpg", "text.dpg", "whole.dpg"}));
}

TEST(rebuild_in_place, fileThatCannotBeRebuiltIsLeftAsItWasWithOneLine)
{
    const temp_dir dir;
    const auto good = version0_file(dir.path(), "good.dpg");
    // The video stream's range has a negative size, which no cut copy leaves.
    auto damaged = good.content;
    put_le32(damaged, 32, static_cast<std::uint32_t>(-1));
    const auto damaged_path = dir.file("damaged.dpg");
    write_file(damaged_path, damaged);
    const auto not_dpg_path = dir.file("text.dpg");
    write_file(not_dpg_path, {'n', 'o'});

    const auto result = run_cli({"rebuild", "--in-place", "--jobs", "2", damaged_path, not_dpg_path, good.path});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(read_file(damaged_path), damaged);
    EXPECT_EQ(read_file(not_dpg_path), (bytes{'n', 'o'}));
    EXPECT_EQ(read_file(good.path)[3], '4');
    std::vector<std::string> damaged_lines;
    for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = result.err.substr(at, end - at);
        if (line.starts_with("velmux-cli: " + damaged_path + ": ") ||
            line.starts_with("velmux-cli: " + not_dpg_path + ": ")) {
            damaged_lines.push_back(line);
        }
    }
    EXPECT_EQ(damaged_lines.size(), 2U) << result.err;
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"damaged.dpg", "good.dpg", "text.dpg"}));
}

// A file the console plays too fast is rebuilt with a warning, and the warning names it, also with
// several jobs at once.
TEST(rebuild_in_place, everyWarningNamesItsFile)
{
    const temp_dir dir;
    const auto fast = media_test::dpg_recipe(media_test::shared_clip("fps25_stereo"));
    const auto first = dir.file("first.dpg");
    const auto second = dir.file("second.dpg");
    write_file(first, build_dpg(fast));
    write_file(second, build_dpg(fast));
    const auto result = run_cli({"rebuild", "--in-place", "--jobs", "2", first, second});
    EXPECT_EQ(result.code, 0) << result.err;
    int lines = 0;
    for (std::size_t at = 0, end; (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = result.err.substr(at, end - at);
        ++lines;
        EXPECT_TRUE(line.starts_with("velmux-cli: " + first + ": ") ||
                    line.starts_with("velmux-cli: " + second + ": ") || line.starts_with("velmux-cli: 2 files: "))
            << line;
        EXPECT_EQ(line.find("velmux-cli: : "), std::string::npos) << line;
    }
    EXPECT_NE(result.err.find("velmux-cli: " + first + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("velmux-cli: " + second + ": "), std::string::npos) << result.err;
    EXPECT_GE(lines, 3) << result.err;
}

TEST(rebuild_in_place, fileThatChangesWhileRebuiltIsLeftAsItWas)
{
    struct case_row {
        const char* name;
        void (*change)(const std::string& path);
    };
    const case_row cases[] = {
        {"written in place",
         [](const std::string& path) {
             auto content = read_file(path);
             content.push_back(0);
             write_file(path, content);
         }},
        {"replaced by another file",
         [](const std::string& path) {
             const auto other = path + ".other";
             write_file(other, read_file(path));
             fs::rename(other, path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        const auto made = version0_file(dir.path(), "film.dpg");
        streams::rebuild_request request;
        request.input = made.path;
        request.in_place = true;
        request.version = 4;
        bool changed = false;
        bytes changed_content;
        const auto outcome = streams::rebuild_dpg(request, [&](std::int64_t, std::int64_t) {
            if (!changed) {
                changed = true;
                c.change(made.path);
                changed_content = read_file(made.path);
            }
            return true;
        });
        ASSERT_TRUE(changed);
        EXPECT_TRUE(outcome.failure && !outcomes::is_input_fault(outcome.failure->kind))
            << outcomes::line(*outcome.failure);
        EXPECT_EQ(outcomes::line(*outcome.failure),
                  made.path + ": has changed on disk since it was opened; nothing was written");
        EXPECT_EQ(read_file(made.path), changed_content);
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"film.dpg"});
    }
}

// velmux-cli started with its stdout on a pipe, so that the test acts on the first line it writes.
struct running_cli {
    // Stays -1 when no pipe could be made, which the caller's check for a pid above 0 catches. The
    // caller has to reap the process with waitpid and close out.
    pid_t pid = -1;
    int out = -1;
};

running_cli start_cli(const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::vector<std::string> all{VELMUX_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of all, so all must be complete before the first one is
    // taken and must live until the process is started.
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    running_cli running;
    if (posix_spawn(&running.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end open, read never reports the end of the stream, and a
    // program that ended without printing a line would leave the test waiting for ever.
    close(pipe_ends[1]);
    running.out = pipe_ends[0];
    return running;
}

TEST(rebuild_in_place, interruptedBatchLeavesEveryOriginalWholeAndNoTemporary)
{
    const temp_dir dir;
    std::vector<made_file> files;
    std::vector<std::string> arguments{"rebuild", "--in-place"};
    for (int i = 0; i < 6; ++i) {
        // Large enough that copying one takes a while after the first is done.
        files.push_back(version0_file(dir.path(), "film" + std::to_string(i) + ".dpg", 400));
        arguments.push_back(files.back().path);
    }
    auto running = start_cli(arguments);
    ASSERT_GT(running.pid, 0);
    // The first file's path on stdout: it is done, the next is being written.
    char c = 0;
    // Stops at the first line break. The end of the stream or an error ends it too, and the check
    // for a death by signal then fails.
    while (read(running.out, &c, 1) == 1 && c != '\n') {
    }
    kill(running.pid, SIGINT);
    int status = 0;
    waitpid(running.pid, &status, 0);
    // Closed only after the wait: with no reader left, a write by the program would raise SIGPIPE,
    // and it could die of the wrong signal.
    close(running.out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before the signal";
    EXPECT_EQ(WTERMSIG(status), SIGINT);

    std::vector<std::string> names;
    int rebuilt = 0;
    for (const auto& file : files) {
        names.push_back(fs::path(file.path).filename().string());
        const auto now = read_file(file.path);
        if (now == file.content) {
            continue;
        }
        // Not the original: then its complete rebuilt self, ending in its GOP list.
        ++rebuilt;
        ASSERT_EQ(std::string(now.begin(), now.begin() + 4), "DPG4") << file.path;
        // A file cut off while it was written would be shorter than the end of the list that its
        // header names.
        EXPECT_EQ(static_cast<std::size_t>(le32(now, 36) + le32(now, 40)), now.size()) << file.path;
    }
    EXPECT_GE(rebuilt, 1);
    EXPECT_LT(rebuilt, 6);
    EXPECT_EQ(folder_entries(dir.path()), names);
}

} // namespace
