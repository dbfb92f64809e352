/*
 * Tests flow::create_queue with scripted dialogs and a scripted engine in place of a window and a
 * converter. A test lists sources in the model and calls start(), which may ask or tell something
 * through the dialogs before it hands conversions to thread_jobs. What those threads report comes
 * back through the `delivered` inbox, so the queue moves on while a test runs that inbox. Results
 * are then read from the model's rows, the engine's record of what it was given and the queue's
 * events. Tests that look at a row in mid-conversion hold it in the engine, wait until it is
 * halfway and release it.
 */
#include "create_test_support.h"
#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "flow/create_queue.h"
#include "flow/create_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The create window's run queue without the window: the order of the rows, progress per row, Cancel,
// failures, the settings each row gets.
namespace {

using flow_test::inbox;
using flow_test::scripted_engine;

// gtest makes a new fixture for each test, but tests that loop over a table share one among their
// cases. Those have to reset the model, events, messages or holds themselves.
struct queue_fixture : ::testing::Test {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    scripted_engine engine;
    flow::create_model model;
    inbox delivered;
    std::vector<std::string> events;
    // The lambda names `jobs`, which is declared further down and not yet constructed here. That
    // works because it captures only `this` and is not to be called before a test calls start().
    flow::create_queue queue{model, engine, [this](flow::job job) { return jobs.start(std::move(job)); }};
    // Last: its threads end before what they use.
    flow_test::thread_jobs jobs{dialogs.jobs(), delivered};

    // The callbacks only note their names, so a test can compare the whole order of a run as one
    // list.
    void SetUp() override
    {
        queue.run_started = [this] { events.push_back("run started"); };
        queue.row_started = [this] { events.push_back("row started"); };
        queue.run_ended = [this] { events.push_back("run ended"); };
    }

    // Sources a.mkv, b.mkv, ... listed and probed as usable, of `seconds` each (0: unknown).
    void add(const std::vector<std::string>& names, double seconds = 0)
    {
        for (const auto& name : names) {
            flow_test::add_probed(model, dir.file(name), seconds);
        }
    }
    template <typename Change> void change_settings(Change change) { flow_test::change_settings(model, change); }
    // Needs a successful start() before it and no row still held in the engine: the queue counts
    // as running until its last conversion has ended and that end has been delivered.
    void run_to_end()
    {
        delivered.run_until([this] { return !queue.running(); });
    }
    flow::row_state state(std::size_t row) const { return model.row(row).state; }
};

TEST_F(queue_fixture, rowsConvertOneAfterAnotherInTheirOrder)
{
    // Deliberately not in alphabetical order, so a queue that sorted its rows would fail.
    add({"c.mkv", "a.mkv", "b.mkv"});
    ASSERT_TRUE(queue.start(dialogs));
    EXPECT_TRUE(queue.running());
    run_to_end();

    EXPECT_EQ(engine.started(), (std::vector<std::string>{"c.mkv", "a.mkv", "b.mkv"}));
    // The order of starts alone would not show that two conversions overlapped; the highest number
    // running at once does.
    EXPECT_EQ(engine.max_running(), 1);
    const auto settings = engine.settings();
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[1].input, dir.file("a.mkv"));
    EXPECT_EQ(settings[1].output, dir.file("a.dpg"));
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(state(row), flow::row_state::done) << row;
        EXPECT_EQ(model.row(row).progress, 1.0) << row;
    }
    EXPECT_EQ(model.row(2).written, dir.file("b.dpg"));
    EXPECT_EQ(events,
              (std::vector<std::string>{"run started", "row started", "row started", "row started", "run ended"}));
    EXPECT_FALSE(queue.cancelled());
    EXPECT_TRUE(dialogs.messages.empty());
}

// Holds both rows in turn to read the progress at known points. The overall figure is the mean of
// the rows here, as no duration is known: (0.5 + 0) / 2 = 0.25 while a runs, then (1 + 0.5) / 2 =
// 0.75 while b does.
TEST_F(queue_fixture, progressIsThatOfTheRunningRowAlone)
{
    add({"a.mkv", "b.mkv"});
    engine.held = {"a.mkv", "b.mkv"};
    ASSERT_TRUE(queue.start(dialogs));

    engine.wait_halfway("a.mkv");
    // Polling copies the engine's progress into the model and names the row it belongs to, so it
    // has to come before the model's figures are read.
    EXPECT_EQ(queue.poll_progress(), std::optional<std::size_t>(0));
    EXPECT_EQ(model.row(0).progress, 0.5);
    EXPECT_EQ(model.row(1).progress, 0.0);
    EXPECT_EQ(state(1), flow::row_state::waiting);
    EXPECT_EQ(model.overall_progress(), 0.25);

    engine.release("a.mkv");
    // The end of a has to be delivered before b can start. Waiting for b to be halfway without
    // running the inbox first would wait for a conversion nobody has started.
    delivered.run_until([this] { return state(1) == flow::row_state::converting; });
    engine.wait_halfway("b.mkv");
    EXPECT_EQ(queue.poll_progress(), std::optional<std::size_t>(1));
    EXPECT_EQ(model.row(0).progress, 1.0);
    EXPECT_EQ(model.row(1).progress, 0.5);
    EXPECT_EQ(model.overall_progress(), 0.75);

    engine.release("b.mkv");
    run_to_end();
    // With no row running there is nothing to poll, and the result is empty rather than the last
    // row.
    EXPECT_EQ(queue.poll_progress(), std::nullopt);
}

// A film of 80 seconds half done and a clip of 20 waiting are 40 % of the work, not 25 %; a row whose
// duration is unknown weighs as the others do on average.
TEST_F(queue_fixture, overallProgressWeighsEachRowByItsDuration)
{
    // The unknown row weighs (80 + 20) / 2 = 50, which makes 150 in all. Half the film is 40 of
    // them; the whole film and half the clip are 80 + 10 = 90.
    add({"film.mkv"}, 80);
    add({"clip.mkv"}, 20);
    add({"unknown.mkv"}, 0);
    engine.held = {"film.mkv", "clip.mkv"};
    ASSERT_TRUE(queue.start(dialogs));

    engine.wait_halfway("film.mkv");
    // The row returned does not matter here; the call is made to bring the model's progress up to
    // date.
    queue.poll_progress();
    EXPECT_DOUBLE_EQ(model.overall_progress(), 40.0 / 150);
    engine.release("film.mkv");
    delivered.run_until([this] { return state(1) == flow::row_state::converting; });
    engine.wait_halfway("clip.mkv");
    queue.poll_progress();
    EXPECT_DOUBLE_EQ(model.overall_progress(), 90.0 / 150);
    engine.release("clip.mkv");
    run_to_end();
    EXPECT_DOUBLE_EQ(model.overall_progress(), 1.0);
}

// Converted once, a row converts again when where its DPG goes or how it is made changes, and is
// done again when the settings come back to those it was converted with.
TEST_F(queue_fixture, aConvertedRowConvertsAgainAfterTheFolderOrASettingChanges)
{
    const velmux_test::temp_dir other;
    add({"a.mkv"});
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();
    // A DPG now lies where the row's conversion went, yet the next start() tells that nothing is
    // left to convert instead of asking whether to replace it.
    velmux_test::write_file(dir.file("a.dpg"), {'D', 'P', 'G'});
    EXPECT_FALSE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt, "Every source has been converted with these settings. Change a setting or "
                                          "the output folder to convert again.");

    change_settings([&](auto& s) { s.output_folder = other.path().string(); });
    EXPECT_EQ(state(0), flow::row_state::waiting);
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();
    EXPECT_EQ(dialogs.messages.size(), 1u); // the new folder had no a.dpg: nothing to ask
    EXPECT_EQ(engine.settings().back().output, other.file("a.dpg"));
    EXPECT_EQ(model.row(0).written, other.file("a.dpg"));

    // The row remembers its last conversion, which went to the other folder.
    change_settings([&](auto& s) { s.output_folder.clear(); });
    // An a.dpg from the first conversion lies beside the source, but the row waits all the same,
    // because only the latest conversion counts.
    EXPECT_EQ(state(0), flow::row_state::waiting);
    change_settings([&](auto& s) { s.output_folder = other.path().string(); });
    EXPECT_EQ(state(0), flow::row_state::done);

    change_settings([](auto& s) { s.quality = flow::create_quality::best; });
    EXPECT_EQ(state(0), flow::row_state::waiting);
    // This time the output exists and the row is waiting, so start() has to ask. The scripted yes
    // is what reaches the engine as `overwrite`.
    velmux_test::write_file(other.file("a.dpg"), {'D', 'P', 'G'});
    dialogs.message_answers = {flow::answer::yes};
    ASSERT_TRUE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].title, " Replace ?");
    run_to_end();
    // One conversion beside the source, one into the other folder and one at the best quality; the
    // start() that was refused added none.
    ASSERT_EQ(engine.started().size(), 3u);
    EXPECT_TRUE(engine.settings().back().overwrite);
    EXPECT_TRUE(engine.settings().back().quality == flow::create_quality::best);
    EXPECT_EQ(state(0), flow::row_state::done);
}

// "2 of 3 converted" is about the rows still listed: a row removed leaves it, a row whose settings
// changed is listed and not converted.
TEST_F(queue_fixture, theSummaryFollowsTheList)
{
    add({"a.mkv", "b.mkv", "c.mkv"});
    engine.errors["c.mkv"] = "no video stream; nothing was written";
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();
    // Asks the model afresh at each call, so the same lambda shows the summary after every change
    // below.
    const auto text = [this] {
        const auto now = model.summary();
        return flow::text::run_summary(now.listed, now.done, now.failed, now.cancelled, now.skipped);
    };
    EXPECT_EQ(text(), "2 of 3 converted, 1 failed");
    // Removes the failed row, and the failure leaves the text with it. Later rows move up on a
    // removal, which is why remove(0) first takes a.mkv and further down b.mkv.
    model.remove(2);
    EXPECT_EQ(text(), "2 of 2 converted");
    model.remove(0);
    EXPECT_EQ(text(), "1 of 1 converted");
    change_settings([](auto& s) { s.mono = true; });
    EXPECT_EQ(text(), "0 of 1 converted");
    model.remove(0);
    EXPECT_EQ(model.summary().listed, 0u);
}

// The player comes first: choosing one gives its version and video bitrate, and whatever else it
// cannot play is brought within its limits (Moonshell 1 reads version 2 at most 192 kbit/s, other
// players version 0, every player at most 24 pictures a second).
TEST(create_settings, aPlayerGivesItsDefaultsAndKeepsTheRestWithinItsLimits)
{
    struct row {
        const char* name;
        dpg::player_id player;
        int version;
        double fps; // 0: the converter's rule
        int kbps;
        int version_now;
        double fps_now;
        int kbps_now;
    };
    // The bitrate is replaced by the new player's default even where the old one would do: going
    // back to Moonshell 2 turns 160 into 256. The frame rate is only capped: 15 and 20 stay, 30
    // becomes 24, and an unset one stays unset.
    const row rows[] = {
        {"Moonshell 1 from the defaults", dpg::player_id::moonshell1, 4, 0, 256, 2, 0, 160},
        {"Other players", dpg::player_id::other, 4, 20, 256, 0, 20, 160},
        {"Moonshell 2 again", dpg::player_id::moonshell2, 2, 15, 160, 4, 15, 256},
        {"30 pictures a second are more than any plays", dpg::player_id::moonshell2, 4, 30, 256, 4, 24, 256},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        flow::batch_settings before;
        before.version = r.version;
        // The table's 0 becomes an empty optional here, and value_or(0) below turns it back for
        // the comparison.
        before.fps = r.fps > 0 ? std::optional<double>(r.fps) : std::nullopt;
        before.video_kbps = r.kbps;
        before.mono = true;
        before.gop = 30;
        const auto after = flow::for_player(before, r.player);
        EXPECT_EQ(after.player, r.player);
        EXPECT_EQ(after.version, r.version_now);
        EXPECT_EQ(after.fps.value_or(0), r.fps_now);
        EXPECT_EQ(after.video_kbps, r.kbps_now);
        EXPECT_TRUE(after.mono);
        EXPECT_EQ(after.gop, 30);
    }

    // What the user sets afterwards stays within the chosen player's limits: an average of 160 kbit/s
    // keeps every second of Moonshell 1's video under 192, and below 96 the picture is blocks.
    flow::create_model model;
    auto settings = flow::for_player({}, dpg::player_id::moonshell1);
    settings.video_kbps = 400;
    settings.version = 4;
    // The model corrects its own copy and leaves the local `settings` as it was, so the results
    // have to be read back from the model.
    model.set_settings(settings);
    EXPECT_EQ(model.settings().video_kbps, 160);
    EXPECT_EQ(model.settings().version, 2);
    settings.video_kbps = 8;
    model.set_settings(settings);
    EXPECT_EQ(model.settings().video_kbps, 96);
}

// A trim is the row's own; one size for all files is shared by the parts converted, and a size too
// small for them is told before anything starts.
TEST_F(queue_fixture, trimsAndASizeForAllFilesReachTheConverter)
{
    add({"a.mkv"}, 600);
    add({"b.mkv"}, 300);
    // Leaves 300 of a's 600 seconds, as long as the whole of b. That is why the plan below is made
    // from two equal parts of 300 seconds.
    model.set_trim(0, 100, 400);
    change_settings([](auto& s) {
        s.size_by = flow::size_rule::all_files;
        s.size_bytes = 1'000'000;
    });
    // 1,000,000 bytes over 600 seconds are about 13 kbit/s, far below the lowest video bitrate of
    // 96. The 30,000,000 bytes set later give about 400 kbit/s for everything together.
    EXPECT_FALSE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].prompt.rfind("The files do not fit together in 1 MB: 1000000 bytes hold about ", 0),
              0u)
        << dialogs.messages[0].prompt;
    // The refusal comes before any row is touched: the engine was given nothing and the row still
    // waits, so a larger size is enough to start.
    EXPECT_TRUE(engine.started().empty());
    EXPECT_EQ(state(0), flow::row_state::waiting);

    change_settings([](auto& s) { s.size_bytes = 30'000'000; });
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();
    const dpg::planned_output part{300, 24, 4, 128, 12};
    const std::vector<dpg::planned_output> parts{part, part};
    const auto plan = dpg::plan_size(parts, 30'000'000, dpg::player(dpg::player_id::moonshell2));
    const auto settings = engine.settings();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].start_seconds, 100.0);
    EXPECT_EQ(settings[0].end_seconds, 400.0);
    // A row without a trim passes no times at all, rather than 0 and its duration.
    EXPECT_FALSE(settings[1].start_seconds);
    EXPECT_FALSE(settings[1].end_seconds);
    EXPECT_EQ(settings[0].target_bytes, plan.shares[0]);
    EXPECT_EQ(settings[1].target_bytes, plan.shares[1]);
    // Rounding the shares must not take the two files together past the size asked for.
    EXPECT_LE(*settings[0].target_bytes + *settings[1].target_bytes, 30'000'000);
}

TEST_F(queue_fixture, aTrimStaysInsideTheSourceAndTakesTheThumbnailWithIt)
{
    struct row {
        const char* name;
        std::optional<double> start, end;
        std::optional<double> start_now, end_now;
        double thumbnail; // the picture was 6 seconds in, a tenth of the source
        double length;
    };
    // The source is 60 seconds long. A limit that makes no sense is dropped, not moved: a start at
    // 70 or an end at 90 becomes unset, and of 30 to 10 only the start stays, leaving 60 - 30 = 30
    // seconds. The thumbnail at 6 moves to the nearest point of the part: to 20 for 20 to 40, and
    // to 4 when the part ends there.
    for (const auto& r : {
             row{"both inside", 20, 40, 20, 40, 20, 20},
             row{"a start past the end of the source", 70, std::nullopt, std::nullopt, std::nullopt, 6, 60},
             row{"an end before the start", 30, 10, 30, std::nullopt, 30, 30},
             row{"an end past the source", std::nullopt, 90, std::nullopt, std::nullopt, 6, 60},
             row{"to a point only", std::nullopt, 4, std::nullopt, 4, 4, 4},
         }) {
        SCOPED_TRACE(r.name);
        // Assigned into the fixture's own model, since that is the object the queue was
        // constructed with.
        model = flow::create_model{};
        add({"a.mkv"}, 60);
        model.set_trim(0, r.start, r.end);
        EXPECT_EQ(model.row(0).start_seconds, r.start_now);
        EXPECT_EQ(model.row(0).end_seconds, r.end_now);
        EXPECT_EQ(model.row(0).thumbnail_seconds, r.thumbnail);
        EXPECT_EQ(model.length_of(0), r.length);
    }
}

TEST_F(queue_fixture, aFailureKeepsItsWholeReasonAndTheNextRowStarts)
{
    const std::string reason = "the video cannot be decoded: Invalid data found when processing input (at 0:12); "
                               "nothing was written";
    add({"a.mkv", "b.mkv", "c.mkv"});
    // Errors are keyed by file name. Two rows in succession fail, so the run has to get past a
    // failure more than once before c converts.
    engine.errors["a.mkv"] = reason;
    engine.errors["b.mkv"] = "no video stream; nothing was written";
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();

    EXPECT_EQ(engine.started(), (std::vector<std::string>{"a.mkv", "b.mkv", "c.mkv"}));
    EXPECT_EQ(state(0), flow::row_state::failed);
    EXPECT_EQ(model.row(0).message, reason);
    EXPECT_EQ(flow::status_text(model.row(0), false), "Failed: " + reason);
    EXPECT_EQ(model.row(1).message, "no video stream; nothing was written");
    EXPECT_EQ(state(2), flow::row_state::done);
    // A failed row names no output, so nothing can take it for a DPG that was made.
    EXPECT_TRUE(model.row(0).written.empty());
    const auto ended = model.summary();
    EXPECT_EQ(ended.done, 1u);
    EXPECT_EQ(ended.failed, 2u);
}

// Cancel while b runs, a done before it and c waiting: a stays done, c never starts. Whether b is
// cancelled depends on whether its converter hears the Cancel before it ends.
TEST_F(queue_fixture, cancelStopsTheRunningRowAndStartsNoOther)
{
    struct row {
        const char* name;
        bool ignores_cancel;
        flow::row_state running_row;
        std::vector<std::string> notes;
    };
    // Both cases press Cancel at the same point and differ only in whether the engine heeds it. A
    // conversion that finishes anyway counts as done, with a note to explain why Cancel seems to
    // have had no effect.
    for (const auto& [name, ignores, running_row, notes] :
         {row{"the converter hears it", false, flow::row_state::cancelled, {}},
          row{"the converter ends first", true, flow::row_state::done, {"Finished before Cancel took effect."}}}) {
        SCOPED_TRACE(name);
        flow::create_model fresh;
        model = fresh;
        events.clear();
        engine.ignores_cancel = ignores;
        // The engine's list of starts grows over both cases, so each case compares only what was
        // added after this count.
        const auto before = engine.started().size();
        const velmux_test::temp_dir case_dir;
        for (const auto* file : {"a.mkv", "b.mkv", "c.mkv"}) {
            model.add({case_dir.file(file)});
            model.set_probe(case_dir.file(file), {});
        }
        // The first case released b.mkv, and b.mkv has to be held anew in the second.
        engine.forget_holds();
        engine.held = {"b.mkv"};
        ASSERT_TRUE(queue.start(dialogs));
        delivered.run_until([this] { return state(1) == flow::row_state::converting; });
        engine.wait_halfway("b.mkv");

        queue.cancel();
        // Checked while b is still held: the waiting row is cancelled at once, without waiting for
        // the running one to end.
        EXPECT_EQ(state(2), flow::row_state::cancelled);
        engine.release("b.mkv");
        run_to_end();

        const auto started = engine.started();
        EXPECT_EQ(std::vector<std::string>(started.begin() + static_cast<std::ptrdiff_t>(before), started.end()),
                  (std::vector<std::string>{"a.mkv", "b.mkv"}));
        EXPECT_EQ(state(0), flow::row_state::done);
        EXPECT_EQ(state(1), running_row);
        EXPECT_EQ(model.row(1).notes, notes);
        EXPECT_EQ(state(2), flow::row_state::cancelled);
        // True in both cases, so it tells that Cancel was pressed, not that a row was cut short.
        EXPECT_TRUE(queue.cancelled());
        EXPECT_EQ(events.back(), "run ended");
    }
}

// While a row converts, its source and its DPG are held against the program's other commands; a row
// whose DPG another command holds is not converted now and waits for the next Convert.
TEST_F(queue_fixture, aConversionHoldsItsSourceAndItsDpg)
{
    using flow::job_target;
    add({"a.mkv", "b.mkv"});
    // Plays the other command: it takes b.dpg in the same job table the queue's jobs use, and
    // keeps it until the reset() further down.
    auto rebuilding = dialogs.jobs().hold({job_target::file(dir.file("b.dpg"))});
    ASSERT_TRUE(rebuilding);
    engine.held = {"a.mkv"};
    ASSERT_TRUE(queue.start(dialogs));
    engine.wait_halfway("a.mkv");
    for (const auto* name : {"a.mkv", "a.dpg"}) {
        EXPECT_TRUE(dialogs.jobs().in_use({job_target::file(dir.file(name))})) << name;
    }
    // Only the running row holds its files. The source of b stays free until its own turn comes.
    EXPECT_FALSE(dialogs.jobs().in_use({job_target::file(dir.file("b.mkv"))}));
    engine.release("a.mkv");
    run_to_end();

    EXPECT_EQ(engine.started(), std::vector<std::string>{"a.mkv"});
    EXPECT_EQ(state(0), flow::row_state::done);
    EXPECT_EQ(state(1), flow::row_state::skipped);
    EXPECT_EQ(flow::status_text(model.row(1), false),
              "Skipped: Another command is working on its source or its DPG; it is not converted.");
    EXPECT_FALSE(dialogs.jobs().in_use({job_target::file(dir.file("a.dpg"))}));
    // A skipped row is not a cancelled run; the queue went through its whole list.
    EXPECT_FALSE(queue.cancelled());

    // Gives b.dpg back. The second start() then converts b alone, as a is done with these
    // settings, and the engine's list shows a.mkv just once.
    rebuilding.reset();
    ASSERT_TRUE(queue.start(dialogs));
    run_to_end();
    EXPECT_EQ(engine.started(), (std::vector<std::string>{"a.mkv", "b.mkv"}));
    EXPECT_EQ(state(1), flow::row_state::done);
}

TEST_F(queue_fixture, existingOutputsAreAskedAboutBeforeTheFirstRow)
{
    add({"kept.mkv", "replaced.mkv", "new.mkv"});
    velmux_test::write_file(dir.file("kept.dpg"), {'o', 'l', 'd'});
    velmux_test::write_file(dir.file("replaced.dpg"), {'o', 'l', 'd'});
    // Answers are used in the order of the rows: no for kept.dpg, yes for replaced.dpg. There is
    // no third, because new.dpg does not exist and is not asked about.
    dialogs.message_answers = {flow::answer::no, flow::answer::yes};
    ASSERT_TRUE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].prompt, dir.file("kept.dpg") + "\r\nalready exists. Do you want to replace it ?");
    EXPECT_EQ(dialogs.messages[1].title, " Replace ?");
    run_to_end();

    EXPECT_EQ(engine.started(), (std::vector<std::string>{"replaced.mkv", "new.mkv"}));
    // The engine never sees kept.mkv, so its first settings belong to replaced.mkv, the second
    // row. Only the file the user agreed to replace may be overwritten.
    EXPECT_TRUE(engine.settings()[0].overwrite);
    EXPECT_FALSE(engine.settings()[1].overwrite);
    EXPECT_EQ(state(0), flow::row_state::skipped);
    EXPECT_EQ(model.row(0).message, "An existing file of that name was kept.");
}

TEST_F(queue_fixture, nothingStartsWithoutARowToConvert)
{
    struct row {
        const char* name;
        std::string folder;
        bool with_source;
        std::string told;
    };
    for (const auto& [name, folder, with_source, told] :
         {row{"no source", "", false, "No source is waiting to be converted. Add video files first."},
          row{"a missing output folder", "/nonexistent folder", true,
              "The output folder\r\n/nonexistent folder\r\ndoes not exist. Choose another, or leave it empty to "
              "write each DPG beside its source."}}) {
        SCOPED_TRACE(name);
        model = flow::create_model{};
        // The dialogs live through both cases, and each expects exactly one message.
        dialogs.messages.clear();
        if (with_source) {
            // The second case needs a source, or start() would have no row to convert and the
            // missing folder could not be what stops it.
            add({"a.mkv"});
        }
        auto settings = model.settings();
        settings.output_folder = folder;
        model.set_settings(settings);
        EXPECT_FALSE(queue.start(dialogs));
        EXPECT_FALSE(queue.running());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].prompt, told);
        EXPECT_EQ(dialogs.messages[0].title, "New DPG from Video");
        EXPECT_TRUE(engine.started().empty());
        // A refused start() must not announce a run either, not even one that ends at once.
        EXPECT_TRUE(events.empty());
    }
}

} // namespace
