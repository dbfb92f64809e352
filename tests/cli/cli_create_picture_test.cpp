#include "cli_run.h"
#include "created_dpg.h"
#include "dpg_fixture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

// What create's trims and subtitles put on the console's picture and in its sound, judged against
// ffmpeg's decoding of the source and of the file's own streams.
namespace {

using velmux_test::make_source;
using velmux_test::read_created;
using velmux_test::run_cli;
using velmux_test::temp_dir;

struct trim_case {
    std::string name;
    int source_fps;
    std::string start;
    std::string end;
    double start_seconds;
    double end_seconds;
};

class trimmed : public testing::TestWithParam<trim_case> {};

// The first picture is the source's at the start, the last the one shown a picture (of the file's 24
// a second) before the end: each is nearer to ffmpeg's decoding of the source at that time than to
// the source's pictures beside it. The times are ones where a picture of the source begins, so that
// which picture is shown there is not a matter of rounding.
TEST_P(trimmed, beginsAndEndsOnThePicturesOfTheTimesAsked)
{
    const auto& param = GetParam();
    const temp_dir dir;
    const auto source = dir.file("source.mkv");
    make_source({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=" + std::to_string(param.source_fps), "-t", "5",
                 "-c:v", "mpeg4", "-q:v", "2", "-g", "50"},
                source);
    const auto output = dir.file("out.dpg");
    const auto result = run_cli({"create", source, "-o", output, "--start", param.start, "--end", param.end});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto made = read_created(output);
    EXPECT_EQ(made.frames, std::lround((param.end_seconds - param.start_seconds) * 24));
    velmux_test::write_file(dir.file("video.m1v"), made.video);

    const double step = 1.0 / param.source_fps;
    struct end_case {
        const char* which;
        std::int64_t picture; // of the file
        double at;            // its time in the source
    };
    for (const auto& e :
         {end_case{"first", 0, param.start_seconds}, end_case{"last", made.frames - 1, param.end_seconds - 1.0 / 24}}) {
        SCOPED_TRACE(e.which);
        const auto shown = velmux_test::grey_picture(dir.file("video.m1v"), e.picture);
        std::vector<double> differences;
        for (const double at : {e.at - step, e.at, e.at + step}) {
            // ffmpeg's seek takes the first picture at or after the time: a hair before it, so that the
            // picture that begins at it is not lost to rounding.
            const auto seek = std::to_string(at - 0.001);
            differences.push_back(
                velmux_test::mean_difference(shown, velmux_test::grey_picture(source, 0, 256, 192, seek)));
        }
        EXPECT_LT(differences[1], differences[0]) << differences[0] << " " << differences[1] << " " << differences[2];
        EXPECT_LT(differences[1], differences[2]) << differences[0] << " " << differences[1] << " " << differences[2];
    }
}

INSTANTIATE_TEST_SUITE_P(cases, trimmed,
                         testing::Values(trim_case{"source24", 24, "1.5", "3.5", 1.5, 3.5},
                                         // 49 pictures: the last shown from 3 s on.
                                         trim_case{"source30MinutesAndSeconds", 30, "0:01.000", "0:03.042", 1, 3.042}),
                         [](const auto& info) { return info.param.name; });

// Every picture of 30 fps H.264 with B pictures turned into 24 is the one ffmpeg's own frame-rate
// conversion shows there: the pictures whose decoding is left out, because the conversion drops them,
// are none that it shows.
TEST(frame_rate, everyPictureIsTheOneShownAtItsTime)
{
    const temp_dir dir;
    const auto source = dir.file("source.mp4");
    make_source({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "2", "-c:v", "libx264", "-preset",
                 "veryfast", "-bf", "3", "-x264-params", "b-pyramid=none", "-pix_fmt", "yuv420p"},
                source);
    const auto result = run_cli({"create", source, "-o", dir.file("out.dpg")});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto made = read_created(dir.file("out.dpg"));
    ASSERT_EQ(made.frames, 48);
    velmux_test::write_file(dir.file("video.m1v"), made.video);
    const auto all = [&](const std::string& path, const std::string& filters) {
        // Each picture once: no picture added or left out for a rate the raw output would keep.
        const auto output = velmux_test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", filters,
                                              "-fps_mode", "passthrough", "-pix_fmt", "gray", "-f", "rawvideo", "-"})
                                .output;
        return velmux_test::bytes(output.begin(), output.end());
    };
    const auto shown = all(dir.file("video.m1v"), "null");
    const auto expected = all(source, "fps=24,scale=256:192:flags=lanczos");
    constexpr std::size_t size = 256 * 192;
    ASSERT_EQ(shown.size(), 48 * size);
    ASSERT_GE(expected.size(), 48 * size);
    const auto picture = [&](const velmux_test::bytes& pictures, std::size_t n) {
        return velmux_test::bytes(pictures.begin() + static_cast<std::ptrdiff_t>(n * size),
                                  pictures.begin() + static_cast<std::ptrdiff_t>((n + 1) * size));
    };
    for (std::size_t n = 0; n < 48; ++n) {
        SCOPED_TRACE(n);
        const double same = velmux_test::mean_difference(picture(shown, n), picture(expected, n));
        if (n > 0) {
            EXPECT_LT(same, velmux_test::mean_difference(picture(shown, n), picture(expected, n - 1)));
        }
        if (n + 1 < 48) {
            EXPECT_LT(same, velmux_test::mean_difference(picture(shown, n), picture(expected, n + 1)));
        }
    }
}

// A picture many times the console's size, which is decoded with shortcuts and averaged down before it
// is scaled, shows what ffmpeg's own scaling of the source shows, to within the encoder's error.
TEST(large_pictures, showWhatTheSourceShows)
{
    for (const std::string size : {"1280x720", "1920x1080"}) {
        SCOPED_TRACE(size);
        const temp_dir dir;
        const auto source = dir.file("source.mp4");
        make_source({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=24", "-t", "1", "-c:v", "libx264", "-preset",
                     "veryfast", "-pix_fmt", "yuv420p"},
                    source);
        const auto result = run_cli({"create", source, "-o", dir.file("out.dpg")});
        ASSERT_EQ(result.code, 0) << result.err;
        velmux_test::write_file(dir.file("video.m1v"), read_created(dir.file("out.dpg")).video);
        // 16:9 in 256 x 144, between bars of 24 rows.
        auto shown = velmux_test::grey_picture(dir.file("video.m1v"), 12);
        ASSERT_EQ(shown.size(), 256u * 192);
        shown.erase(shown.begin(), shown.begin() + 256 * 24);
        shown.resize(256 * 144);
        const auto expected = velmux_test::grey_picture(source, 12, 256, 144);
        EXPECT_LT(velmux_test::mean_difference(shown, expected), 4);
        EXPECT_GT(velmux_test::mean_difference(shown, velmux_test::grey_picture(source, 11, 256, 144)),
                  velmux_test::mean_difference(shown, expected));
    }
}

// Samples of a decoded sound file, 16-bit mono at 32 kHz.
std::vector<std::int16_t> samples_of(const std::string& path)
{
    const auto output = velmux_test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar", "32000",
                                          "-f", "s16le", "-"})
                            .output;
    std::vector<std::int16_t> samples(output.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(output[2 * i]) |
                                               (static_cast<unsigned char>(output[2 * i + 1]) << 8));
    }
    return samples;
}

// A tone from 2 s to 3 s of the source, trimmed to 1.5 to 3.5, sounds from 0.5 s to 1.5 s of the file.
TEST(trimmed_sound, isCutAtTheSameTimes)
{
    const temp_dir dir;
    const auto source = dir.file("source.mkv");
    make_source({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-f", "lavfi", "-i",
                 "aevalsrc=if(between(t\\,2\\,3)\\,0.5*sin(2*PI*440*t)\\,0):s=48000", "-t", "5", "-c:v", "mpeg4",
                 "-c:a", "flac"},
                source);
    const auto result =
        run_cli({"create", source, "-o", dir.file("out.dpg"), "--start", "1.5", "--end", "3.5", "--loudness", "off"});
    ASSERT_EQ(result.code, 0) << result.err;
    velmux_test::write_file(dir.file("audio.mp2"), read_created(dir.file("out.dpg")).audio);
    const auto samples = samples_of(dir.file("audio.mp2"));
    ASSERT_GT(samples.size(), 32000u * 19 / 10);
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 4000) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Layer II's filter bank smears an edge over a few milliseconds.
    EXPECT_NEAR(first / 32000.0, 0.5, 0.02);
    EXPECT_NEAR(last / 32000.0, 1.5, 0.02);
}

struct subtitle_case {
    std::string name;
    std::string size;   // of the source
    int picture_top;    // the source's picture on the console's, rows
    int picture_bottom; // the last row of the picture
    bool in_bar;        // the letters stand in the bar below the picture
    int letter_px = 12;
};

class burned_subtitles : public testing::TestWithParam<subtitle_case> {};

// A grey picture with a white subtitle: the rows with white pixels are the letters' height, at least
// as high as asked, in the bar below the picture when there is one, inside it otherwise, and none at
// the picture's edges.
TEST_P(burned_subtitles, standOnTheConsolesPictureAtTheirHeight)
{
    const auto& param = GetParam();
    const temp_dir dir;
    std::ofstream(dir.file("lines.srt")) << "1\n00:00:00,500 --> 00:00:02,500\nHELLO THERE\n";
    const auto source = dir.file("source.mkv");
    make_source({"-f", "lavfi", "-i", "color=gray:size=" + param.size + ":rate=24", "-t", "3", "-c:v", "mpeg4"},
                source);
    const auto output = dir.file("out.dpg");
    const auto result = run_cli({"create", source, "-o", output, "--subtitles", dir.file("lines.srt"),
                                 "--subtitle-size", std::to_string(param.letter_px)});
    ASSERT_EQ(result.code, 0) << result.err;
    velmux_test::write_file(dir.file("video.m1v"), read_created(output).video);
    const auto picture = velmux_test::grey_picture(dir.file("video.m1v"), 36);
    ASSERT_EQ(picture.size(), 256u * 192);
    int top = 192;
    int bottom = -1;
    int left = 256;
    int right = -1;
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (picture[static_cast<std::size_t>(y) * 256 + x] > 200) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(bottom, 0) << "no letters";
    // The grey picture's rows, where the file shows it (its edge rows blurred by the encoding).
    const auto grey = [&](int y) { return std::abs(picture[static_cast<std::size_t>(y) * 256 + 2] - 128) < 30; };
    EXPECT_TRUE(grey(param.picture_top + 2) && grey(param.picture_bottom - 2));
    EXPECT_GE(bottom - top + 1, param.letter_px);
    EXPECT_LE(bottom - top + 1, param.letter_px * 3 / 2);
    if (param.in_bar) {
        EXPECT_GT(top, param.picture_bottom);
        EXPECT_FALSE(grey(param.picture_bottom + 2));
    } else {
        EXPECT_GE(top, param.picture_top);
        EXPECT_GT(top, 192 / 2) << "near the bottom";
    }
    EXPECT_LT(bottom, 190);
    EXPECT_GT(left, 1);
    EXPECT_LT(right, 254);
}

INSTANTIATE_TEST_SUITE_P(shapes, burned_subtitles,
                         testing::Values(subtitle_case{"fourByThree", "640x480", 0, 191, false},
                                         subtitle_case{"sixteenByNine", "640x360", 24, 167, true},
                                         subtitle_case{"twoPointFourToOne", "720x300", 43, 148, true},
                                         subtitle_case{"twoPointFourToOneLarger", "720x300", 43, 148, true, 16}),
                         [](const auto& info) { return info.param.name; });

} // namespace
