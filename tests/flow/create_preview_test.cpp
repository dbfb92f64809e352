#include "create_test_support.h"
#include "dpg_fixture.h"

#include "flow/create_preview.h"
#include "flow/create_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The create window's Preview without the window: which part of the source it converts and with
// which settings, and that its file lives exactly as long as someone plays it.
namespace {

// The system's temporary folder, where the preview's file goes: the variable each system reads it
// from (an empty value: the system's own again).
void set_temporary_folder(const std::string& folder)
{
#ifdef _WIN32
    _putenv_s("TMP", folder.c_str());
#else
    if (folder.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", folder.c_str(), 1);
    }
#endif
}

std::string temporary_folder_variable()
{
    const char* value = std::getenv(
#ifdef _WIN32
        "TMP"
#else
        "TMPDIR"
#endif
    );
    return value != nullptr ? value : "";
}

using flow_test::inbox;
using flow_test::scripted_engine;

TEST(create_preview, tenSecondsAroundThePictureWithinThePartConverted)
{
    struct row {
        const char* name;
        double at, first, last;
        double start, end;
    };
    for (const auto& r : {
             row{"in the middle", 30, 0, 60, 25, 35},
             row{"near the start", 2, 0, 60, 0, 10},
             row{"near the end", 58, 0, 60, 50, 60},
             row{"a source shorter than ten seconds", 3, 0, 6, 0, 6},
             row{"inside a trim", 21, 20, 40, 20, 30},
             row{"the end unknown", 30, 0, 0, 25, 35},
         }) {
        SCOPED_TRACE(r.name);
        const auto range = flow::preview_range(r.at, r.first, r.last);
        EXPECT_DOUBLE_EQ(range.start, r.start);
        EXPECT_DOUBLE_EQ(range.end, r.end);
    }
}

struct model_fixture : ::testing::Test {
    velmux_test::temp_dir dir;
    flow::create_model model;

    void add(const std::string& name, double seconds) { flow_test::add_probed(model, dir.file(name), seconds); }
    template <typename Change> void change_settings(Change change) { flow_test::change_settings(model, change); }
};

// The preview takes the row's own settings; only the part, the output and the way to a bitrate differ.
TEST_F(model_fixture, aPreviewHasTheSettingsOfTheWholeFile)
{
    add("film.mkv", 120);
    change_settings([](auto& s) {
        s.player = dpg::player_id::moonshell1;
        s.version = 2;
        s.mono = true;
        s.gop = 6;
        s.loudness_lufs.reset();
        s.video_kbps = 128;
    });
    model.set_trim(0, 40, 100);
    model.set_thumbnail_seconds(0, 70);
    const auto request = flow::preview_settings(model, 0, dir.file("preview.dpg"));
    ASSERT_TRUE(request.settings) << request.problem;
    auto expected = model.settings_for(0, false);
    expected.output = dir.file("preview.dpg");
    expected.start_seconds = 65;
    expected.end_seconds = 75;
    EXPECT_TRUE(*request.settings == expected);
    EXPECT_EQ(request.settings->video_kbps, 128);
    EXPECT_FALSE(request.settings->loudness_lufs);
}

// A size gives the video bitrate the whole file gets: 10 seconds in 20 MB would be another picture.
TEST_F(model_fixture, aSizeBecomesTheBitrateTheWholeFileGets)
{
    add("a.mkv", 600);
    add("b.mkv", 300);
    struct row {
        const char* name;
        flow::size_rule rule;
        std::int64_t bytes;
        std::vector<dpg::planned_output> outputs; // what the size is shared among
    };
    const dpg::planned_output a{600, 24, 4, 128, 12};
    const dpg::planned_output b{300, 24, 4, 128, 12};
    for (const auto& r : {row{"each file", flow::size_rule::each_file, 20'000'000, {a}},
                          row{"all files", flow::size_rule::all_files, 30'000'000, {a, b}}}) {
        SCOPED_TRACE(r.name);
        change_settings([&](auto& s) {
            s.size_by = r.rule;
            s.size_bytes = r.bytes;
        });
        const auto plan = dpg::plan_size(r.outputs, r.bytes, dpg::player(dpg::player_id::moonshell2));
        ASSERT_TRUE(plan.fits);
        ASSERT_FALSE(plan.at_player_limit);
        const auto request = flow::preview_settings(model, 0, dir.file("preview.dpg"));
        ASSERT_TRUE(request.settings) << request.problem;
        EXPECT_EQ(request.settings->video_kbps, plan.video_bit_rate / 1000);
        EXPECT_FALSE(request.settings->target_bytes);
        // The whole file's own conversion is given its share.
        EXPECT_EQ(model.settings_for(0, false).target_bytes, plan.shares.size() == 1 ? r.bytes : plan.shares[0]);
        EXPECT_FALSE(model.settings_for(0, false).video_kbps);
    }

    change_settings([](auto& s) { s.size_bytes = 2'000'000; });
    const auto request = flow::preview_settings(model, 0, dir.file("preview.dpg"));
    EXPECT_FALSE(request.settings);
    // Fifteen minutes asked of 2 MB: the minutes that fit are the size plan's.
    const std::string told = "The files do not fit together in 2 MB: 2000000 bytes hold about ";
    const std::string asked = " minutes at the lowest video bitrate that still shows a picture (96 kbit/s), not "
                              "15.0. Choose a larger size, shorter parts or fewer files.";
    EXPECT_EQ(request.problem.substr(0, told.size()), told);
    ASSERT_GE(request.problem.size(), asked.size());
    EXPECT_EQ(request.problem.substr(request.problem.size() - asked.size()), asked);
}

struct preview_fixture : model_fixture {
    scripted_engine engine;
    inbox delivered;
    std::vector<flow::convert_outcome> outcomes;
    std::shared_ptr<flow::preview_file> played;
    std::string old_temporary = temporary_folder_variable();
    velmux_test::temp_dir temporary;
    flow::job_table table;
    std::unique_ptr<flow_test::thread_jobs> jobs = std::make_unique<flow_test::thread_jobs>(table, delivered);
    std::unique_ptr<flow::create_preview> preview;

    void SetUp() override
    {
        // Here a folder of the test's own.
        set_temporary_folder(temporary.path().string());
        engine.writes = true;
        preview = std::make_unique<flow::create_preview>(engine,
                                                         [this](flow::job job) { return jobs->start(std::move(job)); });
        preview->ended = [this](const flow::convert_outcome& outcome, std::shared_ptr<flow::preview_file> file) {
            outcomes.push_back(outcome);
            played = std::move(file);
        };
        add("film.mkv", 60);
    }
    void TearDown() override
    {
        jobs.reset();
        preview.reset();
        set_temporary_folder(old_temporary);
    }
    bool start()
    {
        auto file = std::make_shared<flow::preview_file>();
        auto settings = *flow::preview_settings(model, 0, file->path()).settings;
        return preview->start(std::move(settings), std::move(file));
    }
    std::vector<std::string> left() const { return velmux_test::folder_entries(temporary.path()); }
};

TEST_F(preview_fixture, itsFileStaysWhilePlayedAndGoesAfterwards)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(preview->running());
    EXPECT_FALSE(start()); // one at a time
    delivered.run_until([this] { return !outcomes.empty(); });
    EXPECT_FALSE(preview->running());
    ASSERT_TRUE(outcomes[0].ok());
    ASSERT_TRUE(played);
    const auto name = std::filesystem::path(played->path()).filename().string();
    EXPECT_EQ(name.rfind("velmux-preview-", 0), 0u) << name;
    EXPECT_EQ(left(), std::vector<std::string>{name});
    ASSERT_EQ(engine.settings().size(), 1u);
    EXPECT_EQ(engine.settings()[0].output, played->path());
    EXPECT_EQ(engine.settings()[0].start_seconds, 1.0); // around the picture a tenth in
    EXPECT_EQ(engine.settings()[0].end_seconds, 11.0);
    EXPECT_FALSE(engine.settings()[0].overwrite);
    played.reset();
    EXPECT_TRUE(left().empty());
}

TEST_F(preview_fixture, aCancelOrAFailureLeavesNothing)
{
    engine.held = {"film.mkv"};
    ASSERT_TRUE(start());
    engine.wait_halfway("film.mkv");
    EXPECT_DOUBLE_EQ(preview->progress(), 0.5);
    preview->cancel();
    engine.release("film.mkv");
    delivered.run_until([this] { return !outcomes.empty(); });
    EXPECT_TRUE(outcomes[0].cancelled);
    EXPECT_FALSE(played);
    EXPECT_TRUE(left().empty());

    engine.held.clear();
    engine.errors["film.mkv"] = "the video cannot be decoded; nothing was written";
    ASSERT_TRUE(start());
    delivered.run_until([this] { return outcomes.size() == 2; });
    EXPECT_EQ(outcomes[1].error, "the video cannot be decoded; nothing was written");
    EXPECT_FALSE(played);
    EXPECT_TRUE(left().empty());
}

// The window going mid-way, and its jobs with it: the preview stops (or ends first) and, with the
// calls it had yet to deliver, its file goes.
TEST_F(preview_fixture, endingWhileItConvertsLeavesNothing)
{
    engine.held = {"film.mkv"};
    ASSERT_TRUE(start());
    engine.wait_halfway("film.mkv");
    engine.release("film.mkv");
    preview.reset();
    jobs.reset();
    delivered.drop();
    EXPECT_EQ(engine.settings().size(), 1u);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(left().empty());
}

} // namespace
