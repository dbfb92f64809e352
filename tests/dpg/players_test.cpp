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
