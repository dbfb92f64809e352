/*
 * The tests open a small DPG file, script the user's answers, and run the rebuild flow with a
 * callback that records each request and returns a prepared outcome. Control goes from the
 * scripted dialogs through the flow to that callback and back to the closing message, so a test
 * can check both what was asked and what was passed on. Answers and outcome must be set before
 * run() is called. Requests and messages pile up in the fixture between runs, so a test that runs
 * the flow twice clears them or counts on the total.
 */
#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"

#include "flow/rebuild_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Plug-ins > Rebuild through the dialog service, with a rebuild of the test's own: what is asked, what
// reaches the rebuild, and what the user is told.
namespace {

using velmux_test::scripted_dialogs;

// GoogleTest builds a new fixture for each test, so no answers or requests carry over. dialogs is
// declared before dpg because members are built in declaration order and dpg is constructed from
// it.
struct rebuild_fixture : ::testing::Test {
    velmux_test::temp_dir dir;
    scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    std::string opened;
    std::vector<flow::rebuild_request> requests;
    flow::rebuild_outcome outcome;

    void SetUp() override
    {
        velmux_test::dpg_file_contents file;
        file.fields.version = '0';
        file.audio = velmux_test::pattern(32, 1);
        file.video = velmux_test::pattern(48, 2);
        // The ranges follow a 36-byte version 0 header without gaps: audio covers 36 to 67, video
        // starts at 36 + 32 = 68 and ends at 116, the size of the file.
        file.fields.audio_offset = 36;
        file.fields.audio_size = 32;
        file.fields.video_offset = 68;
        file.fields.video_size = 48;
        opened = dir.file("movie.dpg");
        velmux_test::write_file(opened, velmux_test::build_dpg(file));
        ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, opened), 0);
        // Drops whatever opening the file recorded, so that later checks see the rebuild's own
        // file dialogs.
        dialogs.file_dialogs.clear();
    }

    // The file to open that the flow hands over at its end; empty when none.
    std::string run()
    {
        std::string written;
        flow::rebuild_opened_file(
            dpg,
            [this](const flow::rebuild_request& request, const io::copy_observer&) {
                // The request is kept for the checks and a copy of outcome is returned, so the
                // same outcome serves again in the next run. Nothing is written to disk.
                requests.push_back(request);
                return outcome;
            },
            [&written](const std::string& path) { written = path; });
        return written;
    }
};

TEST_F(rebuild_fixture, proposesTheRebuiltNameAndPassesTheChosenVersion)
{
    // pick is the index in the offered list, not the version: the list has no 3, so index 4 means
    // version 4 while index 3 means version 2. No version stands for keeping the file's own.
    struct row {
        std::size_t pick;
        std::optional<int> version;
    };
    for (const auto& [pick, version] : {row{0, std::nullopt}, row{1, 0}, row{2, 1}, row{3, 2}, row{4, 4}}) {
        SCOPED_TRACE(pick);
        requests.clear();
        dialogs.file_answers = {dir.file("out.dpg")};
        dialogs.choice_answers = {pick};
        // Declines the closing offer to open the result, which is why run() returns an empty path.
        dialogs.message_answers = {flow::answer::no};
        EXPECT_EQ(run(), "");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].input, opened);
        EXPECT_EQ(requests[0].output, dir.file("out.dpg"));
        EXPECT_EQ(requests[0].version, version);
        // The callback creates no out.dpg, so even the later rounds find nothing to replace.
        EXPECT_FALSE(requests[0].overwrite);
        EXPECT_EQ(requests[0].expected, dpg.opened_identity());
    }
    EXPECT_EQ(dialogs.file_dialogs.back().settings.initial_file_name, "movie_rebuilt.dpg");
    EXPECT_EQ(dialogs.choices_offered.back(),
              (std::vector<std::string>{"Keep the file's version", "0", "1", "2", "4"}));
}

TEST_F(rebuild_fixture, refusesTheOpenedFileAsOutput)
{
    // The same file spelled with an extra "." in its path; comparing the two paths as plain text
    // would miss it.
    const auto other_name = (dir.path() / "." / "movie.dpg").string();
    for (const auto& output : {opened, other_name}) {
        SCOPED_TRACE(output);
        dialogs.messages.clear();
        dialogs.file_answers = {output};
        EXPECT_EQ(run(), "");
        EXPECT_TRUE(requests.empty());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_NE(dialogs.messages[0].prompt.find("is the source, which is never overwritten"), std::string::npos);
        // The refusal comes before the version question.
        EXPECT_TRUE(dialogs.choices_offered.empty());
    }
}

// A cut copy is the rebuild's to salvage; a range no copy can leave is told before any question.
TEST_F(rebuild_fixture, aCutCopyGoesToTheRebuildANegativeRangeIsRefusedBeforeAnyQuestion)
{
    // Cuts the 116-byte file after it was opened: the video at 68 keeps 32 of its 48 bytes, and
    // the flow must still call the rebuild.
    std::filesystem::resize_file(opened, 100);
    dialogs.file_answers = {dir.file("out.dpg")};
    dialogs.choice_answers = {0};
    // The closing message is built from done: the expected prompt has one bullet, so the salvaged
    // text is not listed a second time.
    outcome.salvaged = "1 of 2 pictures are in the file; the rest of the copy is missing";
    outcome.done = {"Cut copy: 1 of 2 pictures are in the file; the rest of the copy is missing; the part that is "
                    "there was kept"};
    dialogs.message_answers = {flow::answer::no};
    EXPECT_EQ(run(), "");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "Written: " + dir.file("out.dpg") +
                                              "\r\n\r\n- Cut copy: 1 of 2 pictures are in the file; the rest of the "
                                              "copy is missing; the part that is there was kept\r\n\r\nOpen the "
                                              "rebuilt file ?");

    requests.clear();
    dialogs.messages.clear();
    dialogs.file_dialogs.clear();
    velmux_test::dpg_file_contents file;
    file.fields.version = '0';
    file.audio = velmux_test::pattern(32, 1);
    file.fields.audio_offset = 36;
    file.fields.audio_size = 32;
    file.fields.video_offset = 68;
    // With no video bytes the file ends after the audio, at 36 + 32 = 68 bytes, which is the size
    // the message quotes. Opening such a file still succeeds; the rebuild is what gets refused.
    file.fields.video_size = -48;
    velmux_test::write_file(opened, velmux_test::build_dpg(file));
    ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, opened), 0);
    dialogs.file_dialogs.clear();
    // Opening may report something itself, so its messages are dropped before the single refusal
    // is counted.
    dialogs.messages.clear();
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(dialogs.file_dialogs.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, " I\\O Error ");
    EXPECT_EQ(dialogs.messages[0].prompt,
              "The file\r\n" + opened +
                  "\r\ncannot be rebuilt: The video stream at offset 68 with a size of -48 bytes does not lie within "
                  "the file of 68 bytes.\r\n\r\nNothing was written.");
}

TEST_F(rebuild_fixture, cancellingAnyQuestionRebuildsNothing)
{
    dialogs.file_answers = {""};
    EXPECT_EQ(run(), "");
    dialogs.file_answers = {dir.file("out.dpg")};
    // The first run stops at the file dialog; this one gets past it and stops at the version
    // question. Neither may leave a message.
    dialogs.choice_answers = {std::nullopt};
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(rebuild_fixture, asksBeforeReplacingAnExistingFile)
{
    const auto existing = dir.file("old.dpg");
    velmux_test::write_file(existing, velmux_test::pattern(10, 9));
    dialogs.file_answers = {existing};
    dialogs.message_answers = {flow::answer::no};
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(requests.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, " Replace ?");

    dialogs.file_answers = {existing};
    // Answers are used in the order of the questions: yes to replacing the file, then no to
    // opening the result. The yes must reach the rebuild as overwrite.
    dialogs.message_answers = {flow::answer::yes, flow::answer::no};
    run();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].overwrite);
}

TEST_F(rebuild_fixture, tellsWhatWasDoneAndOffersToOpenIt)
{
    // Each entry becomes its own "- " line in the closing message, in the order given here.
    outcome.done = {"FramesTotal 0 corrected to 120", "GOP list made: 10 entries"};
    dialogs.file_answers = {dir.file("out.dpg")};
    dialogs.message_answers = {flow::answer::yes};
    EXPECT_EQ(run(), dir.file("out.dpg"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "Written: " + dir.file("out.dpg") +
                                              "\r\n\r\n- FramesTotal 0 corrected to 120"
                                              "\r\n- GOP list made: 10 entries"
                                              "\r\n\r\nOpen the rebuilt file ?");
    EXPECT_EQ(dialogs.messages[0].shown, flow::buttons::yes_no);
    // The main window must be usable again once the flow ends, after a success as after a cancel.
    EXPECT_TRUE(dialogs.main_window_enabled);
}

TEST_F(rebuild_fixture, failureShowsTheRebuildsMessageAndCancelShowsNothing)
{
    outcome.error = outcomes::with_kept(outcomes::failure(outcomes::kind::no_pictures, dir.file("out.dpg")),
                                        outcomes::kept::nothing_written);
    dialogs.file_answers = {dir.file("out.dpg")};
    EXPECT_EQ(run(), "");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "The file\r\n" + dir.file("out.dpg") +
                                              "\r\nholds no picture in its video stream.\r\n\r\nNothing was written.");

    // Clears the error of the first run, so that the second outcome is a plain cancel.
    outcome = {};
    outcome.cancelled = true;
    dialogs.file_answers = {dir.file("out.dpg")};
    EXPECT_EQ(run(), "");
    // Still the one message from the failed run: the cancelled run added none.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.main_window_enabled);
}

} // namespace
