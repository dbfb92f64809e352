#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"
#include "tmpfs_mount.h"

#include "flow/mod_dpg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

// Faults of the machine under the commands that write files: a read-only and a full file system that
// the test mounts itself, a device as the output, and a DPG file that changes while a command runs.
namespace {

namespace fs = std::filesystem;
using flow::answer;
using velmux_test::bytes;

const std::string io_error_title = " I\\O Error ";
const std::string overwrite_title = " Overwrite ?";
const std::string nothing_written = "\r\n\r\nNothing was written.";

std::string changed_on_disk(const std::string& path)
{
    return "The file\r\n" + path + "\r\nhas changed on disk since it was opened." + nothing_written;
}

// Audio at 36, then a video stream that begins with an AVI header block whose rate equals the DPG
// rate (so no frame-rate question comes); both streams far larger than the small file systems below.
constexpr std::size_t audio_size = 128 * 1024;
constexpr std::size_t video_data_size = 256 * 1024;

velmux_test::dpg_file_contents large_streams()
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.fps = 24 * 256;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = static_cast<std::int32_t>(audio_size);
    recipe.audio = velmux_test::pattern(audio_size, 0x10);
    recipe.video = velmux_test::avi_header_block(1, 24);
    const auto data = velmux_test::pattern(video_data_size, 0x80);
    recipe.video.insert(recipe.video.end(), data.begin(), data.end());
    recipe.fields.video_offset = static_cast<std::int32_t>(36 + audio_size);
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    recipe.tail = 9;
    return recipe;
}

std::string errno_text(int error)
{
    return std::strerror(error);
}

// Runs `on_save` when the save dialog shows, before it is answered: the moment at which a user could
// change the DPG file behind the program's back.
class dialogs_with_a_pause : public velmux_test::scripted_dialogs {
public:
    std::function<void()> on_save;

protected:
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override
    {
        if (kind == file_dialog_kind::save && on_save) {
            on_save();
        }
        return scripted_dialogs::run_file_dialog(kind, settings);
    }
};

struct machine_fault : testing::Test {
    velmux_test::temp_dir dir;
    dialogs_with_a_pause dialogs;
    flow::mod_dpg dpg{dialogs};
    velmux_test::dpg_file_contents recipe = large_streams();
    bytes content;
    std::string source;
    std::unique_ptr<velmux_test::tmpfs_mount> volume; // goes before `dir`, which holds its mount point

    void write_dpg(const std::string& path)
    {
        content = velmux_test::build_dpg(recipe);
        source = path;
        velmux_test::write_file(source, content);
    }

    void open()
    {
        ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, source), 0);
        ASSERT_EQ(dpg.CurrentDpg.VideoHeaderKind, 1);
        ASSERT_EQ(dpg.framerate_question_title(), "");
        dialogs.file_dialogs.clear();
    }

    // Where the system refuses the mount, the test is marked skipped with the system's reason, so that
    // the test run says what was not tested.
    void mount_volume(const std::string& options)
    {
        volume = std::make_unique<velmux_test::tmpfs_mount>(dir.path() / "volume", options);
        if (!volume->mounted()) {
            GTEST_SKIP() << volume->refusal();
        }
    }

    void TearDown() override
    {
        if (volume) {
            EXPECT_EQ(errno_text(volume->unmount()), errno_text(0)) << "a file on the test's file system stayed open";
        }
    }

    bytes stream(std::int32_t offset, std::int32_t size) const
    {
        return bytes(content.begin() + offset, content.begin() + offset + size);
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> seen;
        for (const auto& message : dialogs.messages) {
            seen.push_back(message.title);
        }
        return seen;
    }
};

// ---------------------------------------------------------------------------------------------------
// The three commands that write a file, each through the whole command as the menus run it.

enum class command { audio, video, header };

struct command_case {
    const char* name;
    command which;
};

void run(command which, flow::mod_dpg& module)
{
    switch (which) {
    case command::audio: module.DPG_Extract_AudioStream(module.CurrentDpg.CurrentFilePath); break;
    case command::video: module.extract_video(); break;
    case command::header: module.extract_video_header(); break;
    }
}

// The header export replaces its target without a question and leaves the main window alone.
bool asks_before_replacing(command which)
{
    return which != command::header;
}

// Runs a command onto an existing output, answering Yes where it asks; returns the message titles the
// command must show when it then fails: the question, where it asks, and the error.
std::vector<std::string> replace_existing(command which, flow::mod_dpg& module, velmux_test::scripted_dialogs& dialogs,
                                          const std::string& out)
{
    dialogs.file_answers.push_back(out);
    std::vector<std::string> expected{io_error_title};
    if (asks_before_replacing(which)) {
        dialogs.message_answers.push_back(answer::yes);
        expected.insert(expected.begin(), overwrite_title);
    }
    run(which, module);
    return expected;
}

// A failure without a system reason has none to show: what happened says why.
std::string failure(const std::string& path, const std::string& action, const std::string& reason = {})
{
    return "The file\r\n" + path + "\r\n" + action + (reason.empty() ? "" : ":\r\n" + reason) + "." + nothing_written;
}

// Test names carry the case's name rather than its bytes.
void PrintTo(const command_case& c, std::ostream* out)
{
    *out << c.name;
}

const auto command_cases =
    testing::Values(command_case{"audioExtraction", command::audio}, command_case{"videoExtraction", command::video},
                    command_case{"headerExport", command::header});
const auto command_name = [](const auto& info) { return std::string(info.param.name); };

// A tmpfs holding an older, smaller output, then made read-only.
struct read_only_location : machine_fault, testing::WithParamInterface<command_case> {
    const bytes old = velmux_test::pattern(100, 0x55);

    void SetUp() override
    {
        mount_volume("size=1m,mode=0755");
        if (IsSkipped()) {
            return;
        }
        velmux_test::write_file(volume->file("old.bin"), old);
        if (const int error = volume->remount_read_only()) {
            GTEST_SKIP() << "remounting the tmpfs read-only was refused: " << errno_text(error);
        }
        write_dpg(dir.file("movie.dpg"));
        open();
    }
};

TEST_P(read_only_location, newOutputIsRefusedWithTheSystemsReason)
{
    const auto out = volume->file("new.bin");
    dialogs.file_answers.push_back(out);
    run(GetParam().which, dpg);
    EXPECT_TRUE(dialogs.file_answers.empty());
    ASSERT_EQ(titles(), std::vector<std::string>{io_error_title});
    EXPECT_EQ(dialogs.messages[0].prompt, failure(out, "could not be created", "Read-only file system"));
    EXPECT_TRUE(dialogs.messages[0].main_window_enabled);
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::folder_entries(volume->path()), std::vector<std::string>{"old.bin"});
    EXPECT_EQ(velmux_test::read_file(source), content);
}

TEST_P(read_only_location, existingOutputKeepsEveryByte)
{
    const auto which = GetParam().which;
    const auto out = volume->file("old.bin");
    const auto expected = replace_existing(which, dpg, dialogs, out);
    EXPECT_TRUE(dialogs.message_answers.empty());
    ASSERT_EQ(titles(), expected);
    EXPECT_EQ(dialogs.messages.back().prompt, failure(out, "could not be created", "Read-only file system"));
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(velmux_test::folder_entries(volume->path()), std::vector<std::string>{"old.bin"});
}

INSTANTIATE_TEST_SUITE_P(commands, read_only_location, command_cases, command_name);

struct full_case {
    const char* name;
    command which;
    // The kernel copies within one file system by other means than between two.
    bool dpg_file_on_volume;
};

void PrintTo(const full_case& c, std::ostream* out)
{
    *out << c.name;
}

// A tiny tmpfs with an older, smaller output on it, filled up to the last block.
struct full_device : machine_fault, testing::WithParamInterface<full_case> {
    const bytes old = velmux_test::pattern(100, 0x55);
    unsigned long long free_at_start = 0;

    void SetUp() override
    {
        const bool on_volume = GetParam().dpg_file_on_volume;
        mount_volume(on_volume ? "size=1m,mode=0755" : "size=64k,mode=0755");
        if (IsSkipped()) {
            return;
        }
        write_dpg(on_volume ? volume->file("movie.dpg") : dir.file("movie.dpg"));
        velmux_test::write_file(volume->file("old.bin"), old);
        ASSERT_EQ(errno_text(velmux_test::fill_up(volume->file("filler"))), errno_text(ENOSPC));
        free_at_start = velmux_test::free_blocks(volume->path());
        ASSERT_EQ(free_at_start, 0U);
        open();
    }
};

TEST_P(full_device, existingOutputKeepsEveryByteAndNoSpaceIsHeld)
{
    const auto which = GetParam().which;
    const auto out = volume->file("old.bin");
    const auto expected = replace_existing(which, dpg, dialogs, out);
    ASSERT_EQ(titles(), expected);
    EXPECT_EQ(dialogs.messages.back().prompt, failure(out, "could not be written", "No space left on device"));
    EXPECT_TRUE(dialogs.messages.back().main_window_enabled);
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::read_file(out), old);
    auto left = std::vector<std::string>{"filler", "old.bin"};
    if (GetParam().dpg_file_on_volume) {
        left.insert(left.begin() + 1, "movie.dpg");
    }
    EXPECT_EQ(velmux_test::folder_entries(volume->path()), left);
    // A temporary without a name would still hold its blocks while it is open.
    EXPECT_EQ(velmux_test::free_blocks(volume->path()), free_at_start);
    EXPECT_EQ(velmux_test::read_file(source), content);
}

INSTANTIATE_TEST_SUITE_P(commands, full_device,
                         testing::Values(full_case{"audioExtraction", command::audio, false},
                                         full_case{"videoExtraction", command::video, false},
                                         full_case{"headerExport", command::header, false},
                                         full_case{"audioExtractionFromTheSameVolume", command::audio, true},
                                         full_case{"videoExtractionFromTheSameVolume", command::video, true}),
                         command_name);

// A device is written into, never replaced; renaming a file over it would take the device's place.
struct device_output : machine_fault, testing::WithParamInterface<command_case> {};

TEST_P(device_output, fullDeviceIsRefusedAndStaysADevice)
{
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    write_dpg(dir.file("movie.dpg"));
    open();
    dialogs.file_answers.push_back("/dev/full");
    run(GetParam().which, dpg);
    ASSERT_EQ(titles(), std::vector<std::string>{io_error_title});
    EXPECT_EQ(dialogs.messages[0].prompt, failure("/dev/full", "is not a regular file, so it cannot be replaced"));
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"movie.dpg"});
}

INSTANTIATE_TEST_SUITE_P(commands, device_output, command_cases, command_name);

// ---------------------------------------------------------------------------------------------------
// The DPG file itself

TEST_F(machine_fault, dpgFileOnReadOnlyLocationIsOnlyRead)
{
    mount_volume("size=1m,mode=0755");
    if (IsSkipped()) {
        return;
    }
    write_dpg(volume->file("movie.dpg"));
    ASSERT_EQ(volume->remount_read_only(), 0);
    open();
    ASSERT_TRUE(dialogs.messages.empty());

    const auto audio_out = dir.file("audio.mp2");
    const auto video_out = dir.file("video.avi");
    dialogs.file_answers = {audio_out, video_out};
    run(command::audio, dpg);
    run(command::video, dpg);
    EXPECT_EQ(velmux_test::read_file(audio_out), stream(recipe.fields.audio_offset, recipe.fields.audio_size));
    EXPECT_EQ(velmux_test::read_file(video_out), stream(recipe.fields.video_offset, recipe.fields.video_size));
    EXPECT_EQ(titles(),
              (std::vector<std::string>{" GBA\\NDS-MPEG, DPG - Decompiler", " GBA\\NDS-MPEG, DPG - Decompiler"}));
}

struct dpg_file_changed : machine_fault, testing::WithParamInterface<command_case> {
    void SetUp() override
    {
        write_dpg(dir.file("movie.dpg"));
        open();
    }

    bytes expected_stream() const
    {
        return GetParam().which == command::audio ? stream(recipe.fields.audio_offset, recipe.fields.audio_size)
                                                  : stream(recipe.fields.video_offset, recipe.fields.video_size);
    }
};

// The extraction opened the file before it asked for the output; what it opened is what it copies.
TEST_P(dpg_file_changed, removedWhileTheSaveDialogIsOpenIsCopiedWhole)
{
    const auto out = dir.file("out.bin");
    dialogs.file_answers.push_back(out);
    dialogs.on_save = [&] { fs::remove(source); };
    run(GetParam().which, dpg);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(titles(), std::vector<std::string>{" GBA\\NDS-MPEG, DPG - Decompiler"});
    EXPECT_EQ(velmux_test::read_file(out), expected_stream());
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST_P(dpg_file_changed, shortenedWhileTheSaveDialogIsOpenKeepsTheExistingOutput)
{
    const auto out = dir.file("old.bin");
    const auto old = velmux_test::pattern(100, 0x55);
    velmux_test::write_file(out, old);
    dialogs.file_answers.push_back(out);
    dialogs.message_answers.push_back(answer::yes);
    // The file now ends one byte before the stream does.
    const auto& f = recipe.fields;
    const auto end = GetParam().which == command::audio ? f.audio_offset + f.audio_size : f.video_offset + f.video_size;
    dialogs.on_save = [&, end] { fs::resize_file(source, static_cast<std::uintmax_t>(end - 1)); };
    run(GetParam().which, dpg);
    ASSERT_EQ(titles(), (std::vector<std::string>{overwrite_title, io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt, changed_on_disk(source));
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"movie.dpg", "old.bin"}));
}

INSTANTIATE_TEST_SUITE_P(streams, dpg_file_changed,
                         testing::Values(command_case{"audio", command::audio}, command_case{"video", command::video}),
                         command_name);

// New bytes written into the DPG file in place while the save dialog is open: the same file, the same
// size, a later modification time. What was read at open no longer describes it, so every command
// refuses it after its last dialog, and an existing output keeps every byte.
struct dpg_file_rewritten : machine_fault, testing::WithParamInterface<command_case> {
    void SetUp() override
    {
        write_dpg(dir.file("movie.dpg"));
        open();
    }
};

TEST_P(dpg_file_rewritten, inPlaceWhileTheSaveDialogIsOpenIsRefused)
{
    const auto out = dir.file("old.bin");
    const auto old = velmux_test::pattern(100, 0x55);
    velmux_test::write_file(out, old);
    dialogs.on_save = [&] {
        const auto then = fs::last_write_time(source);
        auto rewritten = content;
        std::reverse(rewritten.begin() + 36, rewritten.end());
        std::FILE* file = std::fopen(source.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(rewritten.data(), 1, rewritten.size(), file), rewritten.size());
        ASSERT_EQ(std::fclose(file), 0);
        fs::last_write_time(source, then + std::chrono::seconds(2));
    };
    const auto expected = replace_existing(GetParam().which, dpg, dialogs, out);
    EXPECT_EQ(titles(), expected);
    EXPECT_EQ(dialogs.messages.back().prompt, changed_on_disk(source));
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"movie.dpg", "old.bin"}));
}

INSTANTIATE_TEST_SUITE_P(commands, dpg_file_rewritten, command_cases, command_name);

} // namespace
