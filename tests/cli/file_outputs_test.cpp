// What every command that writes files shares, through the real executable: an existing output kept,
// and replaced with --force; one output twice in a batch refused; a missing input; a folder that takes
// no file; a full disk; and Ctrl+C just before the output is put in place. Whatever fails leaves the
// output's folder as it was, and says so in one line.
#include "cli_run.h"
#include "dpg_fixture.h"
#include "tmpfs_mount.h"

#ifdef VELMUX_TEST_MEDIA
#include "media_fixtures.h"
#include "shared_clips.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace velmux_test;

// A command that writes one output for each input (or pair of inputs, for mux).
struct writing_command {
    std::string name;
    std::vector<std::string> command; // the command and the options every run gives
    // Makes the inputs of one job named `stem` in `folder` and returns them as arguments; the last is
    // the one a missing-input case removes. Variant 1 has other content than variant 0.
    std::function<std::vector<std::string>(const fs::path& folder, const std::string& stem, int variant)> inputs;
    bool output_is_folder = false;                                  // -o names the folder, not the file
    std::function<std::string(const std::string& stem)> output;     // the output's name in its folder
    std::function<void(const std::string& written)> expect_written; // what variant 0's output holds
    bool batch = false;                                             // several inputs in one run
};

// One wording per fault, the same in every command: what follows "velmux-cli: PATH: ", PATH the
// missing input or else the output. "{reason}" stands for the system's reason of a folder that takes no
// file.
const std::string exists_words = "already exists and was kept as it is; give --force to replace it";
const std::string missing_input_words = "could not be opened: No such file or directory";
const std::string no_file_words = "could not be created: {reason}; nothing was written";
const std::string full_disk_words = "could not be written: No space left on device; nothing was written";
const std::string pipe_words = "is not a regular file, so it cannot be replaced; nothing was written";
const std::string missing_folder_words = "could not be written: its folder does not exist; nothing was written";

void PrintTo(const writing_command& c, std::ostream* os)
{
    *os << c.name;
}

const bytes old_bytes{'o', 'l', 'd'};

std::vector<std::string> arguments_for(const writing_command& c, const std::vector<std::string>& inputs,
                                       const fs::path& out_folder, const std::string& stem,
                                       const std::vector<std::string>& extra = {})
{
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    arguments.push_back("-o");
    arguments.push_back(c.output_is_folder ? out_folder.string() : (out_folder / c.output(stem)).string());
    return arguments;
}

bool starts_with(const bytes& content, const std::string& magic)
{
    return content.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), content.begin(),
                      [](char expected, std::uint8_t got) { return static_cast<std::uint8_t>(expected) == got; });
}

// The extraction's DPG file: pattern streams, which it copies without reading them.
const bytes extract_audio = pattern(3000, 0x21);

std::vector<std::string> extract_input(const fs::path& folder, const std::string& stem, int variant)
{
    dpg_file_contents contents;
    contents.fields.fps = 15 * 256;
    contents.fields.audio_offset = 36;
    contents.fields.audio_size = static_cast<std::int32_t>(extract_audio.size());
    contents.fields.video_offset = 36 + static_cast<std::int32_t>(extract_audio.size());
    contents.fields.video_size = 2000;
    contents.audio = variant == 0 ? extract_audio : pattern(extract_audio.size(), 0x99);
    contents.video = pattern(2000, 0x42);
    const auto path = (folder / (stem + ".dpg")).string();
    write_file(path, build_dpg(contents));
    return {path};
}

// A DPG file whose header says so: its FramesTotal (at 4) or Fps (at 8).
void expect_dpg_field(const std::string& written, std::size_t offset, std::int32_t value)
{
    const auto content = read_file(written);
    ASSERT_TRUE(starts_with(content, "DPG")) << content.size() << " bytes";
    EXPECT_EQ(le32(content, offset), value);
}

std::vector<writing_command> commands()
{
    std::vector<writing_command> all;
    all.push_back({"extract",
                   {"extract", "--audio"},
                   extract_input,
                   true,
                   [](const std::string& stem) { return stem + "_AudioStream.mp2"; },
                   [](const std::string& written) { EXPECT_EQ(read_file(written), extract_audio); },
                   true});
#ifdef VELMUX_TEST_MEDIA
    // Variant 0 a clip at 15 fps, variant 1 one at 25.
    const auto dpg_of_clip = [](const fs::path& folder, const std::string& stem, int variant) {
        const auto path = (folder / (stem + ".dpg")).string();
        write_file(path, build_dpg(media_test::dpg_recipe(
                             media_test::shared_clip(variant == 0 ? "fps15_mono" : "fps25_stereo"))));
        return std::vector<std::string>{path};
    };
    all.push_back({"remux",
                   {"remux"},
                   dpg_of_clip,
                   false,
                   [](const std::string& stem) { return stem + ".mkv"; },
                   [](const std::string& written) {
                       EXPECT_TRUE(starts_with(read_file(written), "\x1A\x45\xDF\xA3"));
                       const auto rate = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                              "stream=avg_frame_rate", "-of", "csv=p=0", written});
                       EXPECT_EQ(rate.output, "15/1\n");
                   },
                   true});
    all.push_back({"create",
                   {"create", "--jobs", "2", "--fps", "10"},
                   // One second with sound, or two for variant 1.
                   [](const fs::path& folder, const std::string& stem, int variant) {
                       const auto path = (folder / (stem + ".mp4")).string();
                       const auto seconds = std::to_string(variant + 1);
                       EXPECT_EQ(run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=160x120:rate=15:duration=" + seconds, "-f", "lavfi", "-i",
                                      "sine=duration=" + seconds, "-c:v", "mpeg4", "-t", seconds, path})
                                     .exit_code,
                                 0);
                       return std::vector<std::string>{path};
                   },
                   false,
                   [](const std::string& stem) { return stem + ".dpg"; },
                   [](const std::string& written) { expect_dpg_field(written, 4, 10); }, // one second at 10 fps
                   true});
    all.push_back({"mux",
                   {"mux"},
                   [](const fs::path& folder, const std::string& stem, int) {
                       const auto& clip = media_test::shared_clip("fps15_mono");
                       const auto video = (folder / (stem + ".m1v")).string();
                       const auto audio = (folder / (stem + ".mp2")).string();
                       write_file(video, clip.video);
                       write_file(audio, clip.audio);
                       return std::vector<std::string>{video, audio};
                   },
                   false,
                   [](const std::string& stem) { return stem + ".dpg"; },
                   [](const std::string& written) { expect_dpg_field(written, 4, 30); }, // the clip's 30 pictures
                   false});
    all.push_back({"rebuild",
                   {"rebuild"},
                   dpg_of_clip,
                   false,
                   [](const std::string& stem) { return stem + "_rebuilt.dpg"; },
                   [](const std::string& written) { expect_dpg_field(written, 8, 15 * 256); }, // 15 fps
                   true});
    all.push_back(
        {"thumbnail",
         {"thumbnail"},
         [](const fs::path& folder, const std::string& stem, int) {
             const auto& clip = media_test::shared_clip("fps15_mono");
             const auto path = (folder / (stem + ".dpg")).string();
             write_file(path, media_test::build_dpg_with_gop_list(clip, media_test::gop_entries(clip.video), '4'));
             return std::vector<std::string>{path};
         },
         false,
         [](const std::string& stem) { return stem + ".png"; },
         [](const std::string& written) { EXPECT_TRUE(starts_with(read_file(written), "\x89PNG\r\n\x1A\n")); },
         false});
#endif
    return all;
}

std::vector<writing_command> batch_commands()
{
    std::vector<writing_command> some;
    for (const auto& c : commands()) {
        if (c.batch) {
            some.push_back(c);
        }
    }
    return some;
}

// The one line on stderr: "velmux-cli: PATH: words".
void expect_one_line(const run_result& result, const std::string& path, const std::string& words)
{
    EXPECT_EQ(result.err, "velmux-cli: " + path + ": " + words + "\n");
}

class file_outputs : public testing::TestWithParam<writing_command> {};
class batch_outputs : public testing::TestWithParam<writing_command> {};

TEST_P(file_outputs, anExistingOutputIsKeptAndReplacedWithForce)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto inputs = c.inputs(dir.path(), "clip", 0);
    const auto output = dir.file(c.output("clip"));
    write_file(output, old_bytes);
    const auto before = folder_entries(dir.path());

    const auto kept = run_cli(arguments_for(c, inputs, dir.path(), "clip"));
    EXPECT_EQ(kept.code, 3);
    EXPECT_EQ(kept.out, "");
    expect_one_line(kept, output, exists_words);
    EXPECT_EQ(read_file(output), old_bytes);
    EXPECT_EQ(folder_entries(dir.path()), before);

    const auto forced = run_cli(arguments_for(c, inputs, dir.path(), "clip", {"--force"}));
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(forced.out, output + "\n");
    c.expect_written(output);
    EXPECT_EQ(folder_entries(dir.path()), before);
}

TEST_P(file_outputs, aMissingInputWritesNothing)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto inputs = c.inputs(dir.path(), "clip", 0);
    fs::remove(inputs.back());
    const auto before = folder_entries(dir.path());

    const auto result = run_cli(arguments_for(c, inputs, dir.path(), "clip"));
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.code, 1) << "not a usage error: " << result.err;
    expect_one_line(result, inputs.back(), missing_input_words);
    EXPECT_EQ(folder_entries(dir.path()), before);
}

// As root a folder's permissions hold nothing back: the folder is then a read-only file system.
TEST_P(file_outputs, aFolderThatTakesNoFileWritesNothing)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto inputs = c.inputs(dir.path(), "clip", 0);
    const auto out = dir.path() / "out";
    std::unique_ptr<tmpfs_mount> volume;
    if (geteuid() == 0) {
        volume = std::make_unique<tmpfs_mount>(out, "size=1m,mode=0755");
        if (!volume->mounted()) {
            GTEST_SKIP() << volume->refusal();
        }
        ASSERT_EQ(volume->remount_read_only(), 0);
    } else {
        fs::create_directory(out);
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    }

    const auto result = run_cli(arguments_for(c, inputs, out, "clip"));
    EXPECT_EQ(result.code, 3) << result.err;
    auto words = no_file_words;
    words.replace(words.find("{reason}"), 8, geteuid() == 0 ? "Read-only file system" : "Permission denied");
    expect_one_line(result, (out / c.output("clip")).string(), words);
    EXPECT_EQ(folder_entries(out), std::vector<std::string>{});
    if (!volume) {
        fs::permissions(out, fs::perms::owner_all);
    }
}

TEST_P(file_outputs, aFullDiskWritesNothing)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto inputs = c.inputs(dir.path(), "clip", 0);
    tmpfs_mount disk(dir.path() / "disk", "size=256k,mode=0755");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.refusal();
    }
    ASSERT_EQ(fill_up(disk.file("filler")), ENOSPC);

    const auto result = run_cli(arguments_for(c, inputs, disk.path(), "clip"));
    EXPECT_EQ(result.code, 3) << result.err;
    expect_one_line(result, disk.file(c.output("clip")), full_disk_words);
    EXPECT_EQ(folder_entries(disk.path()), std::vector<std::string>{"filler"});
}

// An output that cannot be put where it was asked for: a pipe at its path is never replaced, also
// with --force; its folder does not exist.
struct output_place {
    std::string name;
    std::string words;
    // Where the output goes, made ready in `dir`; the folder given to -o, which must then hold `keeps`.
    std::function<fs::path(const fs::path& dir, const std::string& output)> prepare;
    std::vector<std::string> extra;
    bool keeps_pipe = false;
};

TEST_P(file_outputs, anOutputThatCannotBePutInPlaceIsTold)
{
    const auto& c = GetParam();
    const std::vector<output_place> places{
        {"pipe",
         pipe_words,
         [](const fs::path& dir, const std::string& output) {
             fs::create_directory(dir / "out");
             EXPECT_EQ(mkfifo((dir / "out" / output).c_str(), 0600), 0);
             return dir / "out";
         },
         {"--force"},
         true},
        // -o of a command that names the folder is the command line's to refuse, before any work.
        {"missingFolder",
         missing_folder_words,
         [](const fs::path& dir, const std::string&) { return dir / "missing"; },
         {},
         false},
    };
    for (const auto& place : places) {
        if (c.output_is_folder && !place.keeps_pipe) {
            continue;
        }
        SCOPED_TRACE(place.name);
        const temp_dir dir;
        const auto inputs = c.inputs(dir.path(), "clip", 0);
        const auto before = folder_entries(dir.path());
        const auto folder = place.prepare(dir.path(), c.output("clip"));
        const auto output = (folder / c.output("clip")).string();

        const auto result = run_cli(arguments_for(c, inputs, folder, "clip", place.extra));
        EXPECT_EQ(result.code, 3) << result.err;
        expect_one_line(result, output, place.words);
        if (place.keeps_pipe) {
            EXPECT_TRUE(fs::is_fifo(output));
            EXPECT_EQ(folder_entries(folder), std::vector<std::string>{c.output("clip")});
        } else {
            EXPECT_EQ(folder_entries(dir.path()), before);
        }
    }
}

// Ctrl+C while an output is being written (right after its temporary file is made): the program ends
// by the signal, or, where it stops its jobs itself (create), with a failure, and leaves neither the
// output nor a temporary; an existing output keeps its bytes, also with --force.
TEST_P(file_outputs, ctrlCLeavesNothing)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto inputs = c.inputs(dir.path(), "clip", 0);
    const auto out = dir.path() / "out";
    fs::create_directory(out);
    const std::vector<std::string> interrupted{"LD_PRELOAD=" INTERRUPT_WHILE_WRITING,
                                               // A sanitized build wants its own runtime first among the libraries.
                                               "ASAN_OPTIONS=verify_asan_link_order=0"};

    const auto stopped = [&c](const run_result& result) {
        if (c.command[0] == "create") {
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.code, 3) << result.err;
        } else {
            EXPECT_EQ(result.signal, SIGINT) << "exit code " << result.code << ": " << result.err;
        }
    };

    stopped(run_cli(arguments_for(c, inputs, out, "clip"), -1, interrupted));
    EXPECT_EQ(folder_entries(out), std::vector<std::string>{});

    write_file((out / c.output("clip")).string(), old_bytes);
    stopped(run_cli(arguments_for(c, inputs, out, "clip", {"--force"}), -1, interrupted));
    EXPECT_EQ(folder_entries(out), std::vector<std::string>{c.output("clip")});
    EXPECT_EQ(read_file((out / c.output("clip")).string()), old_bytes);
}

INSTANTIATE_TEST_SUITE_P(cli, file_outputs, testing::ValuesIn(commands()),
                         [](const auto& info) { return info.param.name; });

// a/01 and b/01 into one folder, even with --force: the first one's output is written, the second
// input fails, naming the output, and nothing is written for it.
TEST_P(batch_outputs, oneOutputTwiceIsWrittenOnce)
{
    const auto& c = GetParam();
    const temp_dir dir;
    for (const auto* folder : {"a", "b", "out"}) {
        fs::create_directory(dir.path() / folder);
    }
    const auto first = c.inputs(dir.path() / "a", "01", 0);
    const auto second = c.inputs(dir.path() / "b", "01", 1);
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.end(), {"--force", "-o", dir.file("out")});
    arguments.insert(arguments.end(), first.begin(), first.end());
    arguments.insert(arguments.end(), second.begin(), second.end());
    const auto output = dir.file("out/" + c.output("01"));

    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, output + "\n");
    EXPECT_EQ(folder_entries(dir.path() / "out"), std::vector<std::string>{c.output("01")});
    c.expect_written(output); // a/01's
    EXPECT_EQ(result.err,
              "velmux-cli: " + second[0] + ": its output " + output + " is also that of " + first[0] +
                  " in this run; nothing was written for this one\n"
                  "velmux-cli: 2 files: 1 done, 1 not written over another file of this run (exit code 3)\n");
}

// Of four files, one done, two whose outputs exist and are kept, one whose input is missing: the
// summary tells the kept outputs from a file that could not be read, though all three end with code 3.
TEST_P(batch_outputs, theSummaryTellsKeptOutputsFromAnUnreadableInput)
{
    const auto& c = GetParam();
    const temp_dir dir;
    fs::create_directory(dir.path() / "out");
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.end(), {"-o", dir.file("out")});
    for (const auto* stem : {"01", "02", "03", "04"}) {
        const auto inputs = c.inputs(dir.path(), stem, 0);
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    }
    fs::remove(arguments.back());
    for (const auto* stem : {"02", "03"}) {
        write_file(dir.file("out/" + c.output(stem)), old_bytes);
    }

    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_EQ(result.out, dir.file("out/" + c.output("01")) + "\n");
    EXPECT_EQ(read_file(dir.file("out/" + c.output("03"))), old_bytes);
    // A conversion takes an input that does not open for one it cannot convert.
    const std::string missing = c.name == "create" ? "1 unusable, " : "1 could not be read or written, ";
    EXPECT_TRUE(result.err.ends_with("\nvelmux-cli: 4 files: 1 done, " + missing +
                                     "2 not written over existing files (exit code 3)\n"))
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(cli, batch_outputs, testing::ValuesIn(batch_commands()),
                         [](const auto& info) { return info.param.name; });

} // namespace
