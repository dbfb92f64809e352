// Sending to a real FAT file system: an image made by mkfs.vfat and mounted through FUSE, read back after
// unmounting by mtools, a FAT reader of its own.
#include "card/card_writer.h"
#include "card/messages.h"
#include "card/send_lock.h"
#include "card/send_plan.h"
#include "card/send_run.h"
#include "card/volume.h"
#include "outcomes/words.h"

#include "collection_tree.h"
#include "dpg_fixture.h"
#include "fat_card_test.h"
#include "fat_image.h"

#include "dpg/dpg_file.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmux_test::fat_image;
using velmux_test::read_file;
using velmux_test::temp_dir;

std::string data_dir()
{
    return VELMUX_TEST_DATA_DIR;
}

// DPG files of the test clip, one per version asked, named as given.
std::vector<std::string> dpg_files(const temp_dir& folder, const std::vector<std::pair<std::string, int>>& files)
{
    std::vector<std::string> paths;
    for (const auto& [name, version] : files) {
        paths.push_back(folder.file(name));
        velmux_test::mux_clip(paths.back(), version, data_dir());
    }
    return paths;
}

card::send_plan planned(const std::vector<std::string>& inputs, const fat_image& image, bool rebuild_for_player = false)
{
    // Plans a send to the root of the image. The estimator is left empty because the inputs here
    // are DPG files, which need no conversion. The check is an EXPECT since an ASSERT cannot be
    // used in a function that returns a value; after a failure the plan comes back as far as it
    // was filled.
    card::plan_request request;
    request.inputs = inputs;
    request.folder = image.path().string();
    request.rebuild_for_player = rebuild_for_player;
    card::send_plan plan;
    EXPECT_FALSE(card::plan_send(request, {}, plan).has_value());
    return plan;
}

// What a send told in two ways: the report it returns at its end, and the files it told one by one
// on the way.
struct run_record {
    card::send_report report;
    std::vector<card::sent_file> told;

    // The results in the order they were told, so comparing the list checks the order of the files
    // as well as their outcomes.
    std::vector<card::sent_file::kind> kinds() const
    {
        std::vector<card::sent_file::kind> kinds;
        for (const auto& file : told) {
            kinds.push_back(file.result);
        }
        return kinds;
    }
};

run_record sent(const card::send_plan& plan, const card::send_observer& observer = {})
{
    run_record record;
    // The callback fills the list while the send runs; the report is set once run_send returns.
    record.report =
        card::run_send(plan, {}, 1, observer, [&](const card::sent_file& file) { record.told.push_back(file); });
    return record;
}

// Sorts a copy of the names, so the tests do not depend on the order in which the card lists its
// entries.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A file read back from the image, opened and checked as a DPG file.
streams::check_report check_of(const fat_image& image, const std::string& name, const temp_dir& scratch, int& version)
{
    // The file is first written to a scratch folder, because open_dpg takes a path and the image
    // hands out bytes.
    const auto copy = scratch.file("from-card-" + name);
    velmux_test::write_file(copy, image.bytes(name));
    const auto opened = dpg::open_dpg(copy);
    EXPECT_TRUE(opened.file.has_value()) << name;
    // A file that does not open gives version -1 and an empty report. An empty report has no
    // errors in it, so a caller has to check the version too.
    version = opened.file ? dpg::version_value(opened.file->header.Version) : -1;
    return opened.file ? streams::check_file(*opened.file) : streams::check_report{};
}

using kind = card::sent_file::kind;

// The number is the size of the image in KiB. These 4 MiB are what the test of the volume's total
// expects.
class card_send : public velmux_test::on_fat_card<4096> {};
// 1 MiB, small enough for a 2 MiB file to run out of room.
class small_card_send : public velmux_test::on_fat_card<1024> {};

TEST_F(card_send, putsEachFileOnTheCardByteForByteUnderTheNameFatTakes)
{
    const auto inputs = dpg_files(sources, {{"v0.dpg", 0}, {"a:b?.dpg", 2}, {"four.dpg", 4}});
    const auto plan = planned(inputs, image);
    ASSERT_EQ(plan.items.size(), 3U);
    EXPECT_EQ(plan.items[1].name, "a_b_.dpg");
    // Both the colon and the question mark were replaced, yet the fault is listed once: the list
    // tells kinds of fault, not places.
    EXPECT_EQ(plan.items[1].renamed, std::vector{card::name_fault::refused_character});
    for (const auto& item : plan.items) {
        EXPECT_EQ(item.action, card::send_action::copy) << item.input << ": " << item.sentence;
        // A file that is copied needs no estimate, so the planned size is exactly that of the
        // source.
        EXPECT_EQ(item.bytes, static_cast<std::int64_t>(fs::file_size(item.input)));
    }
    EXPECT_TRUE(plan.fits());
    EXPECT_EQ(plan.target.where.mount_point, image.path().string());

    const auto run = sent(plan);
    EXPECT_EQ(run.kinds(), (std::vector{kind::sent, kind::sent, kind::sent}));
    EXPECT_EQ(run.report.sent, 3U);
    // The image is read directly from here on, past the mount. Unmounting first makes sure that
    // what was written has reached it, and there is no point in reading on if that fails.
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(sorted(image.names()), (std::vector<std::string>{"a_b_.dpg", "four.dpg", "v0.dpg"}));
    EXPECT_EQ(image.bytes("v0.dpg"), read_file(inputs[0]));
    EXPECT_EQ(image.bytes("a_b_.dpg"), read_file(inputs[1]));
    EXPECT_EQ(image.bytes("four.dpg"), read_file(inputs[2]));
}

TEST_F(card_send, aSecondSendOfTheSameFilesWritesNothingAndKeepsADifferentFileOfTheSameName)
{
    const auto inputs = dpg_files(sources, {{"one.dpg", 0}, {"two.dpg", 2}});
    ASSERT_EQ(sent(planned(inputs, image)).report.sent, 2U);
    // Another file under the first one's name, in another case, as FAT compares names.
    velmux_test::mux_clip(sources.file("ONE.DPG"), 4, data_dir());
    // The source folder has to tell upper from lower case, as "one.dpg" and "ONE.DPG" stand there
    // side by side. The second file is already on the card with the same content. The other has
    // the name of a file there but different content, version 4 against version 0, so the one on
    // the card is kept.
    const auto again = planned({inputs[1], sources.file("ONE.DPG")}, image);
    EXPECT_TRUE(again.items[0].already_there);
    EXPECT_EQ(again.items[1].refused, card::refusal::kept_existing);
    EXPECT_EQ(sent(again).kinds(), (std::vector{kind::already_there, kind::refused}));
    ASSERT_TRUE(image.unmount());
    // The old content is still under the name, so the refused file has not replaced it.
    EXPECT_EQ(image.bytes("one.dpg"), read_file(inputs[0]));
}

TEST_F(card_send, twoInputsOfOneNameGetTwoNamesOnTheCard)
{
    // Two folders, so that each input can have its own name where it lies and the names meet only
    // on the card.
    const temp_dir first;
    const temp_dir second;
    const auto a = dpg_files(first, {{"clip.dpg", 0}});
    const auto b = dpg_files(second, {{"Clip.dpg", 2}});
    const auto plan = planned({a[0], b[0]}, image);
    // The names differ in case alone, which is no difference to FAT. The second gets the number 2
    // and keeps its own capital letter.
    EXPECT_EQ(plan.items[1].name, "Clip (2).dpg");
    EXPECT_EQ(plan.items[1].number, 2);
    sent(plan);
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.bytes("clip.dpg"), read_file(a[0]));
    EXPECT_EQ(image.bytes("Clip (2).dpg"), read_file(b[0]));
}

TEST_F(card_send, oneFileGivenTwiceOrByALinkIsSentOnce)
{
    const auto inputs = dpg_files(sources, {{"clip.dpg", 0}, {"other.dpg", 2}});
    fs::create_symlink(inputs[0], sources.file("link.dpg"));
    // Five inputs, two files: the first path comes again as it was, through a link and in another
    // spelling. Comparing the paths as text would miss the last two.
    const auto plan =
        planned({inputs[0], inputs[1], inputs[0], sources.file("link.dpg"), sources.file("./clip.dpg")}, image);
    ASSERT_EQ(plan.items.size(), 2U);
    // The file goes under the name it was first given by, not that of the link.
    EXPECT_EQ(plan.items[0].name, "clip.dpg");
    EXPECT_EQ(plan.items[1].name, "other.dpg");
    EXPECT_EQ(sent(plan).report.sent, 2U);
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(sorted(image.names()), (std::vector<std::string>{"clip.dpg", "other.dpg"}));
}

TEST_F(card_send, aVersion4FileGoesToAMoonshell1CardOnlyRebuiltAsVersion2)
{
    const temp_dir scratch;
    // The folder is made before planning, since the plan takes the player from the folders it
    // finds on the card.
    fs::create_directory(image.path() / "moonshl");
    const auto inputs = dpg_files(sources, {{"four.dpg", 4}});

    // Without leave to rebuild, a version 4 file is refused for this player. The same input is
    // planned again below with that leave, so the flag is the one difference between the two
    // plans.
    const auto refused = planned(inputs, image);
    EXPECT_EQ(refused.target.player, dpg::player_id::moonshell1);
    EXPECT_EQ(refused.target.player_from, card::player_source::folder);
    EXPECT_EQ(refused.items[0].refused, card::refusal::version_not_played);

    const auto plan = planned(inputs, image, true);
    ASSERT_EQ(plan.items[0].action, card::send_action::rebuild);
    EXPECT_EQ(plan.items[0].version, 2);
    const auto run = sent(plan);
    EXPECT_EQ(run.kinds(), std::vector{kind::sent});
    ASSERT_TRUE(image.unmount());
    int version = -1;
    const auto report = check_of(image, "four.dpg", scratch, version);
    // This also shows that the file opened at all, as check_of gives -1 otherwise.
    EXPECT_EQ(version, 2);
    EXPECT_FALSE(streams::has_errors(report.findings));
    // The same sound: the audio stream right after version 2's 48 header bytes.
    const auto bytes = image.bytes("four.dpg");
    const auto audio = read_file(data_dir() + "/clip.mp2");
    // Keeps the comparison below from reading past the end of a file that came out too short.
    ASSERT_GE(bytes.size(), 48 + audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 48));
    // Planned to the byte: the rebuilt file's size was known before it was made.
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), plan.items[0].bytes);
}

TEST_F(card_send, aBrokenGopListIsMadeAgainOnTheWay)
{
    const temp_dir scratch;
    const auto inputs = dpg_files(sources, {{"badgop.dpg", 2}});
    // The one entry's offset (after 48 + 4032 + 3518 bytes and its frame) points inside the sequence header.
    auto bytes = read_file(inputs[0]);
    // 48 + 4032 + 3518 = 7598 is where the GOP list begins, and 4 more bytes skip the frame
    // number, so byte 7602 belongs to the offset. The sums hold for this test clip alone: with
    // another clip the stream lengths here must change too.
    bytes[48 + 4032 + 3518 + 4] = 5;
    velmux_test::write_file(inputs[0], bytes);
    const auto plan = planned(inputs, image);
    ASSERT_EQ(plan.items[0].action, card::send_action::rebuild) << plan.items[0].sentence;
    EXPECT_EQ(sent(plan).kinds(), std::vector{kind::sent});
    ASSERT_TRUE(image.unmount());
    int version = -1;
    const auto report = check_of(image, "badgop.dpg", scratch, version);
    EXPECT_EQ(version, 2);
    // The rebuilt file must have no error of any kind, and whatever is said of its GOP list may be
    // information at most.
    for (const auto& f : report.findings) {
        EXPECT_NE(f.level, streams::severity::error) << f.code << ": " << f.message;
        EXPECT_TRUE(f.code.find("gop-list") == std::string::npos || f.level == streams::severity::info) << f.code;
    }
}

TEST_F(card_send, aCancelWhileAFileIsWrittenLeavesNoTraceOfItAndTheFilesBeforeWhole)
{
    const auto inputs = dpg_files(sources, {{"first.dpg", 4}, {"second.dpg", 4}, {"third.dpg", 0}});
    // An observer that returns false cancels the send. Items count from 0, so this one lets the
    // first file through and stops the second while it is being written.
    const auto run = sent(planned(inputs, image), [](const card::send_progress& progress) {
        return !(progress.item == 1 && progress.phase == card::send_phase::writing);
    });
    // The third file was not started, yet it is told as cancelled. After a full or lost card such
    // a file is told as not begun instead.
    EXPECT_EQ(run.kinds(), (std::vector{kind::sent, kind::cancelled, kind::cancelled}));
    EXPECT_TRUE(run.report.cancelled);
    // Looked at while the card is still mounted: the send itself has cleaned up by the time it
    // returns, and does not leave that to the unmounting.
    EXPECT_EQ(velmux_test::folder_entries(image.path()), std::vector<std::string>{"first.dpg"});
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.names(), std::vector<std::string>{"first.dpg"});
    EXPECT_EQ(image.bytes("first.dpg"), read_file(inputs[0]));
}

TEST_F(card_send, aCancelWhileTheCardIsReadBackKeepsNothingOfThatFile)
{
    const auto inputs = dpg_files(sources, {{"first.dpg", 0}, {"second.dpg", 4}});
    // By the time of reading back, the content of the second file has been written. A cancel at
    // this point must still take it off the card, because a file that was not compared to the end
    // does not count as sent.
    const auto run = sent(planned(inputs, image), [](const card::send_progress& progress) {
        return !(progress.item == 1 && progress.phase == card::send_phase::reading_back);
    });
    EXPECT_EQ(run.kinds(), (std::vector{kind::sent, kind::cancelled}));
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.names(), std::vector<std::string>{"first.dpg"});
}

TEST_F(small_card_send, aFullCardFailsTheWriteAndLeavesNoTemporary)
{
    const auto small = sources.file("small.bin");
    velmux_test::write_file(small, velmux_test::pattern(100 * 1024, 3));
    const auto large = sources.file("large.bin");
    velmux_test::write_file(large, velmux_test::pattern(2 * 1024 * 1024, 7));
    // The small file goes first, so that there is something on the card which the failing write
    // could damage.
    ASSERT_EQ(card::write_to_card(small, image.file("small.bin"), false).result, card::write_result::written);
    // Larger than the card: the write itself runs out of room, as it does when a card fills meanwhile.
    const auto full = card::write_to_card(large, image.file("large.bin"), false);
    // The error is dereferenced in the next check, so the test cannot go on without one.
    ASSERT_TRUE(full.error.has_value());
    EXPECT_EQ(full.result, card::write_result::card_full) << outcomes::line(*full.error);
    // The error names the file as the user knows it, not the temporary it was being written to.
    EXPECT_EQ(full.error->path, image.file("large.bin"));
    EXPECT_EQ(velmux_test::folder_entries(image.path()), std::vector<std::string>{"small.bin"});
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.names(), std::vector<std::string>{"small.bin"});
    EXPECT_EQ(image.bytes("small.bin"), read_file(small));
}

TEST_F(small_card_send, aCardThatFillsWhileAFileIsWrittenStopsTheSendWithTheFilesBeforeWhole)
{
    const auto inputs = dpg_files(sources, {{"first.dpg", 0}, {"second.dpg", 4}, {"third.dpg", 0}});
    const auto plan = planned(inputs, image);
    // The plan has to fit at first. Otherwise the test would show a card that was too small from
    // the start, not one that filled up on the way.
    ASSERT_TRUE(plan.fits());
    // Another program fills the card once the second file is begun.
    const auto filler = sources.file("filler.bin");
    // The flag lives in the lambda and lets the card be filled once, though the observer can be
    // called many times for an item. A second round could find less than 50 KiB free, and the
    // unsigned subtraction would wrap to a huge size.
    const auto run = sent(plan, [&, filled = false](const card::send_progress& progress) mutable {
        if (progress.item == 1 && !filled) {
            filled = true;
            const auto free_bytes = fs::space(image.path()).available;
            // The 50 KiB left must be less than the second file needs, which is why that one is
            // version 4. The clip as version 2 takes under 8 KiB and would still go on.
            velmux_test::write_file(filler, velmux_test::pattern(free_bytes - 50 * 1024, 1));
            EXPECT_EQ(card::write_to_card(filler, image.file("filler.bin"), false).result, card::write_result::written);
        }
        return true;
    });
    // A full card ends the whole send: the third file is not tried, even though it is smaller and
    // might have found room.
    EXPECT_EQ(run.kinds(), (std::vector{kind::sent, kind::card_full, kind::not_begun}));
    EXPECT_TRUE(run.report.stopped);
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(sorted(image.names()), (std::vector<std::string>{"filler.bin", "first.dpg"}));
    EXPECT_EQ(image.bytes("first.dpg"), read_file(inputs[0]));
}

TEST_F(card_send, aCardPulledOutStopsTheSendAndLeavesTheFilesBeforeWhole)
{
    const auto inputs = dpg_files(sources, {{"first.dpg", 0}, {"second.dpg", 4}, {"third.dpg", 0}});
    // The observer goes on returning true, so it is the failing write that stops the send and not
    // a cancel.
    const auto run = sent(planned(inputs, image), [&](const card::send_progress& progress) {
        if (progress.item == 1 && progress.phase == card::send_phase::writing) {
            image.pull_out();
        }
        return true;
    });
    // The checks below index the three entries, so the count must be right first. The file that
    // was not begun is told as well.
    ASSERT_EQ(run.told.size(), 3U);
    EXPECT_EQ(run.told[0].result, kind::sent);
    EXPECT_EQ(run.told[1].result, kind::write_failed);
    ASSERT_TRUE(run.told[1].error.has_value());
    // Here too the error carries the final name on the card and not that of the temporary.
    EXPECT_EQ(run.told[1].error->path, image.file("second.dpg"));
    EXPECT_EQ(run.told[2].result, kind::not_begun);
    EXPECT_TRUE(run.report.stopped);
    ASSERT_TRUE(image.unmount());
    // The temporary may be on the card still: nothing was left to remove it from. The file's own name
    // never is.
    const auto names = image.names();
    // The names are searched and not compared as a list, because a leftover temporary is allowed
    // but not required.
    EXPECT_NE(std::find(names.begin(), names.end(), "first.dpg"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "second.dpg"), names.end());
    // What is left is named as the next send removes it.
    for (const auto& name : names) {
        EXPECT_TRUE(name == "first.dpg" || name.starts_with(card::send_temporary_prefix)) << name;
    }
    EXPECT_EQ(image.bytes("first.dpg"), read_file(inputs[0]));
}

// A card taken out during a send keeps the temporary nothing was left to remove it from. The next send
// to that folder removes it: only a send names its temporaries so, and no two sends write to a card at
// once. What another command is writing there meanwhile is not touched.
TEST_F(card_send, theNextSendRemovesWhatASendCutShortLeftOnTheCard)
{
    fs::create_directory(image.path() / "Videos");
    // Two leftovers in one folder: the first has the prefix that sends use, the second that of
    // another command. The prefix is what decides which of them is removed.
    const auto left = image.path() / "Videos" / (std::string(card::send_temporary_prefix) + "123456789.part");
    const auto others = image.path() / "Videos" / ".velmux-987654321.part";
    velmux_test::write_file(left.string(), velmux_test::bytes(5000, 7));
    velmux_test::write_file(others.string(), velmux_test::bytes(300, 9));
    const auto inputs = dpg_files(sources, {{"one.dpg", 0}});
    auto plan = planned(inputs, image);
    // The plan was made for the root and is now pointed at the folder. That works because no
    // "one.dpg" stands in either place, so its decisions hold for both.
    plan.folder = (image.path() / "Videos").string();
    std::vector<std::string> written_as;
    const auto run = sent(plan, [&](const card::send_progress& progress) {
        // The folder is listed during the writing, the time at which the send's own temporary can
        // be seen.
        if (progress.phase == card::send_phase::writing) {
            for (const auto& entry : fs::directory_iterator(image.path() / "Videos")) {
                written_as.push_back(entry.path().filename().string());
            }
        }
        return true;
    });
    EXPECT_EQ(run.kinds(), std::vector{kind::sent});
    // The send's own temporary has the name a later send knows.
    ASSERT_FALSE(written_as.empty());
    // The old leftover has the same prefix, so it is left out by its name. What remains to be
    // found is a temporary this send has made itself.
    EXPECT_TRUE(std::any_of(written_as.begin(), written_as.end(), [&](const std::string& name) {
        return name.starts_with(card::send_temporary_prefix) && name != left.filename().string();
    }));
    ASSERT_TRUE(image.unmount());
    // The leftover of a send is gone, the other command's file is still there, and the send's own
    // temporary has become "one.dpg".
    EXPECT_EQ(sorted(image.names("Videos")), (std::vector<std::string>{".velmux-987654321.part", "one.dpg"}));
    EXPECT_EQ(image.bytes("Videos/one.dpg"), read_file(inputs[0]));
}

TEST_F(card_send, aCardBeingEjectedTakesNoSend)
{
    const auto plan = planned(dpg_files(sources, {{"one.dpg", 0}}), image);
    {
        // The lock is held until the end of this block. A send that runs into it writes nothing
        // and tells its files as not begun, with the reason in the report.
        const auto ejecting = card::lock_for_eject(plan.target.where);
        ASSERT_TRUE(ejecting.has_value());
        const auto run = sent(plan);
        EXPECT_TRUE(run.report.ejecting);
        EXPECT_EQ(run.kinds(), std::vector{kind::not_begun});
        EXPECT_TRUE(velmux_test::folder_entries(image.path()).empty());
    }
    {
        // This lock is kept in a variable so that it lasts through the block. The locks tried in
        // the checks below are temporaries and are let go at the end of their statements.
        const auto sending = card::lock_for_send(plan.target.where);
        ASSERT_TRUE(sending.has_value());
        // An eject needs the card for itself, so a single send under way is enough to keep it out.
        EXPECT_FALSE(card::lock_for_eject(plan.target.where).has_value());
        // Two sends to one card at once are fine.
        EXPECT_TRUE(card::lock_for_send(plan.target.where).has_value());
    }
    // Succeeds because both blocks have ended and let go of their locks.
    EXPECT_TRUE(card::lock_for_eject(plan.target.where).has_value());
}

TEST_F(card_send, aFileLargerThanFatHoldsIsRefusedAndTheRestPlanned)
{
    const auto video = sources.file("long.mkv");
    // One byte is enough for a video here, as the size in the plan comes from the estimator and
    // not from this file.
    velmux_test::write_file(video, {'v'});
    const auto dpg = dpg_files(sources, {{"short.dpg", 0}});
    // A converter of the test's own, whose estimate is one byte more than a FAT file holds.
    card::conversion_estimator estimator;
    estimator.estimate = [](const std::string&, const card::conversion_settings&) {
        card::conversion_estimate estimate;
        estimate.seconds = 36000;
        // 4294967295 + 1 = 4294967296 bytes, the first size a FAT file cannot have, so the test
        // stands right at the limit.
        estimate.bytes = card::fat_max_file_bytes + 1;
        estimate.version = 4;
        estimate.video_kbps = 256;
        return estimate;
    };
    card::plan_request request;
    request.inputs = {video, dpg[0]};
    request.folder = image.path().string();
    card::send_plan plan;
    // A file that is refused does not make the planning fail: the refusal is kept with its item,
    // and the next one is planned as usual.
    ASSERT_FALSE(card::plan_send(request, estimator, plan).has_value());
    ASSERT_EQ(plan.items.size(), 2U);
    // The name is that of the converted file, so the video's extension has been replaced.
    EXPECT_EQ(plan.items[0].name, "long.dpg");
    EXPECT_EQ(plan.items[0].refused, card::refusal::too_large_for_fat);
    EXPECT_EQ(plan.items[0].sentence, "would take 4.0 GiB (4294967296 bytes), more than a FAT file holds (4 GiB less "
                                      "one byte)");
    EXPECT_EQ(plan.items[1].action, card::send_action::copy);
    // A refused item takes no room: the plan fits a 4 MiB card although the first file alone would
    // need 4 GiB.
    EXPECT_TRUE(plan.fits());
}

// fusefat tells 0 blocks of a FAT32 volume: its space is unknown, not none.
class fat32_card_send : public velmux_test::on_fat_card<64 * 1024, 32> {
protected:
    void SetUp() override
    {
        // The base makes and mounts the image, so it comes first. It may skip the test itself, but
        // that only returns from its own SetUp; hence the question for IsSkipped() below before
        // the volume is looked at.
        on_fat_card::SetUp();
        card::volume where;
        // The call fills in the volume and returns an error if it cannot, so it has to stand
        // before the question about the space. Either outcome skips the test, which needs a volume
        // whose space is not told.
        if (!IsSkipped() && (card::volume_of(image.path().string(), where) || where.space_told())) {
            GTEST_SKIP() << "this fusefat tells the space of a FAT32 volume";
        }
    }
};

TEST_F(fat32_card_send, aVolumeThatTellsNoSpaceIsSentToAndNotFittedTo)
{
    const auto inputs = dpg_files(sources, {{"one.dpg", 0}, {"two.dpg", 4}});
    const auto plan = planned(inputs, image);
    EXPECT_FALSE(plan.target.where.space_told());
    // Unknown space must not be taken for 0 bytes free, or no file would fit and nothing would be
    // sent.
    EXPECT_TRUE(plan.fits());
    for (const auto& item : plan.items) {
        EXPECT_TRUE(item.fits) << item.name;
    }
    EXPECT_EQ(card::text::space_words(plan.target.where), "free space not told by its file system");
    EXPECT_EQ(sent(plan).report.sent, 2U);

    // Fitting needs the space to fit into.
    const auto video = sources.file("clip.mkv");
    velmux_test::write_file(video, {'v'});
    card::conversion_estimator estimator;
    estimator.estimate = [](const std::string&, const card::conversion_settings&) {
        card::conversion_estimate estimate;
        estimate.seconds = 60;
        estimate.bytes = 2'000'000;
        estimate.version = 4;
        estimate.video_kbps = 256;
        estimate.output.seconds = 60;
        return estimate;
    };
    card::plan_request request;
    request.inputs = {video};
    request.folder = image.path().string();
    // Asks for the conversion to be fitted to the free space, which is the one thing that cannot
    // be done without knowing it.
    request.fit = true;
    card::send_plan fitted;
    ASSERT_FALSE(card::plan_send(request, estimator, fitted).has_value());
    // The planning itself succeeds and the refusal is kept in the plan. That makes fits() false
    // here, while the plan above fits on the same volume.
    EXPECT_EQ(fitted.fit_refusal, card::text::no_space_to_fit);
    EXPECT_FALSE(fitted.fits());

    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.bytes("one.dpg"), read_file(inputs[0]));
    EXPECT_EQ(image.bytes("two.dpg"), read_file(inputs[1]));
}

TEST_F(card_send, aFolderAsACardHasItsVolumeAndThePlayerItsFoldersTell)
{
    fs::create_directories(image.path() / "MOONSHL2");
    fs::create_directories(image.path() / "video" / "series");
    card::card_info info;
    // The folder lies two levels down, yet the volume and the player are found from the root of
    // the card: the Moonshell folder stands there and not beside the one asked about.
    ASSERT_FALSE(card::describe_folder_card((image.path() / "video" / "series").string(), nullptr, {}, info));
    EXPECT_EQ(info.where.mount_point, image.path().string());
    EXPECT_EQ(info.where.file_system, "fuse.fusefat");
    EXPECT_EQ(info.label, "card");
    // The total is a little under the 4 MiB of the image, since the file system's own tables take
    // a share of it.
    EXPECT_GT(info.where.total_bytes, 3U * 1024 * 1024);
    EXPECT_LE(info.where.total_bytes, 4U * 1024 * 1024);
    EXPECT_LE(info.where.free_bytes, info.where.total_bytes);
    EXPECT_EQ(info.player, dpg::player_id::moonshell2);
    EXPECT_EQ(info.player_from, card::player_source::folder);
    EXPECT_FALSE(info.ejectable());
    // A player chosen by the user goes before the one the folders tell, and the source changes
    // with it.
    card::settle_player(info, {}, dpg::player_id::other);
    EXPECT_EQ(info.player, dpg::player_id::other);
    EXPECT_EQ(info.player_from, card::player_source::chosen);
}

} // namespace
