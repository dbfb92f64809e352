#include "dpg_fixture.h"
#include "run_program.h"

#include "dpg/dpg_file.h"
#include "media/convert.h"
#include "media/library_log.h"
#include "outcomes/words.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

// Conversions of sources whose timestamps are not those of a plain file: an MPEG program stream, which
// times only some packets, and transport and Matroska streams that start far from 0 or wrap the 33-bit
// MPEG clock. A conversion that runs away (repeats a picture without end) or hangs is stopped here and
// fails its case; the suite gives each case a time limit besides (CMakeLists.txt).
namespace {

using velmux_test::run;

struct timing_case {
    const char* name;
    std::vector<std::string> ffmpeg; // between the inputs and the output
    std::string file;
    int seconds;
};

// Pictures of ffmpeg's test pattern and a tone, both `seconds` long.
std::vector<std::string> sources(int seconds)
{
    const auto d = std::to_string(seconds);
    return {"ffmpeg", "-nostdin",       "-v", "error", "-y", "-f",         "lavfi",
            "-i",     "testsrc=d=" + d, "-f", "lavfi", "-i", "sine=d=" + d};
}

class converts_timing : public testing::TestWithParam<timing_case> {};

TEST_P(converts_timing, toTheSourcesLengthAndEnds)
{
    const auto& param = GetParam();
    media::quiet_library_log();
    velmux_test::temp_dir dir;
    const auto input = dir.file(param.file);
    auto arguments = sources(param.seconds);
    arguments.insert(arguments.end(), param.ffmpeg.begin(), param.ffmpeg.end());
    arguments.push_back(input);
    ASSERT_EQ(run(arguments).exit_code, 0);

    // 24 pictures a second, the default for a source of 25.
    const std::int64_t expected = 24 * param.seconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t most = 0;
    bool overdue = false;
    const auto result = media::convert(input, dir.file("out.dpg"), {}, [&](const media::convert_progress& progress) {
        most = std::max(most, progress.frames_done);
        overdue = overdue || std::chrono::steady_clock::now() > deadline;
        return most <= expected + 24 && !overdue;
    });
    ASSERT_LE(most, expected + 24) << "the pictures ran on past the source's end";
    ASSERT_FALSE(overdue) << "the conversion did not end within a minute";
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    EXPECT_NEAR(static_cast<double>(result.frames), static_cast<double>(expected), 1.0);

    const auto opened = dpg::open_dpg(dir.file("out.dpg"));
    ASSERT_TRUE(opened.file);
    // The sound lasts as long as the picture: the check tells a drift a viewer would notice.
    for (const auto& finding : streams::check_file(*opened.file).findings) {
        EXPECT_EQ(finding.level, streams::severity::info) << finding.code << ": " << finding.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    sources, converts_timing,
    testing::Values(
        // Long enough that the decoder's last picture comes out of its flush without a time.
        timing_case{"program_stream", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, "source.mpg", 20},
        timing_case{"program_stream_wrapping_the_clock",
                    {"-c:v", "mpeg1video", "-c:a", "mp2", "-output_ts_offset", "95440", "-f", "mpeg"},
                    "source.mpg",
                    6},
        timing_case{"transport_stream_wrapping_the_clock",
                    {"-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "95440", "-f", "mpegts"},
                    "source.ts",
                    6},
        timing_case{"transport_stream_ten_hours_in",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2", "-output_ts_offset", "36000"},
                    "source.ts",
                    6},
        timing_case{"matroska_ten_hours_in",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-output_ts_offset", "36000"},
                    "source.mkv",
                    6}),
    [](const testing::TestParamInfo<timing_case>& info) { return std::string(info.param.name); });

} // namespace
