// The rules a send and the card list apply, on records made by hand: which DPG file is copied, rebuilt
// or refused for which player, which of UDisks2's volumes are cards, and a file's room on a card.
#include "card/send_plan.h"
#include "card/udisks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using card::refusal;
using card::send_action;
using dpg::player_id;

// One row: a checked file, a player and what must be decided. The version is set for refused rows
// too. A version 4 file refused for Moonshell 1 tells 2, the version a rebuild would write, while
// a file refused for its bitrate or for an error keeps its own 4.
struct judgement_case {
    std::string name;
    card::checked_dpg file;
    player_id player;
    bool rebuild_for_player;
    send_action action;
    refusal refused;
    int version; // written
};

// The sentence is shared by file_of and the test of the words, which expects to get it back from
// the judgement unchanged.
constexpr const char* too_fast = "The second of video from 7 s takes 300 kbit/s; Moonshell 1 keeps up with 192 kbit/s "
                                 "in any second.";

// Makes a file the check found nothing wrong with, unless told otherwise. A bitrate sentence that
// is not empty is the whole mark of a file that is too fast; no separate flag is set for it.
card::checked_dpg file_of(int version, bool mends = false, bool fast = false)
{
    card::checked_dpg file;
    file.version = version;
    file.rebuild_mends = mends;
    if (fast) {
        file.bitrate_sentence = too_fast;
    }
    return file;
}

class send_rule : public testing::TestWithParam<judgement_case> {};

TEST_P(send_rule, decidesWhatIsWritten)
{
    const auto& c = GetParam();
    const auto judged = card::judge_dpg(c.file, dpg::player(c.player), c.rebuild_for_player);
    EXPECT_EQ(judged.action, c.action);
    EXPECT_EQ(judged.refused, c.refused);
    EXPECT_EQ(judged.version, c.version);
    // A sentence goes with a refusal and with nothing else: a copy or a rebuild must leave it
    // empty.
    EXPECT_EQ(judged.sentence.empty(), c.refused == refusal::none);
}

card::checked_dpg with_error()
{
    // The file is also marked as one a rebuild mends, so the row made from it shows that an error
    // sentence outweighs the mending: it is refused even when a rebuild is asked for.
    auto file = file_of(4, true);
    file.error_sentences = {"The audio stream at offset 48 ends past the file's end."};
    return file;
}

card::checked_dpg with_warning()
{
    // Version 2 is played by Moonshell 1 as it stands, so the warning is the one thing that could
    // hold this file back, and it must not.
    auto file = file_of(2);
    file.warnings = {"The header plays the video at 30 FPS; the console shows at most 24."};
    return file;
}

// Moonshell 2 plays versions 0 to 4 up to 460 kbit/s; Moonshell 1 versions 0 to 3 up to 192 kbit/s,
// and a conversion for it writes version 2; other players version 0 alone.
INSTANTIATE_TEST_SUITE_P(
    table, send_rule,
    testing::Values(
        judgement_case{"v4_moonshell2", file_of(4), player_id::moonshell2, false, send_action::copy, refusal::none, 4},
        judgement_case{"v4_moonshell1", file_of(4), player_id::moonshell1, false, send_action::refuse,
                       refusal::version_not_played, 2},
        judgement_case{"v4_moonshell1_rebuilt", file_of(4), player_id::moonshell1, true, send_action::rebuild,
                       refusal::none, 2},
        judgement_case{"v2_other_rebuilt", file_of(2), player_id::other, true, send_action::rebuild, refusal::none, 0},
        judgement_case{"v0_other", file_of(0), player_id::other, false, send_action::copy, refusal::none, 0},
        judgement_case{"v3_moonshell1", file_of(3), player_id::moonshell1, false, send_action::copy, refusal::none, 3},
        judgement_case{"v3_mended_becomes_v2", file_of(3, true), player_id::moonshell1, false, send_action::rebuild,
                       refusal::none, 2},
        judgement_case{"v2_mended", file_of(2, true), player_id::moonshell2, false, send_action::rebuild, refusal::none,
                       2},
        judgement_case{"v4_mended", file_of(4, true), player_id::moonshell2, false, send_action::rebuild, refusal::none,
                       4},
        judgement_case{"too_fast_even_rebuilt", file_of(4, false, true), player_id::moonshell1, true,
                       send_action::refuse, refusal::bitrate_above_player, 4},
        judgement_case{"error_not_mended", with_error(), player_id::moonshell2, true, send_action::refuse,
                       refusal::check_error, 4},
        judgement_case{"warning_only", with_warning(), player_id::moonshell1, false, send_action::copy, refusal::none,
                       2}),
    [](const auto& info) { return info.param.name; });

TEST(send_rule_words, tellsTheCheckSentenceAndTheWayOut)
{
    // The table refuses this same file with a rebuild asked for; here none is asked for, and the
    // sentence of the check still comes through word for word.
    const auto refused = card::judge_dpg(with_error(), dpg::player(player_id::moonshell2), false);
    EXPECT_EQ(refused.sentence, "The audio stream at offset 48 ends past the file's end.");
    auto unplayed = file_of(4);
    unplayed.version_sentence = "The file is version 4, not one of the versions for Moonshell 1: 0, 1, 2 and 3.";
    EXPECT_EQ(card::judge_dpg(unplayed, dpg::player(player_id::moonshell1), false).sentence, unplayed.version_sentence);
    // A version the check has no sentence for.
    EXPECT_EQ(card::judge_dpg(file_of(7), dpg::player(player_id::moonshell1), false).sentence,
              "The file is version 7, which Moonshell 1 does not play.");
    EXPECT_EQ(card::judge_dpg(file_of(2, false, true), dpg::player(player_id::moonshell1), false).sentence, too_fast);
    // Warnings travel as notes and not as the sentence, because the file is copied all the same.
    EXPECT_EQ(card::judge_dpg(with_warning(), dpg::player(player_id::moonshell1), false).notes,
              with_warning().warnings);
}

// One row: the properties of a drive and of the one volume on it, and whether the two together
// count as a card.
struct volume_case {
    std::string name;
    bool removable;
    bool media_removable;
    bool ejectable;
    bool has_filesystem;
    std::vector<std::string> mount_points;
    bool hint_ignore;
    bool card;
};

class card_rule : public testing::TestWithParam<volume_case> {};

TEST_P(card_rule, takesMountedVolumesOfDrivesThatComeOut)
{
    const auto& c = GetParam();
    card::udisks_objects objects;
    card::udisks_drive drive;
    drive.object = "/org/freedesktop/UDisks2/drives/reader";
    drive.removable = c.removable;
    drive.media_removable = c.media_removable;
    drive.ejectable = c.ejectable;
    objects.drives.push_back(drive);
    card::udisks_block block;
    block.object = "/org/freedesktop/UDisks2/block_devices/sdb1";
    // A block names its drive by object path. Both must hold the same path, or the volume has no
    // drive to be judged by.
    block.drive = drive.object;
    block.has_filesystem = c.has_filesystem;
    block.mount_points = c.mount_points;
    block.hint_ignore = c.hint_ignore;
    objects.blocks.push_back(block);
    // A loop device, whose drive is "/", is never a card.
    card::udisks_block loop = block;
    // The loop device keeps the volume's file system and mount points, so its drive is all that
    // rules it out. If it were taken, a row that expects one card would count two.
    loop.object = "/org/freedesktop/UDisks2/block_devices/loop0";
    loop.drive = "/";
    objects.blocks.push_back(loop);

    const auto cards = card::udisks_cards(objects);
    // This has to be an ASSERT: front() on an empty list is undefined, so the test must end here
    // when the count is wrong.
    ASSERT_EQ(cards.size(), c.card ? 1U : 0U);
    if (c.card) {
        EXPECT_EQ(cards.front().block.object, block.object);
        EXPECT_EQ(cards.front().drive.object, drive.object);
    }
}

// One of the three drive flags is enough, as the first three rows show by setting one each. The
// internal disk is mounted but has none of them. The hidden row is the USB stick again with the
// ignore hint set, so the hint alone turns a card into no card.
INSTANTIATE_TEST_SUITE_P(
    table, card_rule,
    testing::Values(volume_case{"usb_stick", true, false, false, true, {"/media/u/CARD"}, false, true},
                    volume_case{"sd_reader", false, true, false, true, {"/media/u/CARD"}, false, true},
                    volume_case{"ejectable_only", false, false, true, true, {"/media/u/CARD"}, false, true},
                    volume_case{"internal_disk", false, false, false, true, {"/home"}, false, false},
                    volume_case{"not_mounted", true, false, false, true, {}, false, false},
                    volume_case{"no_filesystem", true, false, false, false, {}, false, false},
                    volume_case{"hidden", true, false, false, true, {"/media/u/CARD"}, true, false}),
    [](const auto& info) { return info.param.name; });

// Sizes are rounded up to whole clusters: 32768 bytes fill one cluster, and one byte more takes a
// second, 65536 in all. An empty file takes no cluster. With a cluster size of 0 there is nothing
// to round to, and the size comes back as it is.
TEST(card_space, countsWholeClusters)
{
    EXPECT_EQ(card::on_card_bytes(0, 32768), 0);
    EXPECT_EQ(card::on_card_bytes(1, 32768), 32768);
    EXPECT_EQ(card::on_card_bytes(32768, 32768), 32768);
    EXPECT_EQ(card::on_card_bytes(32769, 32768), 65536);
    EXPECT_EQ(card::on_card_bytes(100, 0), 100);
    EXPECT_TRUE(card::is_fat("vfat"));
    EXPECT_TRUE(card::is_fat("FAT32"));
    // This is the type a card mounted through FUSE reports, as the send tests do. "exfat" below
    // also ends in "fat" but is a different file system, so looking for those letters is not
    // enough.
    EXPECT_TRUE(card::is_fat("fuse.fusefat"));
    EXPECT_FALSE(card::is_fat("exfat"));
    EXPECT_FALSE(card::is_fat("ext4"));
}

} // namespace
