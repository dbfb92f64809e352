#include "dpg/conversion_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using dpg::planned_output;

struct layout_case {
    int version;
    std::int64_t header;    // every byte before the audio: header, extra header, thumbnail's tag and pixels
    std::int64_t gop_bytes; // the list's 8-byte entries, one per I picture
};

// Ten seconds at 24 fps, 128 kbit/s, an I picture every 12: 240 pictures and 20 GOP-list entries; the
// audio is 320000 samples, 278 Layer II frames of 576 bytes (the last one reaches past the video).
TEST(conversion_plan, countsEveryByteBesidesTheVideoForEachVersion)
{
    constexpr std::int64_t audio = 278 * 576;
    for (const auto& c : {layout_case{0, 36, 0}, layout_case{1, 40, 0}, layout_case{2, 48, 20 * 8},
                          layout_case{4, 52 + 256 * 192 * 2, 20 * 8}}) {
        SCOPED_TRACE(c.version);
        const planned_output output{10, 24, c.version, 128, 12};
        EXPECT_EQ(dpg::planned_pictures(output), 240);
        EXPECT_EQ(dpg::bytes_besides_video(output), c.header + audio + c.gop_bytes);
        EXPECT_EQ(dpg::video_stream_bytes(output, 200'000), 250'000);
        EXPECT_EQ(dpg::planned_bytes(output, 200'000), c.header + audio + c.gop_bytes + 250'000);
    }
    // Mono at 64 kbit/s: frames of 288 bytes; 7.5 s at 12.5 fps: 94 pictures (7.52 s) and 240640
    // samples, 209 frames.
    const planned_output mono{7.5, 12.5, 0, 64, 12};
    EXPECT_EQ(dpg::planned_pictures(mono), 94);
    EXPECT_EQ(dpg::bytes_besides_video(mono), 36 + 209 * 288);
}

// Three files of different lengths share one video bitrate; each gets the share its length takes,
// and together the shares are at most the size, aimed 1.5 % under it.
TEST(conversion_plan, sharesOneBitrateAmongOutputsOfDifferentLengths)
{
    const std::vector<planned_output> outputs{{60, 24, 4, 128, 12}, {150, 24, 4, 128, 12}, {600, 25, 2, 96, 12}};
    const std::int64_t bytes = 40'000'000;
    const auto plan = dpg::plan_size(outputs, bytes, dpg::default_player());
    ASSERT_TRUE(plan.fits);
    EXPECT_FALSE(plan.at_player_limit);
    ASSERT_EQ(plan.shares.size(), 3u);
    const auto together = std::accumulate(plan.shares.begin(), plan.shares.end(), std::int64_t{0});
    EXPECT_LE(together, bytes);
    // The bitrate is a whole number of bit/s, each share a whole number of bytes.
    EXPECT_GE(together, bytes - 200);
    std::int64_t planned = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto file = dpg::planned_bytes(outputs[i], plan.video_bit_rate);
        planned += file;
        EXPECT_NEAR(static_cast<double>(file) / plan.shares[i], dpg::size_aim, 0.0001) << i;
    }
    EXPECT_NEAR(static_cast<double>(planned) / bytes, dpg::size_aim, 0.0001);
    // 40 MB * 0.985, less 10.56 MB of audio and two thumbnails, over 810 s: about 283 kbit/s.
    EXPECT_GT(plan.video_bit_rate, 280'000);
    EXPECT_LT(plan.video_bit_rate, 285'000);
}

TEST(conversion_plan, takesThePlayersHighestAverageWhenTheSizeAllowsMore)
{
    const std::vector<planned_output> outputs{{60, 24, 2, 128, 12}};
    const auto& player = dpg::player(dpg::player_id::moonshell1);
    const auto plan = dpg::plan_size(outputs, 100'000'000, player);
    ASSERT_TRUE(plan.fits);
    EXPECT_TRUE(plan.at_player_limit);
    EXPECT_EQ(plan.video_bit_rate, 160'000);
    EXPECT_LT(plan.shares.at(0), 100'000'000);
}

// Below the lowest bitrate the size is refused with the minutes it holds at that bitrate: a size that
// two minutes take at the lowest rate holds two minutes, whatever length was asked.
TEST(conversion_plan, refusesASizeBelowTheLowestBitrateWithTheMinutesThatFit)
{
    const planned_output two_minutes{120, 24, 4, 128, 12};
    const auto holds_two =
        static_cast<std::int64_t>(dpg::planned_bytes(two_minutes, dpg::lowest_video_kbps * 1000) / dpg::size_aim);
    EXPECT_TRUE(dpg::plan_size(std::vector{two_minutes}, holds_two + 1000, dpg::default_player()).fits);
    const std::vector<planned_output> asked{{600, 24, 4, 128, 12}};
    const auto plan = dpg::plan_size(asked, holds_two, dpg::default_player());
    EXPECT_FALSE(plan.fits);
    EXPECT_TRUE(plan.shares.empty());
    // The thumbnail and header are counted once per file, so ten minutes spread them thinner.
    EXPECT_NEAR(plan.minutes_that_fit, 2.0, 0.05);
    EXPECT_EQ(dpg::size_too_small(holds_two, plan.minutes_that_fit, 10),
              std::to_string(holds_two) +
                  " bytes hold about 2.0 minutes at the lowest video bitrate that still shows a picture (96 kbit/s), "
                  "not 10.0");
}

} // namespace
