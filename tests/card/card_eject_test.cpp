// Eject through a UDisks2 client of the test's own, which records the calls it is asked for.
#include "card/eject.h"
#include "card/send_lock.h"
#include "card/volume.h"

#include "dpg_fixture.h"
#include "fat_card_test.h"
#include "fat_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmux_test::fat_image;
using velmux_test::temp_dir;

// Answers with whatever the test put in the fields and notes each call in order. A default
// bus_answer counts as success, so a test sets only the answer that is to fail. As calls are noted
// before answering, a refused one is in the list too.
class recording_udisks : public card::udisks_client {
public:
    card::udisks_objects held;
    card::bus_answer objects_answer;
    card::bus_answer unmount_answer;
    card::bus_answer power_off_answer;
    std::vector<std::string> calls;

    card::bus_answer objects(card::udisks_objects& found) override
    {
        calls.push_back("objects");
        // Filled in whatever the answer is, so a test can pair any objects with any answer.
        found = held;
        return objects_answer;
    }
    card::bus_answer unmount(const std::string& block) override
    {
        calls.push_back("unmount " + block);
        return unmount_answer;
    }
    card::bus_answer power_off(const std::string& drive) override
    {
        calls.push_back("power off " + drive);
        return power_off_answer;
    }
};

// Used both to build the objects and to spell the expected calls, so the two cannot drift apart.
constexpr const char* block_object = "/org/freedesktop/UDisks2/block_devices/sdb1";
constexpr const char* drive_object = "/org/freedesktop/UDisks2/drives/Reader";

// UDisks2's view of a card reader with the image "mounted" at its FUSE mount.
recording_udisks udisks_with_card(const fat_image& image, bool can_power_off = true)
{
    recording_udisks udisks;
    card::udisks_drive drive;
    drive.object = drive_object;
    drive.removable = true;
    drive.can_power_off = can_power_off;
    udisks.held.drives.push_back(drive);
    card::udisks_block block;
    block.object = block_object;
    // Ties the block to its drive: the path has to equal drive.object, or there would be no drive
    // to power off after the unmount.
    block.drive = drive_object;
    block.has_filesystem = true;
    // The card is recognised by this mount point, so it has to be the image's own path.
    block.mount_points = {image.path().string()};
    udisks.held.blocks.push_back(block);
    return udisks;
}

// Sets the kind outright, for an answer whose kind the test wants to choose itself;
// card::answer_of_error takes only the error's name and message.
card::bus_answer answer(card::bus_answer::kind kind, std::string error = {}, std::string message = {})
{
    return {kind, std::move(error), std::move(message)};
}

class card_eject : public velmux_test::on_fat_card<1024> {};

TEST_F(card_eject, unmountsThenPowersTheDriveOff)
{
    auto udisks = udisks_with_card(image);
    // Any folder on the card names it.
    std::filesystem::create_directory(image.path() / "videos");
    // Ejecting by a subfolder has to act on the whole card: the line expected below names the
    // mount point, not "videos".
    const auto outcome = card::eject_card((image.path() / "videos").string(), udisks);
    EXPECT_EQ(outcome.result, card::eject_result::ejected);
    // Comparing the whole list also checks the order: powering off before the unmount would fail
    // here.
    EXPECT_EQ(udisks.calls, (std::vector<std::string>{"objects", std::string("unmount ") + block_object,
                                                      std::string("power off ") + drive_object}));
    EXPECT_EQ(card::eject_line(outcome, "x"), image.path().string() + ": ejected: it can be taken out");
}

TEST_F(card_eject, aDriveThatCannotBePoweredOffIsOnlyUnmounted)
{
    auto udisks = udisks_with_card(image, false);
    const auto outcome = card::eject_card(image.path().string(), udisks);
    EXPECT_EQ(outcome.result, card::eject_result::unmounted);
    EXPECT_EQ(udisks.calls, (std::vector<std::string>{"objects", std::string("unmount ") + block_object}));
    // Unmounted counts as success, since the drive offers nothing more to do.
    EXPECT_TRUE(outcome.ok());
}

TEST_F(card_eject, saysSoWhenAnotherProgramHoldsTheCard)
{
    auto udisks = udisks_with_card(image);
    // This error name alone has to lead to busy instead of failed; the message given with it does
    // not appear in the expected line.
    udisks.unmount_answer = card::answer_of_error(card::udisks_busy_error, "Error unmounting: target is busy");
    const auto outcome = card::eject_card(image.path().string(), udisks);
    EXPECT_EQ(outcome.result, card::eject_result::busy);
    EXPECT_EQ(udisks.calls.size(), 2U) << "no power off after a refused unmount";
    EXPECT_EQ(card::eject_line(outcome, "x"),
              image.path().string() +
                  ": cannot be ejected: another program is using it (a file or folder of it is open); close it there "
                  "and eject again");
}

TEST_F(card_eject, isRefusedWhileASendWritesToTheCard)
{
    auto udisks = udisks_with_card(image);
    card::volume where;
    // volume_of returns something only on failure, hence the ASSERT_FALSE.
    ASSERT_FALSE(card::volume_of(image.path().string(), where));
    // Kept in a named variable so that the lock is still held when eject_card runs.
    const auto sending = card::lock_for_send(where);
    ASSERT_TRUE(sending.has_value());
    const auto outcome = card::eject_card(image.path().string(), udisks);
    EXPECT_EQ(outcome.result, card::eject_result::sending);
    // Not even the objects were asked for, so the lock is tested before UDisks2 is contacted.
    EXPECT_TRUE(udisks.calls.empty());
}

TEST_F(card_eject, isNotOfferedWithoutUDisks2OrForAFolderItDoesNotKnow)
{
    recording_udisks none;
    none.objects_answer = answer(card::bus_answer::kind::no_service, "org.freedesktop.DBus.Error.ServiceUnknown",
                                 "The name org.freedesktop.UDisks2 was not provided by any .service files");
    const auto without = card::eject_card(image.path().string(), none);
    EXPECT_EQ(without.result, card::eject_result::not_offered);
    EXPECT_EQ(card::eject_line(without, "x"), image.path().string() +
                                                  ": eject is not offered: UDisks2 cannot be reached (The name "
                                                  "org.freedesktop.UDisks2 was not provided by any .service files)");
    // Here UDisks2 answers well but knows no drives or blocks. The result is the same as without
    // the service, but the call list shows that the lookup took place and nothing was unmounted.
    recording_udisks other;
    const auto folder = card::eject_card(image.path().string(), other);
    EXPECT_EQ(folder.result, card::eject_result::not_offered);
    EXPECT_EQ(other.calls, std::vector<std::string>{"objects"});
}

TEST_F(card_eject, tellsWhichStepFailedAndWhy)
{
    auto udisks = udisks_with_card(image);
    // Any refusal other than busy ends as failed, and the line then names the step and repeats the
    // message from UDisks2.
    udisks.unmount_answer = card::answer_of_error("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                                                  "Not authorized to perform operation");
    const auto refused = card::eject_card(image.path().string(), udisks);
    EXPECT_EQ(refused.result, card::eject_result::failed);
    EXPECT_EQ(card::eject_line(refused, "x"),
              image.path().string() + ": could not be ejected: unmount failed: Not authorized to perform operation");

    // A fresh client, so that the refused unmount above has no part in this case. Once the unmount
    // has succeeded, a failed power off does not turn the result into failed: the card can be
    // taken out, and the line only adds the reason.
    auto stays_on = udisks_with_card(image);
    stays_on.power_off_answer = card::answer_of_error("org.freedesktop.UDisks2.Error.Failed", "Error powering off");
    const auto unmounted = card::eject_card(image.path().string(), stays_on);
    EXPECT_EQ(unmounted.result, card::eject_result::unmounted);
    EXPECT_EQ(card::eject_line(unmounted, "x"),
              image.path().string() +
                  ": unmounted, but its drive could not be powered off (Error powering off); it can be taken out");
}

} // namespace
