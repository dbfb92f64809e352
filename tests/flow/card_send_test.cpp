// Send to Card as the window runs it, on a folder of the computer's own disk standing in for the card
// (the FAT card itself is the window tests'): the plan as the window shows it before anything is
// written, the send as a job with progress by the files' lengths and Cancel, what it says at the end,
// and Eject's refusals.
#include "collection_tree.h"
#include "dpg_fixture.h"

#include "card/messages.h"
#include "card/volume.h"
#include "flow/card_eject.h"
#include "flow/card_send.h"
#include "flow/convert_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmux_test::folder_entries;
using velmux_test::read_file;
using velmux_test::temp_dir;

// A converter of the test's own: the videos it knows by name have a length, everything else is no video.
// A conversion reports ten steps and writes a pattern of `output_bytes`.
class clip_engine : public flow::convert_engine {
public:
    // Lengths in seconds by file name without the folder, so a test can name a video before it
    // knows the temp folder's path.
    std::map<std::string, double> lengths;
    std::size_t output_bytes = 64 * 1024;

    // Goes by the name alone and does not read the file, which is why three bytes are enough for a
    // film in these tests. An unknown name gives the error text that the plan later quotes in its
    // note.
    flow::source_info probe(const std::string& path) override
    {
        flow::source_info info;
        const auto known = lengths.find(fs::path(path).filename().string());
        if (known == lengths.end()) {
            info.error = "Invalid data found when processing input";
        } else {
            info.duration = known->second;
        }
        return info;
    }
    // An empty picture. The tests look at the thumbnail position in the settings handed to convert
    // instead.
    flow::source_picture thumbnail_picture(const flow::convert_settings&) override { return {}; }
    // Notes the settings, reports its steps, and writes the output at the end. A cancelled
    // conversion therefore returns before there is a file at settings.output.
    flow::convert_outcome convert(const flow::convert_settings& settings, const io::copy_observer& observer) override
    {
        {
            // The lock covers the push alone. Held during the observer calls below, it would block
            // a call of asked() made from there, since std::mutex cannot be locked twice by one
            // thread.
            const std::lock_guard lock(mutex_);
            asked_.push_back(settings);
        }
        flow::convert_outcome outcome;
        // Both ends are included, so the observer is called eleven times, from 0 of 10 to 10 of
        // 10. A false answer at any of them cancels, the last one included.
        for (int step = 0; step <= 10; ++step) {
            if (!observer(step, 10)) {
                outcome.cancelled = true;
                return outcome;
            }
        }
        // The content follows from output_bytes and the 7 alone, so a test can build the same
        // bytes again and compare them with the file on the card.
        velmux_test::write_file(settings.output, velmux_test::pattern(output_bytes, 7));
        return outcome;
    }
    // Hands out a copy made under the lock, so the caller can go through it while a conversion
    // adds to the list.
    std::vector<flow::convert_settings> asked() const
    {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    // Mutable because asked() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<flow::convert_settings> asked_;
};

// Muxes a real DPG file of the given version from the test data, since the plan reads the version
// from the file to decide between a copy and a refusal.
std::string dpg_file(const temp_dir& folder, const std::string& name, int version)
{
    const auto path = folder.file(name);
    velmux_test::mux_clip(path, version, VELMUX_TEST_DATA_DIR);
    return path;
}

// GoogleTest makes a new object for each test, so folders, engine and job table are not shared
// between tests. Members are destroyed in reverse order: the job table goes before the engine its
// jobs point to, and the folders go last.
class card_send_flow : public testing::Test {
protected:
    // Plans through the same job the window uses, but on the calling thread, and returns the plan
    // that the job hands to its callback.
    card::send_plan plan(std::vector<std::string> inputs, dpg::player_id player, bool rebuild = false, bool fit = false)
    {
        card::plan_request request;
        request.inputs = std::move(inputs);
        request.folder = card_folder.path().string();
        request.player = player;
        request.rebuild_for_player = rebuild;
        request.fit = fit;
        card::send_plan planned;
        // Shows that the callback ran. Without it, a job that ended silently would look like an
        // empty plan.
        bool told = false;
        flow::immediate_control control(nullptr);
        // The callback holds references to the locals above, which is sound because run_here has
        // finished the job when it returns.
        EXPECT_TRUE(flow::run_here(jobs,
                                   flow::card_plan_job(request, tools(),
                                                       [&](io::io_status status, card::send_plan made) {
                                                           EXPECT_FALSE(status.has_value());
                                                           planned = std::move(made);
                                                           told = true;
                                                       }),
                                   control));
        EXPECT_TRUE(told);
        return planned;
    }
    // The tools point to the fixture's engine, so they must not be used after the test has ended.
    flow::card_send_tools tools() { return {&engine, {}}; }

    temp_dir sources;
    temp_dir card_folder;
    clip_engine engine;
    flow::job_table jobs;
};

// Takes one member out of each row, so a test can compare a whole column at once and a failure
// shows all its values.
std::vector<std::string> column(const std::vector<flow::plan_row>& rows, std::string flow::plan_row::*member)
{
    std::vector<std::string> values;
    for (const auto& row : rows) {
        values.push_back(row.*member);
    }
    return values;
}

TEST_F(card_send_flow, thePlanShowsEveryFilesFateBeforeAnythingIsWritten)
{
    // A name FAT refuses; Windows refuses every one of them itself.
#ifdef _WIN32
    const std::string odd_name = "Why Not.dpg";
    // Empty because this name needs no change on the card; the expected name below is chosen by
    // that.
    const std::string odd_note;
#else
    const std::string odd_name = "Why? Not.dpg";
    // FAT does not take the question mark, so it becomes an underscore in the name on the card,
    // and the row says so.
    const std::string odd_note = "goes to the card as Why_ Not.dpg: the card's file system takes no '?'";
#endif
    // Versions 2 and 0 are among those Moonshell 1 plays and are copied; version 4 is not, so that
    // file is refused unless a rebuild is asked for.
    const auto beach = dpg_file(sources, "Beach.dpg", 2);
    const auto odd = dpg_file(sources, odd_name, 0);
    const auto new_one = dpg_file(sources, "New.dpg", 4);
    const auto film = sources.file("film.mkv");
    const auto notes = sources.file("notes.txt");
    velmux_test::write_file(film, {'m', 'k', 'v'});
    velmux_test::write_file(notes, {'x'});
    // 90 seconds, shown as 1:30 in the row's action. notes.txt gets no length, so its probe fails
    // and the row is refused.
    engine.lengths["film.mkv"] = 90;

    const auto shown = plan({beach, odd, new_one, film, notes}, dpg::player_id::moonshell1);
    const auto rows = flow::plan_rows(shown);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(column(rows, &flow::plan_row::name),
              (std::vector<std::string>{"Beach.dpg", odd_note.empty() ? odd_name : "Why_ Not.dpg", "New.dpg",
                                        "film.dpg", "notes.dpg"}));
    EXPECT_EQ(
        column(rows, &flow::plan_row::action),
        (std::vector<std::string>{"Copy", "Copy", "Refused", "Convert: version 2, 160 kbit/s video, 1:30", "Refused"}));
    // A copy has its exact size, a refused file has none, and a conversion has an estimate marked
    // with a tilde.
    EXPECT_EQ(rows[0].size, "7.4 KiB");
    EXPECT_EQ(rows[0].note, "");
    EXPECT_EQ(rows[1].note, odd_note);
    EXPECT_EQ(rows[2].size, "");
    EXPECT_EQ(rows[2].note, "The file is version 4, not one of the versions for Moonshell 1: 0, 1, 2 and 3.");
    EXPECT_TRUE(rows[2].refused);
    EXPECT_EQ(rows[3].size.front(), '~');
    EXPECT_EQ(rows[4].note, "is not a DPG file and cannot be converted: Invalid data found when processing input");
    // The version 4 file is offered its rebuild to the version Moonshell 1 plays.
    EXPECT_EQ(flow::rebuild_offer(shown), std::optional<int>(2));
    EXPECT_EQ(flow::rebuild_offer_text(shown, 2), "Rebuild the files Moonshell 1 does not play as version 2");
    EXPECT_TRUE(flow::has_conversions(shown));
    // Refused rows do not stop a send as long as something else is left to write.
    EXPECT_TRUE(flow::plan_can_send(shown));
    // Planning has read the sources and the card's folder but written nothing to the card.
    EXPECT_TRUE(folder_entries(card_folder.path()).empty());

    // The same version 4 file with the rebuild asked for: it is no longer refused, and its size is
    // an estimate because the new file does not exist yet.
    const auto rebuilt = flow::plan_rows(plan({new_one}, dpg::player_id::moonshell1, true));
    EXPECT_EQ(rebuilt.at(0).action, "Rebuild as version 2");
    EXPECT_EQ(rebuilt.at(0).size.front(), '~');
}

// One plan's figures and the lines expected for them. The figures are set by hand, so the cases
// depend neither on files nor on the disk the test runs on.
struct totals_case {
    // Becomes the end of the test's name, where GoogleTest takes letters and digits but no spaces.
    const char* name;
    std::string file_system;
    std::int64_t needed;
    std::int64_t free_bytes;
    bool converts;
    // The video bitrate that fitting arrived at; 0 when no fit was asked or when the fit was
    // refused.
    int fit_kbps;
    bool at_limit;
    // Not empty when a fit was asked and could not be had. Such a plan cannot be sent, whatever
    // the space says.
    std::string fit_refusal;
    std::vector<std::string> lines;
    bool space_told = true; // false: the volume tells no size (fusefat's FAT32)
};

// Adds nothing of its own; it ties the type of the cases to the name the tests are registered
// under.
class plan_totals : public testing::TestWithParam<totals_case> {};

TEST_P(plan_totals, sayTheSpaceAgainstTheCardsFreeSpace)
{
    const auto& c = GetParam();
    card::send_plan plan;
    plan.target.label = "NDSCARD";
    plan.target.where.file_system = c.file_system;
    plan.target.player = dpg::player_id::moonshell2;
    plan.target.player_from = card::player_source::folder;
    plan.folder = "/media/u/NDSCARD/Videos";
    plan.bytes_needed = c.needed;
    plan.bytes_free = c.free_bytes;
    plan.target.where.free_bytes = static_cast<std::uint64_t>(c.free_bytes);
    // A total of 0 is how a volume that tells no size is recognised. A free space of 0 would not
    // do, as a full card has that too.
    plan.target.where.total_bytes = c.space_told ? 1ULL << 30 : 0;
    plan.fit_video_kbps = c.fit_kbps;
    plan.fit_at_player_limit = c.at_limit;
    plan.fit_refusal = c.fit_refusal;
    // A margin belongs to plans where a fit was asked, whether it gave a bitrate or a refusal. In
    // notEvenAtTheLowestBitrate, 1 MiB free less 256 KiB is 1048576 - 262144 = 786432, the number
    // of bytes its refusal names.
    plan.fit_margin = c.fit_kbps > 0 || !c.fit_refusal.empty() ? 256 * 1024 : 0;
    // One item is enough: its action decides whether the advice for files that do not fit also
    // offers to fit the videos, which makes no sense with nothing but copies.
    card::send_item item;
    item.action = c.converts ? card::send_action::convert : card::send_action::copy;
    plan.items.push_back(item);

    EXPECT_EQ(flow::plan_totals(plan), c.lines);
    // The files must fit just where the space is told: spaceNotTold needs 20 MiB against 0 free
    // and can still be sent, while fitWithoutSpace cannot because its fit was refused.
    EXPECT_EQ(flow::plan_can_send(plan), c.fit_refusal.empty() && (!c.space_told || c.needed <= c.free_bytes));
    // The reason for not sending is there exactly when sending is not possible, so a disabled send
    // is never left unexplained.
    EXPECT_EQ(flow::plan_blocker(plan).empty(), flow::plan_can_send(plan));
}

// Sizes are written as MiB shifted by 20. The 4 GiB limit is told for vfat and fuse.fusefat, not
// for exfat. The line on space comes first and the one on the fit second; where the fit was
// refused, the first line does not also say that the files do not fit, as the second gives the
// reason.
INSTANTIATE_TEST_SUITE_P(
    cases, plan_totals,
    testing::Values(
        totals_case{"fitsOnFat",
                    "vfat",
                    3 << 20,
                    100 << 20,
                    false,
                    0,
                    false,
                    "",
                    {"Needs 3.0 MiB of the 100.0 MiB free; no file above 4 GiB less one byte (FAT)"}},
        totals_case{"tooMuchForExfat",
                    "exfat",
                    120 << 20,
                    100 << 20,
                    false,
                    0,
                    false,
                    "",
                    {"Needs 120.0 MiB of the 100.0 MiB free: the files do not fit; leave some out"}},
        totals_case{"tooMuchWithVideos",
                    "vfat",
                    120 << 20,
                    100 << 20,
                    true,
                    0,
                    false,
                    "",
                    {"Needs 120.0 MiB of the 100.0 MiB free; no file above 4 GiB less one byte (FAT): the files do "
                     "not fit; leave some out, or fit the videos to the card"}},
        totals_case{"fittedBelowThePlayersLimit",
                    "exfat",
                    99 << 20,
                    100 << 20,
                    true,
                    311,
                    false,
                    "",
                    {"Needs 99.0 MiB of the 100.0 MiB free",
                     "Fit to card: the videos at 311 kbit/s video; 256.0 KiB of the free space kept free"}},
        totals_case{"fittedAtThePlayersLimit",
                    "exfat",
                    20 << 20,
                    100 << 20,
                    true,
                    383,
                    true,
                    "",
                    {"Needs 20.0 MiB of the 100.0 MiB free",
                     "Fit to card: the videos at 383 kbit/s video, the most the player keeps up with; 256.0 KiB of "
                     "the free space kept free"}},
        totals_case{"notEvenAtTheLowestBitrate",
                    "exfat",
                    20 << 20,
                    1 << 20,
                    true,
                    0,
                    false,
                    "786432 bytes hold about 0.8 minutes at the lowest video bitrate that still shows a picture (96 "
                    "kbit/s), not 3.0",
                    {"Needs 20.0 MiB of the 1.0 MiB free",
                     "Fit to card: the videos do not fit the card: 786432 bytes hold about 0.8 minutes at the lowest "
                     "video bitrate that still shows a picture (96 kbit/s), not 3.0; nothing was written"}},
        // Nothing to weigh the files against: what fits is learnt by writing.
        totals_case{"spaceNotTold",
                    "fuse.fusefat",
                    20 << 20,
                    0,
                    false,
                    0,
                    false,
                    "",
                    {"Needs 20.0 MiB; the card's free space not told by its file system; no file above 4 GiB less "
                     "one byte (FAT)"},
                    false},
        totals_case{"fitWithoutSpace",
                    "fuse.fusefat",
                    20 << 20,
                    0,
                    true,
                    0,
                    false,
                    std::string(card::text::no_space_to_fit),
                    {"Needs 20.0 MiB; the card's free space not told by its file system; no file above 4 GiB less "
                     "one byte (FAT)",
                     "Fit to card: the videos do not fit the card: the card's file system tells no free space to fit "
                     "them into; nothing was written"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(send_meter, weighsEachFileByItsLengthAndFollowsTheFileFirstInLine)
{
    // Just actions and lengths are filled in, as the meter weighs the files by those.
    card::send_plan plan;
    const auto add = [&](card::send_action action, double seconds) {
        card::send_item item;
        item.action = action;
        item.seconds = seconds;
        plan.items.push_back(item);
    };
    // The weights are 60, 0, 120 and 90, the last being the average of 60 and 120, so the whole
    // send is worth 270.
    add(card::send_action::copy, 60);
    add(card::send_action::refuse, 500); // not sent: weighs nothing
    add(card::send_action::convert, 120);
    add(card::send_action::convert, 0); // unknown: the others' average, 90
    flow::send_meter meter(plan);
    // Before the first report no file is under way, so there is no item to show.
    EXPECT_FALSE(meter.now().item);
    EXPECT_EQ(meter.now().all, 0);

    // The copy written half: a quarter of its own course, 15 of 270 seconds' worth.
    meter.heard({0, card::send_phase::writing, 0.5});
    EXPECT_EQ(meter.now().item, std::optional<std::size_t>(0));
    EXPECT_DOUBLE_EQ(meter.now().file, 0.25);
    EXPECT_DOUBLE_EQ(meter.now().all, 15.0 / 270);
    // The conversion after it, made ahead: 0.9 of its course is the making.
    meter.heard({2, card::send_phase::preparing, 0.5});
    // The file shown is the first in line that has not ended, so the copy stays in view although
    // the conversion reports as well. The total counts both: 15 + 54 = 69 of 270.
    EXPECT_EQ(meter.now().item, std::optional<std::size_t>(0));
    EXPECT_DOUBLE_EQ(meter.now().all, (15.0 + 120 * 0.45) / 270);
    // A report that comes late does not take a file back.
    meter.heard({0, card::send_phase::writing, 0.1});
    EXPECT_DOUBLE_EQ(meter.now().file, 0.25);
    // Even with the reading back at its end, the meter stays with this file until ended() is
    // called for it.
    meter.heard({0, card::send_phase::reading_back, 1});
    meter.ended(0);
    // The refused item 1 is passed over. Item 2 starts at the 0.45 it gained while it was made
    // ahead: 0.5 of the 0.9 that the making counts.
    EXPECT_EQ(meter.now().item, std::optional<std::size_t>(2));
    EXPECT_DOUBLE_EQ(meter.now().file, 0.45);
    meter.heard({2, card::send_phase::reading_back, 0.5});
    // After the making, writing and reading back share the last tenth evenly: 0.9 + 0.05 + half of
    // 0.05 is 0.975.
    EXPECT_DOUBLE_EQ(meter.now().file, 0.975);
    meter.ended(2);
    // Item 3 ended without a single report. ended() alone must count its whole weight, or the
    // total would stop at 180 of 270.
    meter.ended(3);
    EXPECT_FALSE(meter.now().item);
    EXPECT_DOUBLE_EQ(meter.now().all, 1);
}

// A send run to its end on this thread, with Cancel asked when `cancel_after` files have been sent.
struct sent_run {
    // Shared with the job, and kept here so that plan, outcomes and report can be read after the
    // job is gone.
    std::shared_ptr<flow::card_send_state> state;
    // The lines as they were told during the send, to be compared with those of the summary at the
    // end.
    std::vector<std::string> told_lines;
    bool ended = false;
    bool cancelled = false;
};

// Runs the send as a job on the calling thread and gathers what its two callbacks are told. With
// cancel_after left at 0 nothing cancels, because the count is compared after it has been raised
// to at least 1.
sent_run run_send(flow::job_table& jobs, const flow::card_send_tools& tools, card::send_plan plan,
                  std::size_t cancel_after = 0)
{
    sent_run run;
    run.state = std::make_shared<flow::card_send_state>(std::move(plan));
    // One flag for the callback that sets it, the job and the control, so that a Cancel raised
    // between two files is seen wherever the send asks for it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::size_t sent = 0;
    auto job = flow::card_send_job(
        run.state, tools,
        [&](const card::sent_file& file) {
            run.told_lines.push_back(flow::outcome_line(run.state->plan(), file, 0, false));
            // The count goes up just for files that were really sent; a failed or refused one does
            // not bring Cancel nearer.
            if (file.result == card::sent_file::kind::sent && ++sent == cancel_after) {
                *cancel = true;
            }
        },
        [&](flow::job_end end) {
            run.ended = true;
            run.cancelled = end.cancelled;
        });
    // The flag is set on the job before it is moved into run_here; afterwards the job here is no
    // longer to be used.
    job.cancel = cancel;
    flow::immediate_control control(cancel);
    // The callbacks refer to run and sent on this stack, so the job has to end before this
    // function returns, as it does with run_here.
    EXPECT_TRUE(flow::run_here(jobs, std::move(job), control));
    return run;
}

TEST_F(card_send_flow, aSendCopiesConvertsAndTellsEachFileThenSumsUp)
{
    const auto beach = dpg_file(sources, "Beach.dpg", 2);
    const auto film = sources.file("film.mkv");
    velmux_test::write_file(film, {'m', 'k', 'v'});
    // 30 seconds, which puts the thumbnail asked for below at second 3.
    engine.lengths["film.mkv"] = 30;
    auto planned = plan({beach, film}, dpg::player_id::moonshell1);
    // A temp folder has no card label of its own, so one is set for the headline to name.
    planned.target.label = "NDSCARD";

    const auto run = run_send(jobs, tools(), planned);
    EXPECT_TRUE(run.ended);
    EXPECT_FALSE(run.cancelled);
    const auto on_card = card_folder.path().string();
    // The copy must match its source byte for byte; the converted file is compared with the
    // pattern the engine writes.
    EXPECT_EQ(read_file(card_folder.file("Beach.dpg")), read_file(beach));
    EXPECT_EQ(read_file(card_folder.file("film.dpg")), velmux_test::pattern(engine.output_bytes, 7));
    // The exact list of the folder also shows that no working file was left beside the two
    // results.
    EXPECT_EQ(folder_entries(card_folder.path()), (std::vector<std::string>{"Beach.dpg", "film.dpg"}));
    // Converted with the card's player: its version, its bitrate, a thumbnail a tenth in.
    ASSERT_EQ(engine.asked().size(), 1U);
    // One conversion was asked for: Beach.dpg is a version the player takes and went over as a
    // copy, without the engine.
    EXPECT_EQ(engine.asked()[0].player, dpg::player_id::moonshell1);
    EXPECT_EQ(engine.asked()[0].version, 2);
    EXPECT_EQ(engine.asked()[0].video_kbps, std::optional<int>(160));
    EXPECT_DOUBLE_EQ(engine.asked()[0].thumbnail_seconds, 3);

    // The report is read after the job has ended, as the summary needs the final result of the
    // send beside the outcomes of its files.
    const auto summary = flow::summarize_send(run.state->plan(), run.state->outcomes(), *run.state->report());
    EXPECT_TRUE(summary.complete);
    EXPECT_EQ(summary.headline, "All 2 files sent to NDSCARD");
    const std::vector<std::string> lines{"Beach.dpg: sent to " + card_folder.file("Beach.dpg"),
                                         "film.mkv: sent to " + card_folder.file("film.dpg")};
    EXPECT_EQ(summary.lines, lines);
    // The lines told along the way and those of the summary are the same, so the user does not
    // read two accounts of one file.
    EXPECT_EQ(run.told_lines, lines);
    EXPECT_DOUBLE_EQ(run.state->progress().all, 1);
    // The card and the files were held while it ran, and are free again.
    EXPECT_FALSE(jobs.in_use({flow::job_target::folder(on_card), flow::job_target::file(beach)}));

    // Sent again: nothing to write, and the summary says why.
    auto again = plan({beach}, dpg::player_id::moonshell1);
    // The file sent a moment ago is found on the card, so planning it again gives nothing to
    // write, and a plan with nothing to write cannot be sent.
    EXPECT_EQ(flow::plan_rows(again).at(0).action, "On the card already");
    EXPECT_FALSE(flow::plan_can_send(again));
    EXPECT_EQ(flow::plan_blocker(again), "Nothing to send: each file is on the card already or refused");
    again.target.label = "NDSCARD";
    // File system and space are set by hand, or the line would show the figures of the computer's
    // own disk.
    again.target.where.file_system = "vfat";
    again.target.where.free_bytes = 3 << 20;
    again.target.where.total_bytes = 4 << 20;
    // The player is called chosen because the request named it, rather than the folders of the
    // card telling it.
    EXPECT_EQ(flow::plan_card_line(again), "To NDSCARD at " + again.target.where.mount_point +
                                               " (vfat, 3.0 MiB free of 4.0 MiB), playing with Moonshell 1 (chosen)");
}

TEST_F(card_send_flow, cancelLeavesTheFilesSentBeforeWholeAndNothingOfTheRest)
{
    // A copy, a conversion and another copy, so that Cancel falls before the slow file and one
    // more file is still waiting behind it.
    const auto first = dpg_file(sources, "first.dpg", 2);
    const auto film = sources.file("film.mkv");
    velmux_test::write_file(film, {'m', 'k', 'v'});
    engine.lengths["film.mkv"] = 30;
    const auto last = dpg_file(sources, "last.dpg", 0);
    auto planned = plan({first, film, last}, dpg::player_id::moonshell2);
    planned.target.label = "NDSCARD";

    // Cancel is raised from the callback that tells of first.dpg, after that file has been
    // finished.
    const auto run = run_send(jobs, tools(), planned, 1);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.cancelled);
    // Neither film.dpg nor a part of it may remain, even if its conversion had already begun.
    EXPECT_EQ(folder_entries(card_folder.path()), std::vector<std::string>{"first.dpg"});
    EXPECT_EQ(read_file(card_folder.file("first.dpg")), read_file(first));

    const auto summary = flow::summarize_send(run.state->plan(), run.state->outcomes(), *run.state->report());
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(summary.headline, "Cancelled: 1 of 3 files sent to NDSCARD");
    // The summary covers the files that were not reached as well. The first of them adds that the
    // file before it is whole; the ones after it just name the cancel.
    EXPECT_EQ(summary.lines, (std::vector<std::string>{
                                 "first.dpg: sent to " + card_folder.file("first.dpg"),
                                 "film.mkv: was not sent: the send was cancelled; the file sent before it is whole",
                                 "last.dpg: was not sent: the send was cancelled"}));
    // What came after Cancel was not handed over; the summary has it from the state both share.
    EXPECT_EQ(run.told_lines.size(), 1U);
}

TEST_F(card_send_flow, ejectIsRefusedWhileASendHoldsTheCardAndNotOfferedForAFolder)
{
    // Built by hand, as no drive is needed: the refusal is worked out from the job table and this
    // record. The block object is what makes it a card that UDisks2 can eject.
    flow::card_place udisks_card;
    udisks_card.card.label = "NDSCARD";
    udisks_card.card.where.mount_point = card_folder.path().string();
    udisks_card.card.block_object = "/org/freedesktop/UDisks2/block_devices/sdb1";
    udisks_card.folder = udisks_card.card.where.mount_point;
    EXPECT_EQ(flow::eject_refusal(jobs, udisks_card), std::nullopt);

    // A send holds the card; a conversion into a folder of it, a check or a repair a file on it. Each
    // keeps a file of the card open, and none of them is to be called a send.
    const auto working = "NDSCARD cannot be ejected while Velmux works with files on it; eject it once that has ended";
    // The first target is the volume itself, the second a file two folders below it. That file
    // does not exist; being held is a matter of its path, which has to be recognised as lying on
    // the card.
    for (const auto& held : {flow::job_target::volume(udisks_card.folder),
                             flow::job_target::file((card_folder.path() / "Videos" / "film.dpg").string())}) {
        auto hold = jobs.hold({held});
        // Stops the test before hold is dereferenced, should the table refuse the hold.
        ASSERT_TRUE(hold.has_value());
        EXPECT_EQ(flow::eject_refusal(jobs, udisks_card), working) << held.path;
        // Released before the next round, and so that the check after the loop finds the card free
        // again.
        hold->release();
    }
    EXPECT_EQ(flow::eject_refusal(jobs, udisks_card), std::nullopt);

    // The same place without a block object, as a picked folder has none. Nothing is held now, so
    // the refusal can come just from the missing drive.
    flow::card_place folder_card = udisks_card;
    folder_card.card.block_object.clear();
    folder_card.picked = true;
    EXPECT_EQ(flow::eject_refusal(jobs, folder_card),
              "NDSCARD: eject is not offered: UDisks2 has no drive mounted there (a folder used as a card)");
}

// What the window says once an eject has ended leads with the card's label, whatever the outcome; the
// mount point is not named twice, nor the card left unnamed.
TEST(eject_message, namesTheCardByItsLabelWhateverTheOutcome)
{
    flow::card_place place;
    place.card.label = "NDSCARD";
    place.card.where.mount_point = "/media/user/NDSCARD";
    place.folder = place.card.where.mount_point;
    // Builds an outcome with the card's mount point. By default no step failed and the bus gave no
    // answer, so a case names just what differs.
    const auto outcome = [&](card::eject_result result, card::eject_step step = card::eject_step::none,
                             card::bus_answer answer = {}) {
        card::eject_outcome made;
        made.result = result;
        made.mount_point = place.card.where.mount_point;
        made.step = step;
        made.answer = std::move(answer);
        return made;
    };
    // The answer has the error's name and its text; the messages below show the text and leave the
    // name out.
    const card::bus_answer not_authorized{card::bus_answer::kind::failed, "org.freedesktop.UDisks2.Error.NotAuthorized",
                                          "Not authorized"};
    // This failure has no step and no bus answer: the eject stopped at the flush, and the message
    // has to come from error instead.
    auto flush_failed = outcome(card::eject_result::failed);
    flush_failed.error = outcomes::failure(outcomes::kind::cannot_flush, place.card.where.mount_point,
                                           std::make_error_code(std::errc::io_error));
    // Here the outcome has no mount point either, so the label can be found just through the place
    // handed to eject_message.
    auto gone = flush_failed;
    gone.mount_point.clear();
    gone.error = outcomes::failure(outcomes::kind::cannot_open, place.card.where.mount_point,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    // An unmounted card comes twice: without a failed step its drive cannot be powered off at all,
    // with one the attempt failed and the reason is given. In both the card may be taken out,
    // since the unmount itself succeeded. The last two lines end in the system's own text for the
    // error code.
    const std::vector<std::pair<card::eject_outcome, std::string>> cases{
        {outcome(card::eject_result::ejected), "NDSCARD ejected: it can be taken out"},
        {outcome(card::eject_result::unmounted),
         "NDSCARD unmounted: its drive cannot be powered off, but it can be taken out"},
        {outcome(card::eject_result::unmounted, card::eject_step::power_off, not_authorized),
         "NDSCARD unmounted, but its drive could not be powered off (Not authorized); it can be taken out"},
        {outcome(card::eject_result::busy, card::eject_step::unmount),
         "NDSCARD cannot be ejected: another program is using it (a file or folder of it is open); close it there "
         "and eject again"},
        {outcome(card::eject_result::failed, card::eject_step::unmount, not_authorized),
         "NDSCARD could not be ejected: unmount failed: Not authorized"},
        {outcome(card::eject_result::sending),
         "NDSCARD cannot be ejected while Velmux writes to it; eject it once the send has ended"},
        {flush_failed, "NDSCARD could not be flushed to the card: Input/output error"},
        {gone, "NDSCARD could not be opened: No such file or directory"},
    };
    for (const auto& [told, line] : cases) {
        EXPECT_EQ(flow::eject_message(told, place), line);
    }
}

} // namespace
