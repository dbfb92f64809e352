// The remux and the check as the window runs them on its opened file, with the scripted dialogs.

#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "shared_clips.h"

#include "flow/check_flow.h"
#include "flow/mod_dpg.h"
#include "flow/remux_flow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using velmux_test::bytes;

// The window with movie.dpg open, made from one of the shared clips.
struct opened_movie {
    // Declared before dpg, which is constructed with it: members are initialised in declaration
    // order. The tests queue answers here and read back what the flows showed.
    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    velmux_test::temp_dir dir;
    bytes content;

    explicit opened_movie(const std::string& clip, double header_fps = 0)
    {
        auto recipe = media_test::dpg_recipe(media_test::shared_clip(clip));
        if (header_fps > 0) {
            // The header holds the rate in 1/256 frames per second: 15 becomes 3840. Only the
            // header field changes, so the video stream keeps its own rate and the two can
            // disagree. The 16-bit field limits the rate to just under 128.
            recipe.fields.fps = static_cast<std::int16_t>(std::lround(header_fps * 256));
        }
        // Kept so that tests can compare the source file with it byte for byte after a command.
        content = velmux_test::build_dpg(recipe);
        velmux_test::write_file(source(), content);
        // EXPECT, as gtest's ASSERT macros return from the function and can't be used in a
        // constructor. A failed open is reported, and the test body still runs.
        EXPECT_TRUE(dpg.open_file(source(), "movie.dpg").file);
    }

    std::string source() const { return dir.file("movie.dpg"); }

    // Comparing the whole list checks the order of the boxes and also catches one too many.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& message : dialogs.messages) {
            out.push_back(message.title);
        }
        return out;
    }
};

// Titles are compared exactly, so the spaces at their ends count.
const std::string remux_title = " Remux";
const std::string error_title = " I\\O Error ";
const std::string overwrite_title = " Overwrite ?";

struct flow_case {
    std::string name;
    std::string clip;
    double header_fps = 0;         // 0: the clip's own
    std::string output;            // the name chosen in the save dialog; empty cancels it
    // Unset means no such file; set but empty means a file of zero bytes, which is replaced
    // without a question.
    std::optional<bytes> existing; // the output's bytes before the command
    // Left unset where no question is expected, and then no answer is queued.
    std::optional<flow::answer> overwrite;
    bool written = false;
    std::vector<std::string> titles;   // of the message boxes, in order
    std::vector<std::string> mentions; // texts the last message holds
};

class remux_flow_test : public testing::TestWithParam<flow_case> {};

// Each case queues its answers first, runs the remux once, then checks the dialogs, the message
// boxes, the source, the output and finally the folder's entries.
TEST_P(remux_flow_test, asksRefusesAndWritesAsTheExtractionsDo)
{
    const auto& param = GetParam();
    opened_movie movie(param.clip, param.header_fps);
    // An empty name must stay empty to cancel the dialog; joined to the folder it would become a
    // path.
    const auto output = param.output.empty() ? std::string() : movie.dir.file(param.output);
    if (param.existing) {
        velmux_test::write_file(output, *param.existing);
    }
    movie.dialogs.file_answers.push_back(output);
    if (param.overwrite) {
        movie.dialogs.message_answers.push_back(*param.overwrite);
    }

    flow::remux_opened_file(movie.dpg);

    // Exactly one file dialog: after a refusal or a "no" the flow ends and doesn't ask for another
    // name.
    ASSERT_EQ(movie.dialogs.file_dialogs.size(), 1U);
    const auto& asked = movie.dialogs.file_dialogs.front();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.settings.initial_file_name, "movie.mkv");
    EXPECT_EQ(asked.settings.filter, "Matroska (*.mkv);;MPEG program stream (*.mpg)");
    EXPECT_FALSE(movie.dialogs.main_window_enabled_during_dialog);
    EXPECT_TRUE(movie.dialogs.main_window_enabled);
    EXPECT_EQ(movie.titles(), param.titles);
    if (!param.mentions.empty()) {
        // Stops here when no box was shown, as back() on an empty vector is undefined.
        ASSERT_FALSE(movie.dialogs.messages.empty());
        const auto& last = movie.dialogs.messages.back();
        for (const auto& mention : param.mentions) {
            EXPECT_NE(last.prompt.find(mention), std::string::npos) << last.prompt << "\nlacks " << mention;
        }
        // Every message is shown with the window taking input again.
        EXPECT_TRUE(last.main_window_enabled);
    }

    // Holds for refused cases too, including the one that chooses the source as its output.
    EXPECT_EQ(velmux_test::read_file(movie.source()), movie.content);
    if (param.written) {
        const auto written = velmux_test::read_file(output);
        // The old content is 300 bytes at most, so a file left as it was can't pass this size.
        EXPECT_GT(written.size(), 1000U);
        if (param.existing) {
            EXPECT_NE(*param.existing, written);
        }
    } else if (param.existing) {
        EXPECT_EQ(velmux_test::read_file(output), *param.existing);
    }
    // Nothing else in the folder: no temporary file, no output of a refused remux.
    std::vector<std::string> expected{"movie.dpg"};
    // The source is already listed, so choosing it adds no second entry. Sorting puts the names in
    // the order the comparison expects, for instance movie.dpg before out.mkv.
    if ((param.written || param.existing) && param.output != "movie.dpg") {
        expected.push_back(param.output);
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(velmux_test::folder_entries(movie.dir.path()), expected);
}

const bytes old_bytes = velmux_test::pattern(300, 0x5A);

// Values follow flow_case's field order. In mpgHeader15OverA25Stream the header says 15 while the
// stream carries 25, so the .mpg is refused with one error box and the 300 old bytes stay; a
// question there would add an overwrite title and fail the case. The last argument makes the name
// field part of the test's name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    window, remux_flow_test,
    testing::Values(
        flow_case{"mkv", "fps15_mono", 0, "movie.mkv", {}, {}, true, {remux_title}, {"movie.mkv"}},
        flow_case{"mpgAtAnMpegRate", "fps25_stereo", 0, "out.mpg", {}, {}, true, {remux_title}, {"out.mpg"}},
        flow_case{"mpgAt15FpsWithANote",
                  "fps15_mono",
                  0,
                  "out.mpg",
                  {},
                  {},
                  true,
                  {remux_title},
                  {"out.mpg", "frame rate code 13 (15 FPS)", "may not know"}},
        // Refused before the overwrite question: an existing .mpg is never put at stake.
        flow_case{"mpgHeader15OverA25Stream",
                  "fps25_stereo",
                  15,
                  "out.mpg",
                  old_bytes,
                  {},
                  false,
                  {error_title},
                  {"at 15 FPS", "25 FPS (frame rate code 3)", "Matroska (.mkv)"}},
        flow_case{"overwriteNo", "fps15_mono", 0, "out.mkv", old_bytes, flow::answer::no, false, {overwrite_title}, {}},
        flow_case{"overwriteYes",
                  "fps15_mono",
                  0,
                  "out.mkv",
                  old_bytes,
                  flow::answer::yes,
                  true,
                  {overwrite_title, remux_title},
                  {"out.mkv"}},
        flow_case{"emptyFileAsksNothing", "fps15_mono", 0, "out.mkv", bytes{}, {}, true, {remux_title}, {"out.mkv"}},
        flow_case{"sourceIsNoOutput", "fps15_mono", 0, "movie.dpg", {}, {}, false, {error_title}, {"movie.dpg"}},
        flow_case{"unknownContainer", "fps15_mono", 0, "out.avi", {}, {}, false, {error_title}, {"out.avi", ".mkv"}},
        flow_case{"dialogCancelled", "fps15_mono", 0, "", {}, {}, false, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(remux_flow, cancelLeavesNothingAndSaysNothing)
{
    velmux_test::temp_dir dir;
    const auto source = dir.file("movie.dpg");
    velmux_test::write_file(source,
                            velmux_test::build_dpg(media_test::dpg_recipe(media_test::shared_clip("fps15_mono"))));
    velmux_test::scripted_dialogs dialogs;
    // Cancels from inside the running remux, not in the save dialog, so the output's clean-up is
    // what gets tested.
    dialogs.cancel_at_first_report = true;
    flow::mod_dpg dpg{dialogs};
    ASSERT_TRUE(dpg.open_file(source, "movie.dpg").file);
    dialogs.file_answers.push_back(dir.file("movie.mkv"));

    flow::remux_opened_file(dpg);

    // Shows that the work had begun and the cancel was reached; without it, an early return would
    // pass the checks below.
    EXPECT_GT(dialogs.progress_reports, 0);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"movie.dpg"});
}

TEST(remux_flow, aFileChangedSinceItWasOpenedIsRefusedBeforeAnyDialog)
{
    opened_movie movie("fps15_mono");
    auto changed = movie.content;
    // One byte more is enough to differ from the file as opened, though all the earlier bytes are
    // the same.
    changed.push_back(0);
    velmux_test::write_file(movie.source(), changed);

    flow::remux_opened_file(movie.dpg);

    EXPECT_TRUE(movie.dialogs.file_dialogs.empty());
    // No answers were queued, since the refusal has to come before the save dialog. ASSERT guards
    // the front() below.
    ASSERT_EQ(movie.titles(), std::vector<std::string>{error_title});
    EXPECT_EQ(movie.dialogs.messages.front().prompt,
              "The file\r\n" + movie.source() +
                  "\r\nhas changed on disk since it was opened.\r\n\r\nNothing was written.");

    // The check says the same as its one finding.
    const auto report = flow::check_opened_file(movie.dpg);
    ASSERT_EQ(report.findings.size(), 1U);
    EXPECT_EQ(report.findings.front().level, streams::severity::error);
    EXPECT_EQ(report.findings.front().code, "file-changed-on-disk");
}

TEST(check_flow, saveWritesTheReportAsTheCommandLineDoes)
{
    opened_movie movie("long_audio");
    const streams::checked_file report{movie.source(), flow::check_opened_file(movie.dpg).findings};
    ASSERT_FALSE(report.findings.empty());

    const auto saved = movie.dir.file("report.json");
    // An existing, non-empty file makes the second save ask before it overwrites.
    velmux_test::write_file(saved, velmux_test::pattern(20, 0x11));
    // One file answer for each of the two calls: the empty one cancels the first, the path serves
    // the second. The single "yes" is left for the second call's question.
    movie.dialogs.file_answers = {"", saved};
    movie.dialogs.message_answers = {flow::answer::yes};
    EXPECT_FALSE(flow::save_check_report(movie.dialogs, "movie.dpg", report)); // the dialog cancelled
    EXPECT_TRUE(flow::save_check_report(movie.dialogs, "movie.dpg", report));

    EXPECT_EQ(movie.dialogs.file_dialogs.back().settings.initial_file_name, "movie_Check.json");
    // One box over both calls: the cancelled save shows none, and the completed one adds no
    // closing message.
    EXPECT_EQ(movie.titles(), std::vector<std::string>{overwrite_title});
    const auto text = velmux_test::read_file(saved);
    const auto json = nlohmann::json::parse(text.begin(), text.end());
    // Both sides are parsed first, so differences in spacing or key order don't matter.
    EXPECT_EQ(json, nlohmann::json::parse(streams::check_to_json({report})));
    // Must stop on a wrong size: indexing a const JSON array is not bounds-checked.
    ASSERT_EQ(json.size(), 1U);
    EXPECT_EQ(json[0]["path"], movie.source());
    // The audio runs 2 s longer than the video: the drift is a finding with its numbers.
    bool drift = false;
    for (const auto& finding : json[0]["findings"]) {
        // One warning that carries drift_ms is enough; other findings may stand beside it.
        drift = drift || (finding["severity"] == "warning" && finding.contains("drift_ms"));
    }
    EXPECT_TRUE(drift) << std::string(text.begin(), text.end());
}

} // namespace

namespace {

// The report's Save refuses the opened DPG file as every command does: by its own name and through a
// link to it, before the overwrite question, and the DPG file keeps every byte.
class check_save_refusal : public testing::TestWithParam<bool> {};

TEST_P(check_save_refusal, theOpenedFileIsNeverReplacedByTheReport)
{
    const bool through_link = GetParam();
    opened_movie movie("fps15_mono");
    const streams::checked_file report{movie.source(), flow::check_opened_file(movie.dpg).findings};
    auto chosen = movie.source();
    if (through_link) {
        // The link has another name and the .json ending, so comparing path texts would not reveal
        // that it leads to the opened file.
        chosen = movie.dir.file("link.json");
        std::filesystem::create_symlink(movie.source(), chosen);
    }
    movie.dialogs.file_answers = {chosen};
    // A "yes" is ready in case the flow asks after all: the overwrite would then go ahead, and the
    // checks of the titles and the content would show it.
    movie.dialogs.message_answers = {flow::answer::yes};

    EXPECT_FALSE(flow::save_check_report(movie.dialogs, "movie.dpg", report));

    ASSERT_EQ(movie.titles(), std::vector<std::string>{error_title});
    // The message names the path as chosen, so for the link it shows link.json and not the file
    // behind it.
    EXPECT_EQ(movie.dialogs.messages.front().prompt,
              "The file\r\n" + chosen + "\r\nis the source, which is never overwritten.\r\n\r\nNothing was written.");
    // Read through the source's own path, which also reveals a write that went through the link.
    EXPECT_EQ(velmux_test::read_file(movie.source()), movie.content);
}

// Bool() runs the test with false and true, named "name" and "link".
INSTANTIATE_TEST_SUITE_P(paths, check_save_refusal, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "link" : "name"; });

} // namespace
