// The player's and `velmux-cli frame`'s colours against BT.601 applied to ffmpeg's decoding of the same
// stream.

#include "player_fixtures.h"

#include "media/player_decoder.h"
#include "media/player_rgb.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

// Every picture of an MPEG-1 video stream as ffmpeg decodes it, in display order: its three planes,
// one after the other.
std::vector<velmux_test::bytes> ffmpeg_planes(const std::string& m1v, int width, int height)
{
    const velmux_test::temp_dir folder;
    const auto raw = folder.file("pictures.yuv");
    if (media_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", m1v, "-fps_mode",
                         "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw})
            .exit_code != 0) {
        throw std::runtime_error("ffmpeg could not decode " + m1v);
    }
    const auto bytes = velmux_test::read_file(raw);
    const auto size = static_cast<std::size_t>(width) * height +
                      2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    std::vector<velmux_test::bytes> pictures;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        pictures.push_back(velmux_test::slice(bytes, at, size));
    }
    return pictures;
}

// What BT.601 at the limited range makes of the planes, before rounding, each channel between 0 and
// 255: the textbook's coefficients in floating point, each chroma sample for its 2 x 2 pixels.
std::vector<double> bt601_rgb(const velmux_test::bytes& planes, int width, int height)
{
    const int chroma_width = (width + 1) / 2;
    const auto* y = planes.data();
    const auto* cb = y + static_cast<std::size_t>(width) * height;
    const auto* cr = cb + static_cast<std::size_t>(chroma_width) * ((height + 1) / 2);
    std::vector<double> rgb;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double luma = 255.0 / 219.0 * (y[row * width + column] - 16);
            const double b = 255.0 / 224.0 * (cb[row / 2 * chroma_width + column / 2] - 128);
            const double r = 255.0 / 224.0 * (cr[row / 2 * chroma_width + column / 2] - 128);
            for (const double channel :
                 {luma + 1.402 * r, luma - 1.772 * 0.114 / 0.587 * b - 1.402 * 0.299 / 0.587 * r, luma + 1.772 * b}) {
                rgb.push_back(std::clamp(channel, 0.0, 255.0));
            }
        }
    }
    return rgb;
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

// Each channel is the level nearest to what BT.601 makes of ffmpeg's decoding of the same picture: no
// more than half a level away (ffmpeg's own conversion to RGB is up to three levels off, and so was ours).
TEST_P(player_colours, everyPixelIsTheNearestLevelToBt601OfFfmpegsDecoding)
{
    const auto& c = GetParam();
    const velmux_test::temp_dir dir;
    const auto video = dir.file("video.m1v");
    media_test::encode_m1v(video, c.source, 60, {"-q:v", "3", "-g", "12", "-bf", "2"});
    const auto decoded = ffmpeg_planes(video, c.width, c.height);
    ASSERT_EQ(decoded.size(), 60U) << c.name;
    auto opened = streams::open_player_streams(muxed(dir, video));
    ASSERT_TRUE(opened.streams) << outcomes::line(*opened.failure);
    media::player_decoder decoder(*opened.streams, {.audio = false});
    std::size_t count = 0;
    while (const auto picture = decoder.next_picture(true)) {
        const auto rgb = media::picture_rgb(*picture);
        const auto wanted = bt601_rgb(decoded.at(static_cast<std::size_t>(picture->number)), c.width, c.height);
        ASSERT_EQ(rgb.pixels.size(), wanted.size()) << c.name;
        double worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const double difference = std::abs(rgb.pixels[i] - wanted[i]);
            if (difference > worst) {
                worst = difference;
                worst_at = i;
            }
        }
        EXPECT_LE(worst, 0.5 + 1e-9) << c.name << ": picture " << picture->number << ", byte " << worst_at << " is "
                                     << int{rgb.pixels[worst_at]} << " where BT.601 makes " << wanted[worst_at];
        ++count;
    }
    EXPECT_EQ(count, decoded.size()) << c.name;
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
                                256, 192},
                    // A flat colour, which ffmpeg's own conversion draws up to two levels dark.
                    colour_case{"flat_3366cc", "color=c=0x3366cc:size=256x192:rate=25", 256, 192}),
    [](const auto& info) { return info.param.name; });

// Y = 112 is 111.78 in full range (255 / 219 x 96): drawn 112, the nearest level, where ffmpeg draws
// 111 and the conversion that lost more than a level drew 110.
TEST(player_colours, flatGreyIsDrawnAtTheNearestLevel)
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
        ASSERT_EQ(rgb.pixels[i], 112) << "byte " << i;
    }
}

} // namespace
