#include "cli_run.h"
#include "created_dpg.h"
#include "dpg_fixture.h"
#include "run_program.h"

#include "dpg/players.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

// What create makes for a player, a loudness and a size, judged by ffprobe's count of the video's bytes,
// ffmpeg's ebur128 and the files' sizes.
namespace {

using velmux_test::make_source;
using velmux_test::read_created;
using velmux_test::run_cli;
using velmux_test::temp_dir;

// The sources, a few seconds each, each made when a test first asks for it.
class plan_sources {
public:
    static std::string file(const std::string& name)
    {
        static plan_sources sources;
        if (sources.made_.insert(name).second) {
            make_source(recipe(name), sources.dir_.file(name));
        }
        return sources.dir_.file(name);
    }

private:
    static std::vector<std::string> recipe(const std::string& name)
    {
        if (name == "life.mkv") {
            // Conway's life from its eighth second on, when its random start has settled, in H.264 at
            // an ordinary quality: a picture MPEG-1 can hardly make small, whose seconds a plain rate
            // control takes above every player's limit.
            return {"-f",   "lavfi",   "-i",       "life=size=640x480:rate=24:mold=10:ratio=0.5",
                    "-f",   "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000",
                    "-ss",  "8",       "-t",       "4",
                    "-c:v", "libx264", "-preset",  "veryfast",
                    "-crf", "23",      "-pix_fmt", "yuv420p",
                    "-c:a", "aac"};
        }
        if (name == "quiet.mkv" || name == "loud.mkv") {
            // Pink noise at about -35 LUFS, and at about -8 with its peaks rounded off.
            return {"-f",   "lavfi", "-i",   "testsrc2=size=320x240:rate=24",
                    "-f",   "lavfi", "-i",   "anoisesrc=color=pink:amplitude=0.25:sample_rate=48000:seed=1",
                    "-t",   "4",     "-af",  name == "quiet.mkv" ? "volume=-8.3dB" : "volume=20dB,asoftclip=type=tanh",
                    "-c:v", "mpeg4", "-c:a", "flac"};
        }
        // "grainN.mkv": N seconds of a moving pattern under light grain.
        const auto seconds = name.substr(5, name.size() - 9);
        return {"-f",   "lavfi", "-i",   "testsrc2=size=320x240:rate=24",
                "-f",   "lavfi", "-i",   "sine=frequency=300:sample_rate=44100",
                "-t",   seconds, "-vf",  "noise=alls=12:allf=t",
                "-c:v", "mpeg4", "-q:v", "2",
                "-c:a", "aac"};
    }

    temp_dir dir_;
    std::set<std::string> made_;
};

class created_for_player : public testing::TestWithParam<dpg::player_id> {};

// Each player's file has its default version, and no second of its video (24 pictures in a row, by
// ffprobe's own cutting of the stream) above the player's limit, even of a picture that the encoder
// cannot make small.
TEST_P(created_for_player, hasItsVersionAndNoSecondAboveItsLimit)
{
    const auto& player = dpg::player(GetParam());
    const temp_dir dir;
    const auto output = dir.file("out.dpg");
    const auto result = run_cli({"create", "--player", std::string(player.name), plan_sources::file("life.mkv"), "-o",
                                 output, "--loudness", "off"});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto made = read_created(output);
    EXPECT_EQ(made.version, '0' + player.default_version);
    EXPECT_EQ(made.fps, 24);
    const auto sizes = velmux_test::picture_sizes(made.video, dir);
    ASSERT_EQ(static_cast<std::int64_t>(sizes.size()), made.frames);
    const auto largest = velmux_test::largest_second(sizes, 24);
    EXPECT_LE(largest * 8, player.max_video_kbps * 1000) << largest * 8 << " bit in a second";

    const auto check = run_cli({"check", "--player", std::string(player.name), output});
    EXPECT_EQ(check.out.find("video-bitrate-above-player"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("version-not-played-by-player"), std::string::npos) << check.out;
}

INSTANTIATE_TEST_SUITE_P(profiles, created_for_player,
                         testing::Values(dpg::player_id::moonshell2, dpg::player_id::moonshell1, dpg::player_id::other),
                         [](const auto& info) {
                             std::string name(dpg::player(info.param).name);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

struct limit_case {
    std::string name;
    std::vector<std::string> arguments; // after "create", before the input and -o
    std::string refusal;                // a part of the one line; empty: made
};

class player_limits : public testing::TestWithParam<limit_case> {};

// What the player cannot keep up with is refused in one line, unless asked for by the flag that says
// what it risks.
TEST_P(player_limits, refuseWhatThePlayerCannotPlayUnlessAskedFor)
{
    const auto& param = GetParam();
    const temp_dir dir;
    auto arguments = std::vector<std::string>{"create"};
    arguments.insert(arguments.end(), param.arguments.begin(), param.arguments.end());
    arguments.insert(arguments.end(), {plan_sources::file("grain2.mkv"), "-o", dir.file("out.dpg")});
    const auto result = run_cli(arguments);
    if (param.refusal.empty()) {
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"out.dpg"});
        return;
    }
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find(param.refusal), std::string::npos) << result.err;
    EXPECT_TRUE(velmux_test::folder_entries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    cases, player_limits,
    testing::Values(
        limit_case{"fps30", {"--fps", "30"}, "the frame rate 30 is above the 24 that Moonshell 2 shows"},
        limit_case{"fps30Allowed", {"--fps", "30", "--allow-unsafe-fps"}, ""},
        limit_case{"bitrateAboveMoonshell1",
                   {"--player", "MOONSHELL 1", "--video-bitrate", "180"},
                   "the video bit rate 180 kbit/s is above the 160 that Moonshell 1 keeps up with (192 in any second)"},
        limit_case{"bitrateAboveMoonshell1Allowed",
                   {"--player", "moonshell 1", "--video-bitrate", "180", "--allow-unsafe-bitrate"},
                   ""},
        limit_case{"version4ForMoonshell1",
                   {"--player", "Moonshell 1", "--dpg-version", "4"},
                   "Moonshell 1 does not play version 4 files"},
        limit_case{
            "unknownPlayer", {"--player", "Moonshell 3"}, "\"Moonshell 2\", \"Moonshell 1\" or \"Other players\""}),
    [](const auto& info) { return info.param.name; });

// The sound of a quiet and of a loud source comes out at the loudness asked for, by ebur128 over the
// file's own audio stream, with its true peak under -1 dBTP.
TEST(create_loudness, bringsQuietAndLoudSourcesToTheTarget)
{
    struct row {
        std::string source;
        double source_lufs;
        std::vector<std::string> arguments;
        double target;
    };
    for (const auto& r : {row{"quiet.mkv", -35, {}, -16}, row{"loud.mkv", -8, {}, -16},
                          row{"quiet.mkv", -35, {"--loudness", "-23"}, -23}}) {
        SCOPED_TRACE(r.source + " to " + std::to_string(r.target));
        const temp_dir dir;
        const auto input = plan_sources::file(r.source);
        EXPECT_NEAR(velmux_test::measured_loudness(input, dir).integrated, r.source_lufs, 1);
        std::vector<std::string> arguments{"create", input, "-o", dir.file("out.dpg")};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        const auto result = run_cli(arguments);
        ASSERT_EQ(result.code, 0) << result.err;
        velmux_test::write_file(dir.file("audio.mp2"), read_created(dir.file("out.dpg")).audio);
        const auto measured = velmux_test::measured_loudness(dir.file("audio.mp2"), dir);
        EXPECT_NEAR(measured.integrated, r.target, 1);
        EXPECT_LE(measured.true_peak, -1);
    }
}

// FNV-1a, 64 bits.
std::uint64_t fingerprint(const velmux_test::bytes& content)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const auto byte : content) {
        hash = (hash ^ byte) * 0x100000001b3;
    }
    return hash;
}

// With --loudness off the sound is what it was before there was a loudness: the audio stream that
// velmux-cli wrote of this source then (48384 bytes with this fingerprint), with the libraries of
// Debian 12 that it was written with. The whole file is that of before too, where the encoder gets as
// many slices (cores) as it got there, which bench/README.md records.
TEST(create_loudness, offKeepsTheBytesOfBefore)
{
    const auto libraries = velmux_test::run({"ffmpeg", "-hide_banner", "-version"}).output;
    if (libraries.find("libavcodec     59. 37.100") == std::string::npos) {
        GTEST_SKIP() << "the bytes of before were written by libavcodec 59.37.100";
    }
    const temp_dir dir;
    velmux_test::ffmpeg_encode("testsrc2=size=320x240:rate=30:duration=3",
                               {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "mpeg4",
                                "-q:v", "3", "-threads", "1", "-c:a", "flac", "-fflags", "+bitexact", "-flags",
                                "+bitexact"},
                               dir.file("source.mkv"));
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "off" : "on");
        std::vector<std::string> arguments{"create", dir.file("source.mkv"), "-o", dir.file("out.dpg"), "--force"};
        if (off) {
            arguments.insert(arguments.end(), {"--loudness", "off"});
        }
        const auto result = run_cli(arguments);
        ASSERT_EQ(result.code, 0) << result.err;
        const auto audio = read_created(dir.file("out.dpg")).audio;
        EXPECT_EQ(audio.size(), 48384u);
        EXPECT_EQ(fingerprint(audio) == 0x336424f8a7a30234, off);
    }
}

// --size makes each of three lengths land within 3 % under its size; --fit makes them land together
// within 3 % under one size, each at about the same video bitrate.
TEST(create_size, eachFileOrAllTogetherLandWithinThreePercentUnder)
{
    const std::vector<std::string> inputs{plan_sources::file("grain2.mkv"), plan_sources::file("grain4.mkv"),
                                          plan_sources::file("grain6.mkv")};
    const std::vector<std::int64_t> sizes{170'000, 280'000, 360'000};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const temp_dir dir;
        const auto result =
            run_cli({"create", inputs[i], "-o", dir.file("out.dpg"), "--size", std::to_string(sizes[i])});
        ASSERT_EQ(result.code, 0) << result.err;
        const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(dir.file("out.dpg")));
        EXPECT_LE(bytes, sizes[i]);
        EXPECT_GE(bytes, sizes[i] * 97 / 100);
    }

    const temp_dir dir;
    const std::int64_t together = 1'000'000;
    std::vector<std::string> arguments{"create", "--fit", "1000k", "-o", dir.path().string()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const auto result = run_cli(arguments);
    ASSERT_EQ(result.code, 0) << result.err;
    std::int64_t bytes = 0;
    std::vector<double> rates;
    for (const auto* name : {"grain2.dpg", "grain4.dpg", "grain6.dpg"}) {
        bytes += static_cast<std::int64_t>(std::filesystem::file_size(dir.file(name)));
        const auto made = read_created(dir.file(name));
        rates.push_back(static_cast<double>(made.video.size()) * 8 / (made.frames / made.fps));
    }
    EXPECT_LE(bytes, together);
    EXPECT_GE(bytes, together * 97 / 100);
    for (const double rate : rates) {
        EXPECT_NEAR(rate, rates.front(), rates.front() * 0.05);
    }
}

// A size below what the lowest bitrate takes is refused before anything is written, with the minutes
// it would hold; a size above what the player keeps up with makes the player's highest average.
TEST(create_size, tooSmallIsRefusedWithTheMinutesThatFitAndTooLargeTakesThePlayersHighest)
{
    const temp_dir dir;
    const auto input = plan_sources::file("grain6.mkv");
    const auto small = run_cli({"create", input, "-o", dir.file("out.dpg"), "--size", "150000"});
    EXPECT_EQ(small.code, 1);
    EXPECT_NE(small.err.find("150000 bytes hold about"), std::string::npos) << small.err;
    EXPECT_NE(small.err.find("minutes at the lowest video bitrate"), std::string::npos) << small.err;
    EXPECT_TRUE(velmux_test::folder_entries(dir.path()).empty());

    const auto fit =
        run_cli({"create", "--fit", "150000", "-o", dir.path().string(), input, plan_sources::file("grain2.mkv")});
    EXPECT_EQ(fit.code, 1);
    EXPECT_NE(fit.err.find("--fit: 150000 bytes hold about"), std::string::npos) << fit.err;
    EXPECT_TRUE(velmux_test::folder_entries(dir.path()).empty());

    const auto large = run_cli({"create", "--player", "moonshell 1", input, "-o", dir.file("out.dpg"), "--size", "1G"});
    ASSERT_EQ(large.code, 0) << large.err;
    EXPECT_NE(large.err.find("made at its highest, 160 kbit/s"), std::string::npos) << large.err;
    const auto made = read_created(dir.file("out.dpg"));
    EXPECT_NEAR(static_cast<double>(made.video.size()) * 8 / (made.frames / made.fps), 160'000, 8'000);
}

} // namespace
