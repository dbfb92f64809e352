#include "dpg/players.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using dpg::player_id;

TEST(players, namesAreFoundInAnyCaseAndNothingElseIs)
{
    EXPECT_EQ(dpg::find_player("moonshell 1"), player_id::moonshell1);
    EXPECT_EQ(dpg::find_player("MOONSHELL 2"), player_id::moonshell2);
    EXPECT_EQ(dpg::find_player("other players"), player_id::other);
    EXPECT_EQ(dpg::find_player("Moonshell"), std::nullopt);
    EXPECT_EQ(dpg::find_player("Moonshell 2 "), std::nullopt);
    EXPECT_EQ(dpg::player_names(), "\"Moonshell 2\", \"Moonshell 1\" or \"Other players\"");
}

TEST(players, eachPlaysTheVersionsItReadsAndMakesOneOfThem)
{
    struct row {
        player_id id;
        std::vector<int> plays;
    };
    for (const row& r : {row{player_id::moonshell2, {0, 1, 2, 3, 4}}, row{player_id::moonshell1, {0, 1, 2, 3}},
                         row{player_id::other, {0}}}) {
        const dpg::player_profile& profile = dpg::player(r.id);
        for (int version = -1; version <= 9; ++version) {
            bool expected = std::find(r.plays.begin(), r.plays.end(), version) != r.plays.end();
            EXPECT_EQ(profile.plays_version(version), expected) << profile.name << " version " << version;
        }
        EXPECT_TRUE(profile.plays_version(profile.default_version)) << profile.name;
        EXPECT_LE(profile.default_video_kbps, profile.max_video_kbps) << profile.name;
    }
    EXPECT_EQ(dpg::default_player().id, player_id::moonshell2);
    EXPECT_EQ(dpg::player(player_id::moonshell1).max_video_kbps, 192);
}

// A conversion asks the encoder for at most 5/6 of the limit on average, and the rest is the buffer's
// room for the seconds that need more.
TEST(players, limitsCountWholeSecondsOfPictures)
{
    EXPECT_EQ(dpg::player(player_id::moonshell1).highest_average_kbps(), 160);
    EXPECT_EQ(dpg::player(player_id::moonshell2).highest_average_kbps(), 383);
    EXPECT_EQ(dpg::player(player_id::moonshell1).max_video_bytes_per_second(), 24'000);
    EXPECT_EQ(dpg::pictures_in_a_second(24), 24);
    // 24000/1001 fps: 24 pictures take a little more than a second, 23 a little less.
    EXPECT_EQ(dpg::pictures_in_a_second(24000.0 / 1001), 24);
    EXPECT_EQ(dpg::pictures_in_a_second(12.5), 13);
    EXPECT_EQ(dpg::pictures_in_a_second(0), 0);
}

TEST(players, aCardTellsItsPlayerByItsRootFolders)
{
    using folders = std::vector<std::string>;
    EXPECT_EQ(dpg::player_of_card(folders{"_nds", "MOONSHL2", "video"}), player_id::moonshell2);
    EXPECT_EQ(dpg::player_of_card(folders{"__rpg", "moonshl"}), player_id::moonshell1);
    // A card that has been given Moonshell 2 over an old 1.x keeps both folders; the newer one plays.
    EXPECT_EQ(dpg::player_of_card(folders{"moonshl", "moonshl2"}), player_id::moonshell2);
    EXPECT_EQ(dpg::player_of_card(folders{"_nds", "moonshl2.old"}), std::nullopt);
    EXPECT_EQ(dpg::player_of_card(folders{}), std::nullopt);
}

} // namespace
