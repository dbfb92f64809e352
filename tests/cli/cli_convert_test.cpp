// velmux-cli create through the real executable, on clips that Debian's ffmpeg encodes.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "run_program.h"

#include "dpg/players.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velmux_test;

// A one-second clip with sound, or without.
void make_clip(const std::string& path, bool audio = true)
{
    std::vector<std::string> arguments{
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=1"};
    if (audio) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=duration=1"});
    }
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-t", "1", path});
    ASSERT_EQ(run(arguments).exit_code, 0);
}

// Several inputs go, each as <name>.dpg, into the folder -o names, two at a time; what each user should
// know of a source comes on stderr as one line under that source's path.
TEST(cli_create, convertsSeveralInputsIntoAFolder)
{
    const temp_dir dir;
    make_clip(dir.file("one.mp4"));
    make_clip(dir.file("two.avi"), false);
    fs::create_directory(dir.path() / "out");
    const auto result = run_cli({"create", "--jobs", "2", "--mono", "--fps", "10", "-o", dir.file("out"),
                                 dir.file("one.mp4"), dir.file("two.avi")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(folder_entries(dir.path() / "out"), (std::vector<std::string>{"one.dpg", "two.dpg"}));
    EXPECT_NE(result.out.find(dir.file("out/one.dpg") + "\n"), std::string::npos);
    EXPECT_NE(result.err.find("velmux-cli: " + dir.file("two.avi") + ": no audio stream: silent track\n"),
              std::string::npos)
        << result.err;
    const auto one = read_file(dir.file("out/one.dpg"));
    EXPECT_EQ(le32(one, 4), 10);       // FramesTotal: one second at 10 fps
    EXPECT_EQ(le32(one, 8), 10 * 256); // Fps
}

// The same line as mux gives for an output folder that is not there (cli_create_test's table).
TEST(cli_create, intoAMissingFolderSaysSo)
{
    const temp_dir dir;
    make_clip(dir.file("one.mp4"));
    const auto output = dir.file("nowhere/one.dpg");
    const auto result = run_cli({"create", "--fps", "10", "-o", output, dir.file("one.mp4")});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.err,
              "velmux-cli: " + output + ": could not be written: its folder does not exist; nothing was written\n");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"one.mp4"});
}

// Jobs never write over an input of the run or their own, also with --force (one output twice in a
// batch is in file_outputs_test).
TEST(cli_create, aBatchWritesNoInput)
{
    const temp_dir dir;
    fs::create_directories(dir.path() / "a");
    make_clip(dir.file("a/01.mp4"));
    // A video named movie.dpg is the output of movie.mp4.
    fs::copy_file(dir.file("a/01.mp4"), dir.file("a/movie.mp4"));
    fs::copy_file(dir.file("a/01.mp4"), dir.file("a/movie.dpg"));
    const auto movie = read_file(dir.file("a/movie.dpg"));
    auto result = run_cli({"create", "--force", dir.file("a/movie.mp4"), dir.file("a/movie.dpg")});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(read_file(dir.file("a/movie.dpg")), movie);
    EXPECT_NE(result.err.find("velmux-cli: " + dir.file("a/movie.mp4") + ": its output " + dir.file("a/movie.dpg") +
                              " is also an input of this run"),
              std::string::npos)
        << result.err;
    // ... and of itself, which --force does not change.
    result = run_cli({"create", "--force", dir.file("a/movie.dpg")});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(read_file(dir.file("a/movie.dpg")), movie);
    EXPECT_EQ(result.err, "velmux-cli: " + dir.file("a/movie.dpg") +
                              ": is the source, which is never overwritten; nothing was written\n");
}

// Light pixels (all three channels above 160) of picture `number` of a DPG file's video stream, as
// ffmpeg decodes it, in its upper and its lower half.
std::pair<int, int> light_pixels(const std::string& dpg_path, int number)
{
    const auto file = read_file(dpg_path);
    const auto video_path = dpg_path + ".m1v";
    write_file(video_path,
               slice(file, static_cast<std::size_t>(le32(file, 28)), static_cast<std::size_t>(le32(file, 32))));
    const auto rgb = run({"ffmpeg", "-v", "error", "-nostdin", "-i", video_path, "-vf",
                          "select=eq(n\\," + std::to_string(number) + ")", "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"})
                         .output;
    EXPECT_EQ(rgb.size(), std::size_t{256 * 192 * 3});
    std::pair<int, int> light{0, 0};
    for (std::size_t pixel = 0; pixel * 3 + 2 < rgb.size(); ++pixel) {
        const auto at = [&](std::size_t channel) { return static_cast<unsigned char>(rgb[pixel * 3 + channel]); };
        if (at(0) > 160 && at(1) > 160 && at(2) > 160) {
            ++(pixel / 256 < 96 ? light.first : light.second);
        }
    }
    return light;
}

// A subtitle file is burned into the pictures of the file written, at the bottom: a black clip gets
// light text there and nowhere else; without --subtitles it stays black.
TEST(cli_create, burnsSubtitlesIntoTheWrittenFile)
{
    const temp_dir dir;
    ASSERT_EQ(run({"ffmpeg",
                   "-nostdin",
                   "-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "color=c=black:size=256x192:rate=10:duration=2",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=duration=2",
                   "-c:v",
                   "mpeg4",
                   "-q:v",
                   "2",
                   "-t",
                   "2",
                   dir.file("black.mp4")})
                  .exit_code,
              0);
    const std::string subtitle = "1\n00:00:00,000 --> 00:00:02,000\nWHITE WORDS\n\n";
    write_file(dir.file("words.srt"), bytes(subtitle.begin(), subtitle.end()));

    const auto with = run_cli({"create", "--fps", "10", "--subtitles", dir.file("words.srt"), "-o",
                               dir.file("with.dpg"), dir.file("black.mp4")});
    ASSERT_EQ(with.code, 0) << with.err;
    const auto without = run_cli({"create", "--fps", "10", "-o", dir.file("without.dpg"), dir.file("black.mp4")});
    ASSERT_EQ(without.code, 0) << without.err;

    const auto [with_top, with_bottom] = light_pixels(dir.file("with.dpg"), 10);
    const auto [without_top, without_bottom] = light_pixels(dir.file("without.dpg"), 10);
    EXPECT_GT(with_bottom, 40); // 90 light pixels for these two words here
    EXPECT_EQ(with_top, 0);
    EXPECT_EQ(without_top + without_bottom, 0);
}

// FFmpeg takes "x:y.mp4" for a URL of protocol x; a path is always the file it names.
TEST(cli_create, namesWithAColonAreFilesNotAddresses)
{
    const temp_dir dir;
    make_clip(dir.file("x:y.mp4"));
    const std::string subtitle = "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
    write_file(dir.file("a:b.srt"), bytes(subtitle.begin(), subtitle.end()));
    const auto result = run_cli({"create", dir.file("x:y.mp4"), "--subtitles", dir.file("a:b.srt")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, dir.file("x:y.dpg") + "\n");
}

// An 8K source, whose pictures are scaled down as they are decoded (the memory this holds is measured
// by bench/create_memory.sh); and a source whose frame rate changes halfway is timed by its timestamps.
TEST(cli_create, converts8KAndTimesAVariableRateByItsTimestamps)
{
    const temp_dir dir;
    ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=7680x4320:rate=2:duration=8", "-c:v", "mpeg4", "-q:v", "31", dir.file("8k.mkv")})
                  .exit_code,
              0);
    const auto big = run_cli({"create", "--fps", "5", "-o", dir.file("8k.dpg"), dir.file("8k.mkv")});
    ASSERT_EQ(big.code, 0) << big.err;
    EXPECT_EQ(le32(read_file(dir.file("8k.dpg")), 4), 40); // FramesTotal: eight seconds at 5 fps

    // One second at 30 frames a second, then three at 10: four seconds, which at 24 fps are 96 pictures.
    ASSERT_EQ(
        run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=4",
             "-vf", "select='lt(n,30)+not(mod(n-30,3))',setpts='if(lt(N,30),N/30,1+(N-30)/10)/TB'", "-fps_mode", "vfr",
             "-c:v", "mpeg4", dir.file("vfr.mkv")})
            .exit_code,
        0);
    const auto vfr = run_cli({"create", "--fps", "24", "-o", dir.file("vfr.dpg"), dir.file("vfr.mkv")});
    ASSERT_EQ(vfr.code, 0) << vfr.err;
    EXPECT_NEAR(le32(read_file(dir.file("vfr.dpg")), 4), 96, 2);
}

// 26 pictures: 25 at 24 fps, then one at 1:00:00; no sound.
void make_hour_gap(const std::string& path)
{
    ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24",
                   "-frames:v", "26", "-vf", "setpts='if(eq(N,25),3600/TB,PTS)'", "-fps_mode", "passthrough", "-c:v",
                   "mpeg4", path})
                  .exit_code,
              0);
}

// The hour the frame-rate filter fills with the held picture takes minutes to encode: the jump is told
// as it is met, and Ctrl+C then ends the run at once, leaving neither output nor temporary, and the
// summary tells both files as cancelled, not as files that could not be read or written.
TEST(cli_create, ctrlCDuringAFilledGapLeavesNothing)
{
    const temp_dir dir;
    make_hour_gap(dir.file("gap.mkv"));
    std::filesystem::copy_file(dir.file("gap.mkv"), dir.file("again.mkv"));
    std::filesystem::create_directory(dir.file("out"));
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    std::vector<std::string> all{VELMUX_CLI_PATH,      "create", "-o", dir.file("out"), dir.file("gap.mkv"),
                                 dir.file("again.mkv")};
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);

    const std::string gap_note = "velmux-cli: " + dir.file("gap.mkv") +
                                 ": its pictures stop at 1.04 s and go on at 3600 s: the last picture before the gap "
                                 "is held for its 3598.96 s\n";
    std::string err;
    char chunk[256];
    while (err.find(gap_note) == std::string::npos) {
        const auto got = read(err_pipe[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        err.append(chunk, static_cast<std::size_t>(got));
    }
    ASSERT_NE(err.find(gap_note), std::string::npos) << err;
    ASSERT_EQ(kill(child, SIGINT), 0);
    for (ssize_t got; (got = read(err_pipe[0], chunk, sizeof chunk)) > 0;) {
        err.append(chunk, static_cast<std::size_t>(got));
    }
    close(err_pipe[0]);
    // stderr closes as the program ends; a generous bound on the exit itself, not a measure of speed.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 6000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++waited) {
        usleep(10000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "still running a minute after Ctrl+C";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << err;
    for (const char* name : {"out/gap.dpg", "out/again.dpg"}) {
        EXPECT_NE(err.find("velmux-cli: " + dir.file(name) + ": was not written: the work was cancelled\n"),
                  std::string::npos)
            << err;
    }
    EXPECT_TRUE(err.ends_with("velmux-cli: 2 files: 0 done, 2 cancelled (exit code 3)\n")) << err;
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"again.mkv", "gap.mkv", "out"}));
    EXPECT_TRUE(folder_entries(dir.path() / "out").empty());
}

// The video rate asked for is what the file gets, on average, from ten seconds on: a noisy picture
// that would take far more at the same quality, at the default rate, at one whose seconds the buffer
// keeps under the player's limit, and at one above what the player keeps up with, asked for anyway.
TEST(cli_create, keepsTheVideoBitRateAskedFor)
{
    const temp_dir dir;
    ASSERT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=320x240:rate=24:duration=12", "-vf", "noise=alls=30:allf=t", "-c:v", "mpeg4", "-q:v",
                   "2", dir.file("noisy.mkv")})
                  .exit_code,
              0);
    for (const int kbps : {256, 320, 512}) {
        SCOPED_TRACE(kbps);
        const auto output = dir.file("noisy" + std::to_string(kbps) + ".dpg");
        std::vector<std::string> arguments{"create", "-o", output, dir.file("noisy.mkv")};
        if (kbps != 256) {
            arguments.insert(arguments.end(), {"--video-bitrate", std::to_string(kbps)});
        }
        if (kbps > dpg::default_player().highest_average_kbps()) {
            arguments.push_back("--allow-unsafe-bitrate");
        }
        const auto result = run_cli(arguments);
        ASSERT_EQ(result.code, 0) << result.err;
        const auto dpg = read_file(output);
        const double seconds = le32(dpg, 4) / (le32(dpg, 8) / 256.0);
        const double measured = le32(dpg, 32) * 8 / seconds / 1000;
        EXPECT_NEAR(seconds, 12, 0.1);
        EXPECT_NEAR(measured, kbps, kbps * 0.05) << measured << " kbit/s";
    }
}

struct refusal {
    std::string name;
    std::vector<std::string> arguments; // "@x" stands for the folder's x
    int code;
    std::string err; // "@x" as above; empty: only the exit code is checked
};

class cli_create_refuses : public testing::TestWithParam<refusal> {};

// Each refusal has its exit code and one line saying what happened and what was kept.
TEST_P(cli_create_refuses, withItsCodeAndLine)
{
    const temp_dir dir;
    make_clip(dir.file("clip.mp4"));
    write_file(dir.file("kept.dpg"), pattern(10, 1));
    write_file(dir.file("sound.mp2"), {});
    write_file(dir.file("broken.srt"), pattern(300, 7));
    ASSERT_EQ(
        run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", dir.file("sound.mp2")})
            .exit_code,
        0);
    auto place = [&](std::string text) {
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@')) {
            text.replace(at, 1, dir.path().string() + "/");
        }
        return text;
    };
    std::vector<std::string> arguments{"create"};
    for (const auto& argument : GetParam().arguments) {
        arguments.push_back(place(argument));
    }
    const auto before = folder_entries(dir.path());
    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, GetParam().code) << result.err;
    if (!GetParam().err.empty()) {
        EXPECT_EQ(result.err, place(GetParam().err));
    }
    EXPECT_EQ(folder_entries(dir.path()), before);
    EXPECT_EQ(read_file(dir.file("kept.dpg")), pattern(10, 1));
}

INSTANTIATE_TEST_SUITE_P(
    cases, cli_create_refuses,
    testing::Values(
        refusal{"quality", {"--quality", "superb", "@clip.mp4"}, 1, ""},
        refusal{"rate", {"--fps", "40", "@clip.mp4"}, 1, ""},
        refusal{"audio_rate", {"--audio-bitrate", "100", "@clip.mp4"}, 1, ""},
        refusal{"no_jobs",
                {"--jobs", "0", "@clip.mp4"},
                1,
                "velmux-cli: --jobs: 0 is not 1 or more; see 'velmux-cli create --help'\n"},
        refusal{"audio_rate_for_one_channel",
                {"--mono", "--audio-bitrate", "224", "@clip.mp4"},
                1,
                "velmux-cli: the audio bit rate 224 kbit/s is not one of MPEG-1 Layer II's for one channel (32 to "
                "192); see 'velmux-cli create --help'\n"},
        refusal{"audio_rate_for_two_channels",
                {"--audio-bitrate", "80", "@clip.mp4"},
                1,
                "velmux-cli: the audio bit rate 80 kbit/s is not one of MPEG-1 Layer II's for two channels (64 and "
                "96 to 384); see 'velmux-cli create --help'\n"},
        refusal{"thumbnail", {"--thumbnail-at", "150%", "@clip.mp4"}, 1, ""},
        // The clip lasts one second.
        refusal{"thumbnailPastTheEnd",
                {"--thumbnail-at", "1", "-o", "@out.dpg", "@clip.mp4"},
                2,
                "velmux-cli: @clip.mp4: lasts 0:01.000, so the thumbnail's time, 1 s, lies past its end; nothing was "
                "written\n"},
        refusal{"thumbnailFarPastTheEnd",
                {"--thumbnail-at", "90.5", "-o", "@out.dpg", "@clip.mp4"},
                2,
                "velmux-cli: @clip.mp4: lasts 0:01.000, so the thumbnail's time, 90.5 s, lies past its end; nothing "
                "was written\n"},
        refusal{"output_file_for_two", {"-o", "@x.dpg", "@clip.mp4", "@clip.mp4"}, 1, ""},
        refusal{"audio_only",
                {"-o", "@out.dpg", "@sound.mp2"},
                2,
                "velmux-cli: @sound.mp2: has no video stream; nothing was written\n"},
        refusal{"missing_subtitles",
                {"--subtitles", "@nothere.srt", "-o", "@out.dpg", "@clip.mp4"},
                2,
                "velmux-cli: @nothere.srt: could not be opened: No such file or directory; nothing was written\n"},
        refusal{"broken_subtitles",
                {"--subtitles", "@broken.srt", "-o", "@out.dpg", "@clip.mp4"},
                2,
                "velmux-cli: @broken.srt: could not be read as subtitles: End of file; "
                "nothing was written\n"},
        refusal{"line_break_in_a_name",
                {"-o", "@out.dpg", "@no\nsuch.mp4"},
                2,
                "velmux-cli: @no\\nsuch.mp4: could not be opened: No such file or directory\n"},
        refusal{"existing_output",
                {"-o", "@kept.dpg", "@clip.mp4"},
                3,
                "velmux-cli: @kept.dpg: already exists and was kept as it is; give --force to replace it\n"}),
    [](const testing::TestParamInfo<refusal>& info) { return info.param.name; });

} // namespace
