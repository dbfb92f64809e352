#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "flow/create_queue.h"
#include "flow/create_texts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The create window's run queue without the window: the order of the rows, progress per row, Cancel,
// failures. The converter is a script: each file reports progress, may stop half way until the test
// lets it go on, and ends as the script says. What the queue's thread delivers runs on the test's
// thread, as the window's event loop runs it on the window's.
namespace {

class scripted_engine : public flow::convert_engine {
public:
    std::map<std::string, std::string> errors; // by file name: the conversion fails with this reason
    std::set<std::string> held;                // by file name: stops at 50 of 100 until released
    bool ignores_cancel = false;               // ends well even when told to stop

    flow::source_info probe(const std::string&) override { return {}; }
    flow::source_picture thumbnail_picture(const flow::convert_settings&) override { return {}; }

    flow::convert_outcome convert(const flow::convert_settings& settings, const io::copy_observer& observer) override
    {
        const auto name = std::filesystem::path(settings.input).filename().string();
        std::unique_lock lock(mutex_);
        started_.push_back(name);
        settings_.push_back(settings);
        ++running_;
        max_running_ = std::max(max_running_, running_);
        lock.unlock();
        flow::convert_outcome outcome;
        bool go_on = observer(0, 100);
        lock.lock();
        if (held.count(name) != 0) {
            halfway_ = name;
            lock.unlock();
            go_on = observer(50, 100);
            changed_.notify_all();
            lock.lock();
            changed_.wait(lock, [&] { return released_.count(name) != 0; });
            lock.unlock();
            go_on = observer(60, 100) && go_on;
            lock.lock();
        }
        --running_;
        if (!go_on && !ignores_cancel) {
            outcome.cancelled = true;
        } else if (const auto error = errors.find(name); error != errors.end()) {
            outcome.error = error->second;
        }
        return outcome;
    }

    void wait_halfway(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return halfway_ == name; });
    }
    void release(const std::string& name)
    {
        {
            std::lock_guard lock(mutex_);
            released_.insert(name);
        }
        changed_.notify_all();
    }
    // A new case: no file stopped half way or released yet.
    void forget_holds()
    {
        std::lock_guard lock(mutex_);
        halfway_.clear();
        released_.clear();
    }
    std::vector<std::string> started() const
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<flow::convert_settings> settings() const
    {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    int max_running() const
    {
        std::lock_guard lock(mutex_);
        return max_running_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::vector<flow::convert_settings> settings_;
    std::string halfway_;
    std::set<std::string> released_;
    int running_ = 0;
    int max_running_ = 0;
};

// Calls delivered from the queue's thread, run on the test's thread when it waits for them.
class inbox {
public:
    void post(flow::create_queue::task call)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        arrived_.notify_one();
    }
    // Runs the delivered calls, waiting for each, until `done` holds.
    template <typename Condition> void run_until(Condition done)
    {
        while (!done()) {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [this] { return !calls_.empty(); });
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<flow::create_queue::task> calls_;
};

struct queue_fixture : ::testing::Test {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    scripted_engine engine;
    flow::create_model model;
    inbox delivered;
    std::vector<std::string> events;
    // Last: its thread ends before what it uses.
    flow::create_queue queue{model, engine, [this](flow::create_queue::task call) { delivered.post(std::move(call)); }};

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
            model.add({dir.file(name)});
            flow::source_info info;
            info.duration = seconds;
            model.set_probe(dir.file(name), info);
        }
    }
    template <typename Change> void change_settings(Change change)
    {
        auto settings = model.settings();
        change(settings);
        model.set_settings(settings);
    }
    void run_to_end()
    {
        delivered.run_until([this] { return !queue.running(); });
    }
    flow::row_state state(std::size_t row) const { return model.row(row).state; }
};

TEST_F(queue_fixture, rowsConvertOneAfterAnotherInTheirOrder)
{
    add({"c.mkv", "a.mkv", "b.mkv"});
    ASSERT_TRUE(queue.start(dialogs));
    EXPECT_TRUE(queue.running());
    run_to_end();

    EXPECT_EQ(engine.started(), (std::vector<std::string>{"c.mkv", "a.mkv", "b.mkv"}));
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

TEST_F(queue_fixture, progressIsThatOfTheRunningRowAlone)
{
    add({"a.mkv", "b.mkv"});
    engine.held = {"a.mkv", "b.mkv"};
    ASSERT_TRUE(queue.start(dialogs));

    engine.wait_halfway("a.mkv");
    EXPECT_EQ(queue.poll_progress(), std::optional<std::size_t>(0));
    EXPECT_EQ(model.row(0).progress, 0.5);
    EXPECT_EQ(model.row(1).progress, 0.0);
    EXPECT_EQ(state(1), flow::row_state::waiting);
    EXPECT_EQ(model.overall_progress(), 0.25);

    engine.release("a.mkv");
    delivered.run_until([this] { return state(1) == flow::row_state::converting; });
    engine.wait_halfway("b.mkv");
    EXPECT_EQ(queue.poll_progress(), std::optional<std::size_t>(1));
    EXPECT_EQ(model.row(0).progress, 1.0);
    EXPECT_EQ(model.row(1).progress, 0.5);
    EXPECT_EQ(model.overall_progress(), 0.75);

    engine.release("b.mkv");
    run_to_end();
    EXPECT_EQ(queue.poll_progress(), std::nullopt);
}

// A film of 80 seconds half done and a clip of 20 waiting are 40 % of the work, not 25 %; a row whose
// duration is unknown weighs as the others do on average.
TEST_F(queue_fixture, overallProgressWeighsEachRowByItsDuration)
{
    add({"film.mkv"}, 80);
    add({"clip.mkv"}, 20);
    add({"unknown.mkv"}, 0);
    engine.held = {"film.mkv", "clip.mkv"};
    ASSERT_TRUE(queue.start(dialogs));

    engine.wait_halfway("film.mkv");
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
    EXPECT_EQ(state(0), flow::row_state::waiting);
    change_settings([&](auto& s) { s.output_folder = other.path().string(); });
    EXPECT_EQ(state(0), flow::row_state::done);

    change_settings([](auto& s) { s.quality = flow::create_quality::best; });
    EXPECT_EQ(state(0), flow::row_state::waiting);
    velmux_test::write_file(other.file("a.dpg"), {'D', 'P', 'G'});
    dialogs.message_answers = {flow::answer::yes};
    ASSERT_TRUE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].title, " Replace ?");
    run_to_end();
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
    const auto text = [this] {
        const auto now = model.summary();
        return flow::text::run_summary(now.listed, now.done, now.failed, now.cancelled, now.skipped);
    };
    EXPECT_EQ(text(), "2 of 3 converted, 1 failed");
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

    // What the user sets afterwards stays within the chosen player's limits.
    flow::create_model model;
    auto settings = flow::for_player({}, dpg::player_id::moonshell1);
    settings.video_kbps = 400;
    settings.version = 4;
    model.set_settings(settings);
    EXPECT_EQ(model.settings().video_kbps, 192);
    EXPECT_EQ(model.settings().version, 2);
    settings.video_kbps = 8;
    model.set_settings(settings);
    EXPECT_EQ(model.settings().video_kbps, 32);
}

TEST_F(queue_fixture, aFailureKeepsItsWholeReasonAndTheNextRowStarts)
{
    const std::string reason = "the video cannot be decoded: Invalid data found when processing input (at 0:12); "
                               "nothing was written";
    add({"a.mkv", "b.mkv", "c.mkv"});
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
    for (const auto& [name, ignores, running_row, notes] :
         {row{"the converter hears it", false, flow::row_state::cancelled, {}},
          row{"the converter ends first", true, flow::row_state::done, {"Finished before Cancel took effect."}}}) {
        SCOPED_TRACE(name);
        flow::create_model fresh;
        model = fresh;
        events.clear();
        engine.ignores_cancel = ignores;
        const auto before = engine.started().size();
        const velmux_test::temp_dir case_dir;
        for (const auto* file : {"a.mkv", "b.mkv", "c.mkv"}) {
            model.add({case_dir.file(file)});
            model.set_probe(case_dir.file(file), {});
        }
        engine.forget_holds();
        engine.held = {"b.mkv"};
        ASSERT_TRUE(queue.start(dialogs));
        delivered.run_until([this] { return state(1) == flow::row_state::converting; });
        engine.wait_halfway("b.mkv");

        queue.cancel();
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
        EXPECT_TRUE(queue.cancelled());
        EXPECT_EQ(events.back(), "run ended");
    }
}

TEST_F(queue_fixture, existingOutputsAreAskedAboutBeforeTheFirstRow)
{
    add({"kept.mkv", "replaced.mkv", "new.mkv"});
    velmux_test::write_file(dir.file("kept.dpg"), {'o', 'l', 'd'});
    velmux_test::write_file(dir.file("replaced.dpg"), {'o', 'l', 'd'});
    dialogs.message_answers = {flow::answer::no, flow::answer::yes};
    ASSERT_TRUE(queue.start(dialogs));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].prompt, dir.file("kept.dpg") + "\r\nalready exists. Do you want to replace it ?");
    EXPECT_EQ(dialogs.messages[1].title, " Replace ?");
    run_to_end();

    EXPECT_EQ(engine.started(), (std::vector<std::string>{"replaced.mkv", "new.mkv"}));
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
        dialogs.messages.clear();
        if (with_source) {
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
        EXPECT_TRUE(events.empty());
    }
}

} // namespace
