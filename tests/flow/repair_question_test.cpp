/*
 * Runs flow::repair_files twice over two cut copies and a whole file, with scripted dialogs for
 * the user and a lambda for the rebuild. The rows come from streams::scan_file on real files cut
 * at chosen bytes, so the question's picture counts are worked out from the data. The first run
 * answers no and must rebuild nothing; the second answers yes and must hand over the three files
 * in row order, then sum up what the rebuild reported.
 */
#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "start_codes.h"

#include "flow/library_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The library's Repair of cut copies without the window: the question says, before anything is written,
// what of each copy is there and what is missing, as the rebuild then says it; a copy without a whole
// picture is said to be beyond repair.
namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

const fs::path repair_data = VELMUX_TEST_DATA_DIR;

// clip.dpg: version 0, 10 pictures at 24 fps, the audio at 36, the video at 4,068.
struct cut_copies {
    velmux_test::temp_dir dir;
    bytes whole = velmux_test::read_file((repair_data / "clip.dpg").string());
    // The pictures are read from the bare video stream, so their offsets count from the start of
    // the video, not of the DPG file.
    std::vector<velmux_test::oracle_picture> pictures =
        velmux_test::oracle_pictures(velmux_test::read_file((repair_data / "clip.m1v").string()));

    // Writes the first size bytes of clip.dpg under the given name and returns the path. The
    // header at the front is unchanged, so it still promises 10 pictures.
    std::string cut(const std::string& name, std::size_t size) const
    {
        const auto path = dir.file(name);
        velmux_test::write_file(path, velmux_test::slice(whole, 0, size));
        return path;
    }
};

TEST(repair_question, tellsWhatOfEachCutCopyIsThereBeforeItRuns)
{
    const cut_copies f;
    ASSERT_EQ(f.pictures.size(), 10U);
    // The cut falls 30 bytes into the seventh picture, so pictures 0 to 5 are whole: 6 of 10. At
    // 24 fps that is 6 / 24 = 0.25 s, shown as 0.2, of 10 / 24 = 0.42 s, shown as 0.4.
    const auto six = f.cut("six.dpg", 4068 + static_cast<std::size_t>(f.pictures[6].offset) + 30);
    // Byte 4,000 lies before the video's start at 4,068, so no picture is there at all.
    const auto none = f.cut("none.dpg", 4000);
    const auto whole = f.dir.file("whole.dpg");
    velmux_test::write_file(whole, f.whole);
    const std::vector rows{streams::scan_file(six), streams::scan_file(none), streams::scan_file(whole)};
    ASSERT_TRUE(rows[0].cut && rows[1].cut && !rows[2].cut);

    velmux_test::scripted_dialogs dialogs;
    std::vector<std::string> rebuilt;
    // Writes no file: it records the order of the calls and returns fixed outcomes. For whole.dpg
    // it sets neither salvaged nor error, which means plain success.
    const flow::rebuild_function rebuild = [&](const flow::rebuild_request& request, const io::copy_observer&) {
        rebuilt.push_back(request.input);
        flow::rebuild_outcome outcome;
        if (request.input == six) {
            outcome.salvaged = "6 of 10 pictures, 0.2 s of 0.4 s, are in the file; the rest of the copy is missing";
        } else if (request.input == none) {
            outcome.error = outcomes::with_kept(
                outcomes::refusal(none, outcomes::work::rebuild, "0 of 10 pictures are in the file."),
                outcomes::kept::nothing_written);
        }
        return outcome;
    };
    dialogs.choice_answers = {4}; // version 4, of keep, 0, 1, 2, 4
    dialogs.message_answers = {flow::answer::no};
    // Starts as true so that the false expected below can come only from the callback.
    bool answered_yes = true;
    flow::repair_files(dialogs, rows, rebuild, {}, [&](bool yes) { answered_yes = yes; });
    EXPECT_FALSE(answered_yes);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].prompt,
              "Repair these files in place? Each is written anew with the same sound and picture bytes, and replaces "
              "the file only once complete:\n\n"
              "six.dpg: this copy is cut: 6 of 10 pictures, 0.2 s of 0.4 s, are in the file; the rest of the copy is "
              "missing; the part that is there is kept; version 0 becomes 4; a GOP list is made, so it seeks; a "
              "thumbnail is taken from the video; the frame count and the stream ranges are made right\n"
              "none.dpg: this copy is cut: 0 of 10 pictures, 0 s of 0.4 s, are in the file; the rest of the copy is "
              "missing; it cannot be repaired\n"
              "whole.dpg: version 0 becomes 4; a GOP list is made, so it seeks; a thumbnail is taken from the video; "
              "the frame count and the stream ranges are made right");
    EXPECT_TRUE(rebuilt.empty());

    // Cleared so that the indexes below count from this run: message 0 is the question, message 1
    // the summary.
    dialogs.messages.clear();
    dialogs.choice_answers = {4};
    dialogs.message_answers = {flow::answer::yes, flow::answer::ok};
    flow::repair_files(dialogs, rows, rebuild, {}, [&](bool yes) { answered_yes = yes; });
    EXPECT_TRUE(answered_yes);
    // none.dpg is handed to the rebuild too, although the question called it beyond repair; its
    // refusal comes from the rebuild's own outcome.
    EXPECT_EQ(rebuilt, (std::vector<std::string>{six, none, whole}));
    ASSERT_EQ(dialogs.messages.size(), 2U);
    // The failed file is told by its full path and the salvaged one by its name alone. whole.dpg
    // went through without remark and is not mentioned.
    EXPECT_EQ(dialogs.messages[1].prompt,
              "This file was left as it was:\n" + none +
                  ": cannot be rebuilt: 0 of 10 pictures are in the file; nothing was written\n\n"
                  "This cut copy was repaired from the part that is there:\n"
                  "six.dpg: 6 of 10 pictures, 0.2 s of 0.4 s, are in the file; the rest of "
                  "the copy is missing");
}

} // namespace
