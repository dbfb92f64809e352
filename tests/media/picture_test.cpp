/*
 * Checks how a thumbnail's time is read from text and turned into a picture number, and how an
 * image file is fitted into a frame. The time tests are tables of inputs and expected results; the
 * image test has ffmpeg draw a plain red picture and samples pixels of the result.
 */
#include "run_program.h"

#include "dpg_fixture.h"

#include "media/picture.h"

#include <gtest/gtest.h>

namespace {

TEST(picture_time, secondsOrPercent)
{
    struct case_ {
        const char* text;
        std::optional<streams::picture_time> time;
    };
    // No value means the text must be refused. "nan" has its own row because strtod accepts it and
    // every ordered comparison with it is false, so a range check can let it through.
    const case_ cases[] = {
        {"12.5", streams::picture_time{12.5, false}},
        {"0", streams::picture_time{0, false}},
        {"10%", streams::picture_time{10, true}},
        {"100%", streams::picture_time{100, true}},
        {"100.5%", std::nullopt},
        {"-1", std::nullopt},
        {"%", std::nullopt},
        {"", std::nullopt},
        {"1s", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = streams::parse_picture_time(c.text);
        // Agreement on whether there is a value comes first, which makes it valid to read both
        // sides below.
        ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->value, c.time->value) << c.text;
            EXPECT_EQ(parsed->percent, c.time->percent) << c.text;
        }
    }
}

TEST(picture_time, numberOfThePictureShownThen)
{
    struct case_ {
        streams::picture_time at;
        std::int64_t pictures;
        double fps;
        std::int64_t number;
    };
    // A tenth of 72 is 7.2 and gives 7; 0.99 s at 12.5 fps is 12.375 and gives 12. An empty stream
    // gives 0, not the -1 that "last picture" would work out to.
    const case_ cases[] = {
        {{10, true}, 72, 24, 7},    // a tenth of 72 pictures
        {{100, true}, 72, 24, 71},  // the last, not one past it
        {{1.5, false}, 72, 24, 36}, // 1.5 s at 24 fps
        {{60, false}, 72, 24, 71},  // past the end: the last
        {{0.99, false}, 30, 12.5, 12}, {{10, true}, 0, 24, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streams::picture_number_at(c.at, c.pictures, c.fps), c.number)
            << c.at.value << (c.at.percent ? "%" : " s") << " of " << c.pictures;
    }
}

// A wide red picture fills the width and lies centred between black bands.
TEST(image_picture, fitsKeepingTheAspectRatioCentredOnBlack)
{
    const velmux_test::temp_dir dir;
    const auto path = dir.file("wide.png");
    ASSERT_EQ(velmux_test::run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "color=c=red:size=320x120", "-frames:v", "1", path})
                  .exit_code,
              0);
    const auto result = media::image_picture(path, 256, 192);
    ASSERT_TRUE(result.picture) << result.error;
    const auto& p = *result.picture;
    // Three bytes a pixel with no padding between rows, which the index arithmetic below relies
    // on.
    ASSERT_EQ(p.pixels.size(), 256U * 192 * 3);
    // Red has some room because colour conversion and scaling may shift it slightly; black below
    // has none.
    const auto red_at = [&](int x, int y) {
        const auto* pixel = &p.pixels[(static_cast<std::size_t>(y) * 256 + x) * 3];
        return pixel[0] > 200 && pixel[1] < 40 && pixel[2] < 40;
    };
    const auto black_at = [&](int x, int y) {
        const auto* pixel = &p.pixels[(static_cast<std::size_t>(y) * 256 + x) * 3];
        return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
    };
    // 320x120 scaled by 0.8 is 256x96, rows 48 to 143.
    for (const int x : {0, 128, 255}) {
        // The scale is 256 / 320 = 0.8 and the bands are (192 - 96) / 2 = 48 rows each. Red is
        // sampled one row inside each edge, at 49 and 142, so blending in the outermost rows is
        // tolerated, while 47 and 144 must already be black.
        EXPECT_TRUE(black_at(x, 0)) << x;
        EXPECT_TRUE(black_at(x, 47)) << x;
        EXPECT_TRUE(red_at(x, 49)) << x;
        EXPECT_TRUE(red_at(x, 142)) << x;
        EXPECT_TRUE(black_at(x, 144)) << x;
        EXPECT_TRUE(black_at(x, 191)) << x;
    }
    // A file that does not exist gives a result without a picture.
    EXPECT_FALSE(media::image_picture(dir.file("none.png"), 256, 192).picture);
}

} // namespace
