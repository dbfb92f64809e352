#include "dpg_fixture.h"
#include "findings.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "start_codes.h"

#include "dpg/players.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The check judges a file for a player: the versions it plays, and the video bitrate it keeps up with
// in any second, counted here from the tests' own reading of the stream.
namespace {

using dpg::player_id;
using media_test::find;
using media_test::listing;
using media_test::value;
using velmux_test::bytes;

// The clip's video with `stuffing` zero bytes before the headers of picture `after` + 1 (stream order),
// which MPEG-1 allows before any start code and which the picture before them takes as its own.
bytes stuffed_video(const bytes& video, std::size_t after, std::size_t stuffing)
{
    const auto pictures = velmux_test::oracle_pictures(video);
    const auto at = static_cast<std::ptrdiff_t>(pictures.at(after + 1).start);
    bytes stuffed(video.begin(), video.begin() + at);
    stuffed.insert(stuffed.end(), stuffing, 0);
    stuffed.insert(stuffed.end(), video.begin() + at, video.end());
    return stuffed;
}

// The most bytes `in_a_second` consecutive pictures take, and the first picture of the first run
// that takes them: each picture from where a decoder starts on it to where the next one's starts.
std::pair<std::int64_t, std::size_t> largest_second(const bytes& video, std::size_t in_a_second)
{
    const auto pictures = velmux_test::oracle_pictures(video);
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto end = i + 1 < pictures.size() ? pictures[i + 1].start : static_cast<std::int64_t>(video.size());
        sizes.push_back(end - (i == 0 ? 0 : pictures[i].start));
    }
    std::pair<std::int64_t, std::size_t> largest{0, 0};
    for (std::size_t first = 0; first + in_a_second <= sizes.size(); ++first) {
        std::int64_t sum = 0;
        for (std::size_t i = first; i < first + in_a_second; ++i) {
            sum += sizes[i];
        }
        if (sum > largest.first) {
            largest = {sum, first};
        }
    }
    return largest;
}

bytes file_of(media_test::clip clip, char version)
{
    return media_test::build_dpg_with_gop_list(clip, media_test::gop_entries(clip.video), version);
}

struct version_case {
    player_id player;
    char version;
    bool plays;
};

class player_versions : public testing::TestWithParam<version_case> {};

TEST_P(player_versions, warnOfAVersionThePlayerDoesNotPlay)
{
    const auto& param = GetParam();
    const auto& player = dpg::player(param.player);
    const auto findings =
        media_test::check_of_bytes(file_of(media_test::shared_clip("fps15_mono"), param.version), player).findings;
    const auto* warning = find(findings, "version-not-played-by-player");
    ASSERT_EQ(warning == nullptr, param.plays) << listing(findings);
    if (warning != nullptr) {
        EXPECT_EQ(warning->level, streams::severity::warning);
        EXPECT_EQ(value(*warning, "version"), param.version - '0');
    }
}

INSTANTIATE_TEST_SUITE_P(
    profiles, player_versions,
    testing::Values(version_case{player_id::moonshell2, '4', true}, version_case{player_id::moonshell2, '2', true},
                    version_case{player_id::moonshell1, '4', false}, version_case{player_id::moonshell1, '2', true},
                    version_case{player_id::other, '2', false}),
    [](const auto& info) {
        auto name = std::string(dpg::player(info.param.player).name) + "_version" + std::string(1, info.param.version);
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(player_versions, areToldInOneSentence)
{
    const auto findings = media_test::check_of_bytes(file_of(media_test::shared_clip("fps15_mono"), '4'),
                                                     dpg::player(player_id::moonshell1))
                              .findings;
    const auto* warning = find(findings, "version-not-played-by-player");
    ASSERT_NE(warning, nullptr) << listing(findings);
    EXPECT_EQ(warning->message, "The file is version 4, not one of the versions for Moonshell 1: 0, 1, 2 and 3.");
}

// A second of 15 pictures that takes about 30 kB (240 kbit/s): above Moonshell 1's 192, within
// Moonshell 2's 460; the plain clip is within both.
TEST(player_bitrate, warnsOfTheLargestSecondAboveThePlayersLimitWhereItBegins)
{
    auto clip = media_test::shared_clip("fps15_mono");
    const auto plain = largest_second(clip.video, 15);
    ASSERT_LT(plain.first * 8, 192'000) << "the plain clip is already above the limit";
    clip.video = stuffed_video(clip.video, 20, 30'000 - static_cast<std::size_t>(plain.first));
    const auto stuffed = largest_second(clip.video, 15);
    ASSERT_GT(stuffed.first * 8, 192'000);
    ASSERT_LT(stuffed.first * 8, 460'000);

    for (const auto id : {player_id::moonshell1, player_id::moonshell2}) {
        SCOPED_TRACE(dpg::player(id).name);
        const auto findings = media_test::check_of_bytes(file_of(clip, '2'), dpg::player(id)).findings;
        EXPECT_FALSE(streams::has_errors(findings)) << listing(findings);
        const auto* warning = find(findings, "video-bitrate-above-player");
        if (id == player_id::moonshell2) {
            EXPECT_EQ(warning, nullptr) << listing(findings);
            continue;
        }
        ASSERT_NE(warning, nullptr) << listing(findings);
        EXPECT_EQ(warning->level, streams::severity::warning);
        EXPECT_NEAR(value(*warning, "largest_second_kbps"), stuffed.first * 8 / 1000.0, 0.001);
        EXPECT_EQ(value(*warning, "player_max_kbps"), 192);
        // Stream order is display order without B pictures.
        EXPECT_NEAR(value(*warning, "from_seconds"), stuffed.second / 15.0, 0.001);
    }
    const auto plain_findings = media_test::check_of_bytes(file_of(media_test::shared_clip("fps15_mono"), '2'),
                                                           dpg::player(player_id::moonshell1))
                                    .findings;
    EXPECT_EQ(find(plain_findings, "video-bitrate-above-player"), nullptr) << listing(plain_findings);
}

} // namespace
