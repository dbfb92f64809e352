// The library window's side list without the window: the folders of this computer, the cards UDisks2
// shows and the folders picked as cards, what leaves the list, and what is remembered of each card.
#include "dpg_fixture.h"

#include "flow/card_places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmux_test::temp_dir;

// A card as UDisks2's records tell it, mounted at `mount_point`.
card::card_info udisks_card(const fs::path& mount_point, const std::string& label, const std::string& uuid,
                            const std::string& block)
{
    // volume_of reads the real file system below the temp folder, so a folder that does not exist
    // fails here. The lines after it replace the mount point and file system, so the record reads
    // as a FAT card whatever disk the test runs on.
    card::card_info info;
    EXPECT_FALSE(card::volume_of(mount_point.string(), info.where).has_value());
    info.where.mount_point = mount_point.string();
    info.where.file_system = "vfat";
    info.label = label;
    info.uuid = uuid;
    info.block_object = "/org/freedesktop/UDisks2/block_devices/" + block;
    info.drive_object = "/org/freedesktop/UDisks2/drives/" + block;
    return info;
}

std::vector<std::string> labels(const flow::card_places& places)
{
    // The order of cards() is kept, so a comparison with this list checks the order of the entries
    // as well as which ones are there.
    std::vector<std::string> shown;
    for (const auto& place : places.cards()) {
        shown.push_back(place.card.label);
    }
    return shown;
}

TEST(card_places, cardsComeAndGoAsUDisks2ShowsThemAndAPickedFolderIsListedOnce)
{
    const temp_dir a;
    const temp_dir b;
    const temp_dir picked;
    flow::card_places places;
    // set_found answers with the cards that left since the call before. Nothing was listed yet, so
    // the answer is empty.
    EXPECT_TRUE(places.set_found({udisks_card(a.path(), "NDSCARD", "1234-ABCD", "sdb1")}).empty());
    ASSERT_FALSE(places.add_picked(picked.path().string()).has_value());
    // The mount point of a card UDisks2 shows, picked as well: one entry, UDisks2's, which can be ejected.
    ASSERT_FALSE(places.add_picked(a.path().string()).has_value());
    EXPECT_EQ(labels(places), (std::vector<std::string>{"NDSCARD", picked.path().filename().string()}));
    EXPECT_TRUE(places.cards()[0].card.ejectable());
    EXPECT_FALSE(places.cards()[1].card.ejectable());

    // The argument is the whole list UDisks2 shows, not a change to it: the card at sdb1 is
    // missing from it and so counts as gone.
    const auto gone = places.set_found({udisks_card(b.path(), "OTHER", "5678-EF01", "sdc1")});
    ASSERT_EQ(gone.size(), 1U);
    EXPECT_EQ(gone[0].card.label, "NDSCARD");
    // The flag tells a card pulled out from one that was ejected; just the second wording may say
    // that it can be taken out.
    EXPECT_EQ(flow::card_gone_line(gone[0], false), "NDSCARD was removed; its files are no longer listed");
    EXPECT_EQ(flow::card_gone_line(gone[0], true),
              "NDSCARD was ejected and can be taken out; its files are no longer listed");
    // The picked mount point, no longer UDisks2's, shows as the folder it is.
    EXPECT_EQ(labels(places),
              (std::vector<std::string>{"OTHER", picked.path().filename().string(), a.path().filename().string()}));
    // The pick made while UDisks2's entry covered the same path was kept, which is why the folder
    // can come back here without being picked again.
    EXPECT_EQ(places.find(a.path().string())->picked, true);

    // A folder that does not exist is refused with an error naming its path, and the list checked
    // below has no entry for it.
    EXPECT_EQ(places.add_picked((picked.path() / "none").string())->path, (picked.path() / "none").string());
    places.remove_picked(picked.path().string());
    EXPECT_EQ(labels(places), (std::vector<std::string>{"OTHER", a.path().filename().string()}));
}

TEST(card_places, aPickedFolderThatGoesIsKeptAbsentAndTold)
{
    // The picked folder lies below the temp folder, so the test can remove it and make it again
    // while root stays.
    const temp_dir root;
    const auto reader = root.path() / "reader";
    fs::create_directory(reader);
    flow::card_places places;
    ASSERT_FALSE(places.add_picked(reader.string()).has_value());
    EXPECT_TRUE(places.measure().empty());
    fs::remove(reader);
    // measure() looks at the folders again and returns those that went away since the last look.
    const auto gone = places.measure();
    ASSERT_EQ(gone.size(), 1U);
    EXPECT_EQ(gone[0].folder, reader.string());
    // The entry stays in the list with present false, unlike a card UDisks2 no longer shows, which
    // leaves it.
    ASSERT_EQ(places.cards().size(), 1U);
    EXPECT_FALSE(places.cards()[0].present);
    EXPECT_EQ(flow::card_details(places.cards()[0]).at(3),
              (std::pair<std::string, std::string>{"Space", "not there now"}));
    // The loss is told once: a folder already known to be absent is not returned again.
    EXPECT_TRUE(places.measure().empty());
    fs::create_directory(reader);
    places.measure();
    EXPECT_TRUE(places.cards()[0].present);
}

TEST(card_places, thePlayerIsTheUsersForTheVolumeElseItsFoldersTell)
{
    const temp_dir a;
    const temp_dir b;
    const temp_dir picked;
    // The two marker folders differ in case as well as in name, and both must be recognised:
    // MOONSHL2 for Moonshell 2, moonshl for Moonshell 1.
    fs::create_directory(a.path() / "MOONSHL2");
    fs::create_directory(picked.path() / "moonshl");
    flow::card_places places;
    places.set_found({udisks_card(a.path(), "NDSCARD", "1234-ABCD", "sdb1")});
    ASSERT_FALSE(places.add_picked(picked.path().string()).has_value());
    EXPECT_EQ(places.cards()[0].card.player, dpg::player_id::moonshell2);
    EXPECT_EQ(places.cards()[0].card.player_from, card::player_source::folder);
    // A folder used as a card: its own folders tell, not those at its volume's root.
    EXPECT_EQ(places.cards()[1].card.player, dpg::player_id::moonshell1);
    // A picked folder is remembered under its path; a card with a UUID is remembered under that,
    // as the calls below show.
    EXPECT_EQ(places.cards()[1].key, picked.path().string());

    // The choice of the user wins over the MOONSHL2 folder, which is still on the card.
    places.set_player("1234-ABCD", dpg::player_id::other);
    EXPECT_EQ(places.cards()[0].card.player, dpg::player_id::other);
    EXPECT_EQ(flow::card_details(places.cards()[0]).at(4),
              (std::pair<std::string, std::string>{"Player", "Other players (chosen)"}));
    // The same file system in another reader, mounted elsewhere, is known by its UUID.
    places.set_found({udisks_card(b.path(), "NDSCARD", "1234-ABCD", "sdd1")});
    // The folder b holds no marker folder, so this answer can come from nothing but the choice
    // kept for the UUID.
    EXPECT_EQ(places.cards()[0].card.player, dpg::player_id::other);
    EXPECT_EQ(places.memory().players.at("1234-ABCD"), dpg::player_id::other);

    // No value forgets the choice. The player is Moonshell 2 again, but now as the fallback,
    // because b has no folder that tells; player_from is what shows the difference.
    places.set_player("1234-ABCD", std::nullopt);
    EXPECT_EQ(places.cards()[0].card.player, dpg::player_id::moonshell2);
    EXPECT_EQ(places.cards()[0].card.player_from, card::player_source::fallback);
}

TEST(card_places, theVideoFolderIsRememberedBelowTheCardWhereverItIsMounted)
{
    const temp_dir a;
    const temp_dir b;
    // The same folders are made below both mount points, because a remembered folder is given back
    // just while it exists.
    fs::create_directories(a.path() / "Videos" / "Series");
    fs::create_directories(b.path() / "Videos" / "Series");
    flow::card_places places;
    places.set_found({udisks_card(a.path(), "NDSCARD", "1234-ABCD", "sdb1")});
    // A copy, since the next set_found replaces the list it was taken from.
    const auto first = places.cards()[0];
    EXPECT_EQ(places.video_folder(first), "");
    // A folder outside the card's mount point is refused, as it could not be written as a path
    // below the card.
    EXPECT_FALSE(places.set_video_folder(first, b.path().string()));
    EXPECT_TRUE(places.set_video_folder(first, (a.path() / "Videos" / "Series").string()));
    // What is kept is the part below the mount point, under the card's UUID. Joined to the new
    // mount point b, it gives b's Videos/Series further down.
    EXPECT_EQ(places.memory().video_folders.at("1234-ABCD"), "Videos/Series");

    places.set_found({udisks_card(b.path(), "NDSCARD", "1234-ABCD", "sdb1")});
    EXPECT_EQ(places.video_folder(places.cards()[0]), (b.path() / "Videos" / "Series").string());
    fs::remove(b.path() / "Videos" / "Series");
    EXPECT_EQ(places.video_folder(places.cards()[0]), "");
    // The card's own folder.
    EXPECT_TRUE(places.set_video_folder(places.cards()[0], b.path().string()));
    EXPECT_EQ(places.video_folder(places.cards()[0]), b.path().string());
}

TEST(card_places, thisComputerListsTheFolderOpenedLastFirstAndEachFolderOnce)
{
    flow::card_places places;
    EXPECT_TRUE(places.add_folder("/home/u/Videos"));
    // The slash at the end does not make it another folder, so nothing is added and the answer is
    // false.
    EXPECT_FALSE(places.add_folder("/home/u/Videos/"));
    places.set_opened_folder("/home/u/Films");
    EXPECT_EQ(places.folders(), (std::vector<std::string>{"/home/u/Films", "/home/u/Videos"}));
    // The next folder opened takes the place of the one before; one the user added stays.
    places.set_opened_folder("/home/u/Videos");
    // Films was opened but not added, so it leaves. Videos is now both opened and added, and still
    // takes one line.
    EXPECT_EQ(places.folders(), std::vector<std::string>{"/home/u/Videos"});
    places.set_opened_folder("/home/u/Clips");
    EXPECT_EQ(places.folders(), (std::vector<std::string>{"/home/u/Clips", "/home/u/Videos"}));
    // The folder opened last is no part of the added ones, so Clips is missing here.
    EXPECT_EQ(places.added_folders(), std::vector<std::string>{"/home/u/Videos"});
    // A card's mount point opened: the card is what is listed.
    const temp_dir mount_point;
    // Until UDisks2 shows a card there, the mount point is a folder like the others and is listed
    // as one.
    places.set_opened_folder(mount_point.path().string());
    EXPECT_EQ(places.folders(), (std::vector<std::string>{mount_point.path().string(), "/home/u/Videos"}));
    places.set_found({udisks_card(mount_point.path(), "NDSCARD", "1234-ABCD", "sdb1")});
    EXPECT_EQ(places.folders(), std::vector<std::string>{"/home/u/Videos"});
    places.set_opened_folder("/home/u/Clips");
    // Removing an added folder leaves the one opened last in place.
    places.remove_folder("/home/u/Videos");
    EXPECT_EQ(places.folders(), std::vector<std::string>{"/home/u/Clips"});
    EXPECT_TRUE(places.added_folders().empty());
}

} // namespace
