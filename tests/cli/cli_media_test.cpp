// velmux-cli remux and check through the real executable, on clips that Debian's ffmpeg encodes.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "media_fixtures.h"
#include "shared_clips.h"

#include "streams/check.h"
#include "streams/check_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velmux_test;

// A DPG file of a shared clip in `dir`; `header_fps` other than 0 replaces the clip's rate in the header.
std::string place_clip(const temp_dir& dir, const std::string& name, const std::string& clip, double header_fps = 0)
{
    auto recipe = media_test::dpg_recipe(media_test::shared_clip(clip));
    if (header_fps > 0) {
        recipe.fields.fps = static_cast<std::int16_t>(std::lround(header_fps * 256));
    }
    const auto path = dir.file(name);
    write_file(path, build_dpg(recipe));
    return path;
}

// The codecs of the streams ffprobe finds, in order.
std::vector<std::string> codecs(const std::string& path)
{
    const auto probed =
        media_test::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    std::vector<std::string> names;
    std::string line;
    for (const char c : probed.output) {
        if (c == '\n') {
            names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return names;
}

const bytes old_bytes = pattern(50, 0x42);

struct remux_case {
    std::string name;
    std::vector<std::string> arguments; // "A" and "B" stand for a.dpg and b.dpg, "@x" for the folder's x
    std::string clip = "fps15_mono";
    double header_fps = 0;
    std::vector<std::string> existing; // names that hold old_bytes before the run
    int code = 0;
    std::vector<std::string> written; // outputs ffprobe must read as one mpeg1video and one mp2 stream
    std::string err;                  // a piece of stderr
};
void PrintTo(const remux_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_remux : public testing::TestWithParam<remux_case> {};

TEST_P(cli_remux, writesOrKeepsAndSaysSoInItsExitCode)
{
    const auto& c = GetParam();
    const temp_dir dir;
    std::vector<std::string> before;
    std::vector<std::string> arguments;
    for (const auto& argument : c.arguments) {
        if (argument == "A" || argument == "B") {
            const auto name = argument == "A" ? "a.dpg" : "b.dpg";
            arguments.push_back(place_clip(dir, name, c.clip, c.header_fps));
        } else if (argument.starts_with("@")) {
            arguments.push_back(dir.file(argument.substr(1)));
        } else {
            arguments.push_back(argument);
        }
    }
    for (const auto& name : c.existing) {
        if (name.ends_with("/")) {
            fs::create_directory(dir.path() / name);
        } else {
            write_file(dir.file(name), old_bytes);
        }
    }
    before = folder_entries(dir.path());

    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    if (c.code == 0 && c.err.empty()) {
        // Not even FFmpeg's own notes: a script's stderr holds only what went wrong.
        EXPECT_EQ(result.err, "");
    }

    std::vector<std::string> expected = before;
    std::string paths;
    for (const auto& name : c.written) {
        EXPECT_EQ(codecs(dir.file(name)), (std::vector<std::string>{"mpeg1video", "mp2"})) << name;
        paths += dir.file(name) + "\n";
        if (name.find('/') == std::string::npos) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(result.out, paths);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(folder_entries(dir.path()), expected);
    for (const auto& name : c.existing) {
        if (!name.ends_with("/") && std::find(c.written.begin(), c.written.end(), name) == c.written.end()) {
            EXPECT_EQ(read_file(dir.file(name)), old_bytes) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    cli, cli_remux,
    testing::Values(
        remux_case{"defaultNameBesideTheFile", {"remux", "A"}, "fps15_mono", 0, {}, 0, {"a.mkv"}, ""},
        remux_case{"outputFile", {"remux", "-o", "@movie.mkv", "A"}, "fps12_5_stereo", 0, {}, 0, {"movie.mkv"}, ""},
        remux_case{"mpegAt25Fps", {"remux", "-o", "@movie.mpg", "A"}, "fps25_stereo", 0, {}, 0, {"movie.mpg"}, ""},
        remux_case{"mpegAt15FpsWithANote",
                   {"remux", "-o", "@movie.mpg", "A"},
                   "fps15_mono",
                   0,
                   {},
                   0,
                   {"movie.mpg"},
                   "movie.mpg: The video's frame rate code 13 (15 FPS) is one of the low rates"},
        remux_case{"mpegRefusedAt15Fps",
                   {"remux", "--force", "-o", "@movie.mpg", "A"},
                   "fps25_stereo",
                   15,
                   {"movie.mpg"},
                   2,
                   {},
                   "at 15 FPS, but the video stream's own frame rate code says 25 FPS"},
        remux_case{"folderForSeveral",
                   {"remux", "-o", "@out", "A", "B"},
                   "fps15_mono",
                   0,
                   {"out/"},
                   0,
                   {"out/a.mkv", "out/b.mkv"},
                   "2 files: 2 done (exit code 0)"},
        remux_case{"fileForSeveralIsAUsageError",
                   {"remux", "-o", "@x.mkv", "A", "B"},
                   "fps15_mono",
                   0,
                   {},
                   1,
                   {},
                   "several files"},
        remux_case{"unknownContainer", {"remux", "-o", "@x.avi", "A"}, "fps15_mono", 0, {}, 1, {}, ".mkv or .mpg"},
        remux_case{"notADpgFile", {"remux", "@a.mkv"}, "fps15_mono", 0, {"a.mkv"}, 2, {}, "a.mkv"}),
    [](const auto& info) { return info.param.name; });

TEST(cli_remux_progress, showsOnATerminalOnly)
{
    const temp_dir dir;
    const auto path = place_clip(dir, "a.dpg", "fps15_mono");
    std::string shown;
    EXPECT_EQ(run_cli_on_terminal({"remux", path}, shown).code, 0);
    EXPECT_NE(shown.find("a.mkv: 100%"), std::string::npos) << shown;
    EXPECT_EQ(run_cli({"remux", "--force", path}).err, "");
}

// The reference: the library's own report of each file.
nlohmann::json library_report(const std::vector<std::string>& paths)
{
    std::vector<streams::checked_file> files;
    for (const auto& path : paths) {
        auto opened = dpg::open_dpg(path);
        EXPECT_TRUE(opened.file) << path;
        files.push_back(
            {path, opened.file ? streams::check_file(*opened.file).findings : std::vector<streams::finding>{}});
    }
    return nlohmann::json::parse(streams::check_to_json(files));
}

// The shared objects that a run of velmux-cli loads, as the dynamic loader itself lists them
// (LD_DEBUG=libs), with the run's result in `result`.
std::string loaded_libraries(const std::vector<std::string>& arguments, run_result& result)
{
    const temp_dir logs;
    ::setenv("LD_DEBUG", "libs", 1);
    ::setenv("LD_DEBUG_OUTPUT", (logs.path() / "ld").c_str(), 1);
    result = run_cli(arguments);
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    std::string listing;
    for (const auto& entry : fs::directory_iterator(logs.path())) {
        listing += file_text(entry.path());
    }
    return listing;
}

// info, extract, check and thumbnail run in a process that loads no FFmpeg library; frame, which
// decodes, goes on to the media program, with its stdout, stderr and exit code.
TEST(cli_programs, commandsThatDecodeNothingStartWithoutTheMediaLibraries)
{
    const temp_dir dir;
    const auto clip = place_clip(dir, "clip.dpg", "fps25_stereo");
    const auto v4 = dir.file("v4.dpg");
    write_file(v4, media_test::build_dpg_with_gop_list(media_test::shared_clip("fps25_stereo"), {}, '4'));
    struct front_run {
        std::vector<std::string> arguments;
        std::string shows; // in its stdout
    };
    const std::vector<front_run> front_runs{
        {{"info", clip}, "Frames Total"},
        {{"extract", "--video", "-o", dir.file(""), clip}, ""},
        {{"check", clip}, "info\tvideo-stream\t"},
        {{"check", "--json", clip}, "\"severity\": \"info\""},
        {{"thumbnail", v4, "-o", dir.file("t.png")}, "t.png"},
    };
    for (const auto& r : front_runs) {
        run_result result;
        const auto loaded = loaded_libraries(r.arguments, result);
        ASSERT_EQ(result.code, 0) << r.arguments[0] << ": " << result.err;
        EXPECT_NE(result.out.find(r.shows), std::string::npos) << r.arguments[0] << ": " << result.out;
        // The loader's list is there to read.
        EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
        for (const auto& library : {"libavcodec.so", "libavformat.so", "libavutil.so", "libswscale.so"}) {
            EXPECT_EQ(loaded.find(library), std::string::npos) << r.arguments[0] << " loaded " << library;
        }
    }
    run_result frame;
    const auto frame_loaded = loaded_libraries({"frame", clip, "--at", "0", "-o", dir.file("f.png")}, frame);
    ASSERT_EQ(frame.code, 0) << frame.err;
    EXPECT_TRUE(frame.out.starts_with(dir.file("f.png") + ": frame 0 at ")) << frame.out;
    EXPECT_NE(frame_loaded.find("libavformat.so"), std::string::npos) << frame_loaded;
    // A command line neither program knows is a usage error, which the program on the PATH tells itself.
    const auto unknown = run_cli({"no-such-command"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "velmux-cli: unknown command 'no-such-command'; see 'velmux-cli --help' for the commands\n");
}

TEST(cli_check, jsonIsTheLibrarysReportAndAnErrorGivesFour)
{
    const temp_dir dir;
    const auto clean = place_clip(dir, "clean.dpg", "fps25_stereo");
    const auto drifting = place_clip(dir, "drift.dpg", "long_audio");
    // Video bytes without any MPEG-1 sequence header: an error.
    dpg_file_contents broken;
    broken.fields.audio_offset = 36;
    broken.audio = pattern(100, 0x11);
    broken.fields.audio_size = 100;
    broken.fields.video_offset = 136;
    broken.video = pattern(200, 0x77);
    broken.fields.video_size = 200;
    const auto bad = dir.file("bad.dpg");
    write_file(bad, build_dpg(broken));
    const auto not_dpg = dir.file("notes.txt");
    write_file(not_dpg, pattern(100, 0x20));

    const auto good = run_cli({"check", "--json", clean, drifting});
    EXPECT_EQ(good.code, 0) << good.err;
    const auto parsed = nlohmann::json::parse(good.out, nullptr, false);
    EXPECT_EQ(parsed, library_report({clean, drifting})) << good.out;
    for (const auto& file : parsed) {
        for (const auto& finding : file["findings"]) {
            EXPECT_TRUE(finding.contains("severity") && finding.contains("code") && finding.contains("message"));
        }
    }

    // A file that is no DPG file is told on stderr and left out; the error finding wins the exit code.
    const auto with_error = run_cli({"check", "--json", clean, not_dpg, bad});
    EXPECT_EQ(with_error.code, 4) << with_error.err;
    EXPECT_EQ(nlohmann::json::parse(with_error.out, nullptr, false), library_report({clean, bad}));
    EXPECT_NE(with_error.err.find("notes.txt"), std::string::npos) << with_error.err;

    const auto text = run_cli({"check", bad});
    EXPECT_EQ(text.code, 4);
    EXPECT_NE(text.out.find("error\tvideo-no-sequence-header\t"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\r'), std::string::npos);
}

} // namespace
