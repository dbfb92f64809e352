// One fault, one wording, whichever window command meets it: every path of the main window that writes a
// file tells an output that is a pipe, an output in a folder that does not exist and a full disk in the
// same message box, and every path that reads the opened file's streams tells a stream outside the file
// and a file changed since it was opened alike. Each box names its file and says that nothing was
// written; nothing is left in the folder.
#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "shared_clips.h"
#include "tmpfs_mount.h"

#include "flow/media_rebuild.h"
#include "flow/mod_dpg.h"
#include "flow/rebuild_flow.h"
#include "flow/remux_flow.h"
#include "flow/thumbnail_flow.h"
#include "open_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace velmux_test;

const std::string io_error_box_title = " I\\O Error ";
const std::string box_nothing_written = "\r\n\r\nNothing was written.";

// The window with movie.dpg open, made from a shared clip whose header `change` may alter.
struct window_movie {
    scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    temp_dir dir;
    bytes content;

    explicit window_movie(const std::function<void(dpg_fields&)>& change = {})
    {
        auto recipe = media_test::dpg_recipe(media_test::shared_clip("fps15_mono"));
        if (change) {
            change(recipe.fields);
        }
        content = build_dpg(recipe);
        write_file(source(), content);
        EXPECT_EQ(open_as_main_window_does(dpg, dialogs, source()), 0);
        dialogs.messages.clear();
        dialogs.file_dialogs.clear();
    }

    std::string source() const { return dir.file("movie.dpg"); }
};

// A command of the main window, with the name of the file it writes.
struct window_path {
    std::string name;
    std::string output;     // the name the save dialog is answered with
    std::string refused_as; // what a refusal of the opened file says it was to be: "extracted", "remuxed"
    std::function<void(window_movie&)> run;
};

void PrintTo(const window_path& p, std::ostream* os)
{
    *os << p.name;
}

// Every command that writes a file.
std::vector<window_path> window_paths()
{
    return {
        {"audioExtraction", "out.mp2", "extracted", [](window_movie& m) { m.dpg.DPG_Extract_AudioStream(m.source()); }},
        {"videoExtraction", "out.m1v", "extracted", [](window_movie& m) { extract_video_stream(m.dpg, m.source()); }},
        {"remux", "out.mkv", "remuxed", [](window_movie& m) { flow::remux_opened_file(m.dpg); }},
        {"rebuild", "out.dpg", "rebuilt",
         [](window_movie& m) { flow::rebuild_opened_file(m.dpg, flow::media_rebuild(), {}); }},
        {"thumbnailPicture", "out.png", "",
         [](window_movie& m) {
             const bytes png{0x89, 'P', 'N', 'G'};
             flow::save_thumbnail_picture(m.dialogs, "movie", m.source(), png);
         }},
    };
}

// The commands that read the opened file: all but the thumbnail's picture, which the window holds
// already; of them, those that read its video stream.
std::vector<window_path> reading_paths(bool video)
{
    std::vector<window_path> some;
    for (auto& path : window_paths()) {
        if (path.name != "thumbnailPicture" && (!video || path.name != "audioExtraction")) {
            some.push_back(std::move(path));
        }
    }
    return some;
}

// The one message box of the command, and that it names `path`.
void expect_one_error_box(const window_movie& m, const std::string& text)
{
    ASSERT_EQ(m.dialogs.messages.size(), 1U);
    EXPECT_EQ(m.dialogs.messages[0].title, io_error_box_title);
    EXPECT_EQ(m.dialogs.messages[0].prompt, text);
    EXPECT_TRUE(m.dialogs.main_window_enabled);
}

class window_outcomes : public testing::TestWithParam<window_path> {};
class window_reading_outcomes : public testing::TestWithParam<window_path> {};
class window_video_outcomes : public testing::TestWithParam<window_path> {};

TEST_P(window_outcomes, aPipeAsTheOutputIsNeverReplaced)
{
    const auto& path = GetParam();
    window_movie m;
    const auto pipe = m.dir.file(path.output);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto before = folder_entries(m.dir.path());
    // The save dialog asked about the file there: the user agreed to replace it.
    m.dialogs.file_answers.push_back(pipe);
    m.dialogs.message_answers.push_back(flow::answer::yes);
    path.run(m);
    expect_one_error_box(m, "The file\r\n" + pipe + "\r\nis not a regular file, so it cannot be replaced." +
                                box_nothing_written);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(folder_entries(m.dir.path()), before);
}

TEST_P(window_outcomes, anOutputInAMissingFolderIsTold)
{
    const auto& path = GetParam();
    window_movie m;
    const auto output = m.dir.file("missing/" + path.output);
    m.dialogs.file_answers.push_back(output);
    path.run(m);
    expect_one_error_box(m, "The file\r\n" + output + "\r\ncould not be written: its folder does not exist." +
                                box_nothing_written);
    EXPECT_EQ(folder_entries(m.dir.path()), std::vector<std::string>{"movie.dpg"});
}

TEST_P(window_outcomes, aFullDiskIsToldAndLeavesNothing)
{
    const auto& path = GetParam();
    window_movie m;
    tmpfs_mount disk(m.dir.path() / "disk", "size=64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.refusal();
    }
    ASSERT_EQ(fill_up(disk.file("filler")), ENOSPC);
    const auto output = disk.file(path.output);
    m.dialogs.file_answers.push_back(output);
    path.run(m);
    expect_one_error_box(m, "The file\r\n" + output + "\r\ncould not be written:\r\nNo space left on device." +
                                box_nothing_written);
    EXPECT_EQ(folder_entries(disk.path()), std::vector<std::string>{"filler"});
}

// A video stream whose header gives it a negative size: refused before anything is asked, in the
// shared rule's sentence.
TEST_P(window_video_outcomes, aStreamOutsideTheFileIsToldInTheRulesSentence)
{
    const auto& path = GetParam();
    std::int32_t offset = 0;
    window_movie m([&](dpg_fields& fields) {
        offset = fields.video_offset;
        fields.video_size = -300;
    });
    m.dialogs.file_answers.push_back(m.dir.file(path.output));
    path.run(m);
    expect_one_error_box(m, "The file\r\n" + m.source() + "\r\ncannot be " + path.refused_as +
                                ": The video stream at offset " + std::to_string(offset) +
                                " with a size of -300 bytes does not lie within the file of " +
                                std::to_string(m.content.size()) + " bytes." + box_nothing_written);
    EXPECT_TRUE(m.dialogs.file_dialogs.empty());
    EXPECT_EQ(folder_entries(m.dir.path()), std::vector<std::string>{"movie.dpg"});
}

TEST_P(window_reading_outcomes, aFileChangedSinceItWasOpenedIsRefused)
{
    const auto& path = GetParam();
    window_movie m;
    auto changed = m.content;
    changed.push_back(0);
    write_file(m.source(), changed);
    m.dialogs.file_answers.push_back(m.dir.file(path.output));
    path.run(m);
    expect_one_error_box(m, "The file\r\n" + m.source() + "\r\nhas changed on disk since it was opened." +
                                box_nothing_written);
    EXPECT_EQ(read_file(m.source()), changed);
    EXPECT_EQ(folder_entries(m.dir.path()), std::vector<std::string>{"movie.dpg"});
}

INSTANTIATE_TEST_SUITE_P(window, window_outcomes, testing::ValuesIn(window_paths()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(window, window_reading_outcomes, testing::ValuesIn(reading_paths(false)),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(window, window_video_outcomes, testing::ValuesIn(reading_paths(true)),
                         [](const auto& info) { return info.param.name; });

} // namespace
