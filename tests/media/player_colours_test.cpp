// The player's and `velmux-cli frame`'s colours against ffmpeg's own conversion of the same stream to
// RGB, and the console's 15-bit view of them.

#include "player_fixtures.h"

#include "media/player_decoder.h"
#include "media/player_rgb.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Every picture of an MPEG-1 video stream as ffmpeg converts it to RGB itself, in display order.
std::vector<velmux_test::bytes> ffmpeg_rgb(const std::string& m1v, int width, int height)
{
    const velmux_test::temp_dir folder;
    const auto raw = folder.file("pictures.rgb");
    if (media_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", m1v, "-fps_mode",
                         "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", raw})
            .exit_code != 0) {
        throw std::runtime_error("ffmpeg could not decode " + m1v);
    }
    const auto bytes = velmux_test::read_file(raw);
    const auto size = static_cast<std::size_t>(width) * height * 3;
    std::vector<velmux_test::bytes> pictures;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        pictures.push_back(velmux_test::slice(bytes, at, size));
    }
    return pictures;
}

std::string muxed(const velmux_test::temp_dir& dir, const std::string& video)
{
    const auto audio = dir.file("audio.mp2");
    media_test::encode_mp2(audio, "sine=frequency=440:sample_rate=32000", 1, 32000);
    streams::mux_request request;
    request.video = video;
    request.audio = audio;
    request.output = dir.file("clip.dpg");
    request.version = 2;
    if (const auto outcome = streams::mux_streams(request); !outcome.ok()) {
        throw std::runtime_error(outcomes::line(*outcome.failure));
    }
    return request.output;
}

struct colour_case {
    std::string name;
    std::string source;
    int width;
    int height;
};

class player_colours : public testing::TestWithParam<colour_case> {};

TEST_P(player_colours, everyPixelIsWithinOneLevelOfFfmpegsOwnConversion)
{
    const auto& c = GetParam();
    const velmux_test::temp_dir dir;
    const auto video = dir.file("video.m1v");
    media_test::encode_m1v(video, c.source, 60, {"-q:v", "3", "-g", "12", "-bf", "2"});
    const auto expected = ffmpeg_rgb(video, c.width, c.height);
    ASSERT_EQ(expected.size(), 60U) << c.name;
    auto opened = streams::open_player_streams(muxed(dir, video));
    ASSERT_TRUE(opened.streams) << outcomes::line(*opened.failure);
    media::player_decoder decoder(*opened.streams, {.audio = false});
    std::size_t count = 0;
    while (const auto picture = decoder.next_picture(true)) {
        const auto rgb = media::picture_rgb(*picture);
        const auto& wanted = expected.at(static_cast<std::size_t>(picture->number));
        ASSERT_EQ(rgb.pixels.size(), wanted.size()) << c.name;
        int worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const int difference = std::abs(int{rgb.pixels[i]} - int{wanted[i]});
            if (difference > worst) {
                worst = difference;
                worst_at = i;
            }
        }
        EXPECT_LE(worst, 1) << c.name << ": picture " << picture->number << ", byte " << worst_at << " is "
                            << int{rgb.pixels[worst_at]} << " where ffmpeg draws " << int{wanted[worst_at]};
        ++count;
    }
    EXPECT_EQ(count, expected.size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    streams, player_colours,
    testing::Values(colour_case{"testsrc", "testsrc=size=256x192:rate=25", 256, 192},
                    colour_case{"smpte_bars", "smptebars=size=256x192:rate=25", 256, 192},
                    colour_case{"odd_size", "testsrc=size=201x151:rate=25", 201, 151},
                    // Widths the converter's blocks of pixels do not divide, with an even height, which
                    // takes its unscaled path: it wrote past the end of the picture.
                    colour_case{"width_200", "testsrc=size=200x150:rate=25", 200, 150},
                    colour_case{"width_202", "testsrc=size=202x152:rate=25", 202, 152},
                    colour_case{"grey_112", "color=black:size=256x192:rate=25,format=yuv420p,geq=lum=112:cb=128:cr=128",
                                256, 192}),
    [](const auto& info) { return info.param.name; });

// Y = 112 is 111.78 in full range (255 / 219 x 96): drawn 111, as ffmpeg draws it, where the conversion
// that lost more than a level drew 110.
TEST(player_colours, flatGreyIsDrawnAsFfmpegDrawsIt)
{
    const velmux_test::temp_dir dir;
    const auto video = dir.file("grey.m1v");
    media_test::encode_m1v(video, "color=black:size=256x192:rate=25,format=yuv420p,geq=lum=112:cb=128:cr=128", 60,
                           {"-q:v", "2", "-g", "12", "-bf", "2"});
    auto opened = streams::open_player_streams(muxed(dir, video));
    ASSERT_TRUE(opened.streams) << outcomes::line(*opened.failure);
    media::player_decoder decoder(*opened.streams, {.audio = false});
    ASSERT_EQ(decoder.seek(48, media::seek_mode::exact), 48);
    const auto picture = decoder.next_picture(true);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->y.front(), 112);
    const auto rgb = media::picture_rgb(*picture);
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) {
        ASSERT_EQ(rgb.pixels[i], 111) << "byte " << i;
    }
}

} // namespace
