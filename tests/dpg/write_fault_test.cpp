#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"

#include "flow/mod_dpg.h"
#include "io/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Writes that fail midway, as on a full disk, on every system: the linker sends each fwrite of this
// program to __wrap_fwrite (see CMakeLists.txt), which passes the bytes on until an armed budget is
// spent, writes what still fits and then fails with ENOSPC.
namespace {

std::int64_t budget = -1; // bytes that may still be written; -1: not armed

} // namespace

extern "C" std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file);

extern "C" std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file)
{
    if (budget < 0 || size == 0 || file == stdout || file == stderr) {
        return __real_fwrite(data, size, count, file);
    }
    const auto wanted = static_cast<std::int64_t>(size * count);
    if (wanted <= budget) {
        budget -= wanted;
        return __real_fwrite(data, size, count, file);
    }
    const auto fits = static_cast<std::size_t>(budget) / size;
    const auto written = __real_fwrite(data, size, fits, file);
    budget = 0;
    errno = ENOSPC;
    return written;
}

namespace {

namespace fs = std::filesystem;
using velmux_test::bytes;

const std::string io_error_title = " I\\O Error ";
const std::string nothing_written = "\r\n\r\nNothing was written.";

// Arms the wrapper for as long as the object lives.
class disk_fills_after {
public:
    explicit disk_fills_after(std::int64_t bytes) { budget = bytes; }
    ~disk_fills_after() { budget = -1; }
    disk_fills_after(const disk_fills_after&) = delete;
    disk_fills_after& operator=(const disk_fills_after&) = delete;
};

constexpr std::int64_t mib = std::int64_t{1} << 20;

struct fault_case {
    const char* name;
    bool target_exists;
    std::int64_t copied;   // bytes of the source copied into the replacement
    std::int64_t fills_at; // bytes written before the disk is full
};

struct write_fault : testing::TestWithParam<fault_case> {};

// The buffered copy is the only one Windows has, and the one every system falls back on.
TEST_P(write_fault, failedCopyKeepsTheTargetAndLeavesNoTemporary)
{
    const auto& c = GetParam();
    velmux_test::temp_dir dir;
    const auto source_path = dir.file("source");
    const auto target = dir.file("target");
    velmux_test::write_file(source_path, velmux_test::pattern(static_cast<std::size_t>(3 * mib), 0x21));
    const auto old = velmux_test::pattern(1000, 0x77);
    std::vector<std::string> before{"source"};
    if (c.target_exists) {
        velmux_test::write_file(target, old);
        before.push_back("target");
    }
    io::input_file source;
    ASSERT_FALSE(source.open(source_path));
    {
        io::replacement_file output;
        ASSERT_FALSE(output.create(target));
        io::io_status failure;
        {
            const disk_fills_after full(c.fills_at);
            failure = io::copy_range(source, 7, c.copied, output, {}, io::copy_method::buffered);
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, outcomes::kind::cannot_write);
        EXPECT_EQ(failure->path, target);
        EXPECT_EQ(failure->reason, std::make_error_code(std::errc::no_space_on_device));
        if (c.target_exists) {
            EXPECT_EQ(velmux_test::read_file(target), old);
        }
        // Gone at once, not only with the object: a named temporary would otherwise sit in the folder
        // for as long as the failure is shown.
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), before);
        // A later commit must not put the incomplete file in the target's place.
        EXPECT_TRUE(output.commit(io::existing_file::replace));
    }
    if (c.target_exists) {
        EXPECT_EQ(velmux_test::read_file(target), old);
    }
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(cases, write_fault,
                         testing::Values(fault_case{"existingTargetFirstBuffer", true, 3 * mib, 1000},
                                         fault_case{"existingTargetThirdBuffer", true, 3 * mib, 2 * mib + 5},
                                         fault_case{"existingTargetNothingWritten", true, 3 * mib, 0},
                                         fault_case{"newTargetSecondBuffer", false, 3 * mib, mib + 1},
                                         fault_case{"existingTargetLastByte", true, 2 * mib, 2 * mib - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct command_fault : testing::Test {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    std::string source = dir.file("movie.dpg");
    std::string out = dir.file("old.bin");
    bytes old = velmux_test::pattern(500, 0x55);

    // Audio of 20 bytes at 36; the video stream, an AVI header block and `video_data` bytes, behind it.
    void open(std::size_t video_data)
    {
        velmux_test::dpg_file_contents recipe;
        recipe.fields.fps = 24 * 256;
        recipe.fields.audio_offset = 36;
        recipe.fields.audio_size = 20;
        recipe.audio = velmux_test::pattern(20, 0x10);
        recipe.video = velmux_test::avi_header_block(1, 24);
        const auto data = velmux_test::pattern(video_data, 0x80);
        recipe.video.insert(recipe.video.end(), data.begin(), data.end());
        recipe.fields.video_offset = 56;
        recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
        velmux_test::write_file(source, velmux_test::build_dpg(recipe));
        ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, source), 0);
        dialogs.messages.clear();
        velmux_test::write_file(out, old);
        dialogs.file_answers.push_back(out);
    }

    void expect_report_and_old_output()
    {
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.back().title, io_error_title);
        EXPECT_EQ(dialogs.messages.back().prompt,
                  "The file\r\n" + out + "\r\ncould not be written:\r\nNo space left on device." + nothing_written);
        EXPECT_EQ(velmux_test::read_file(out), old);
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"movie.dpg", "old.bin"}));
    }
};

TEST_F(command_fault, headerExportFailingMidwayKeepsTheExistingFile)
{
    ASSERT_NO_FATAL_FAILURE(open(40));
    {
        const disk_fills_after full(100); // inside the block of 160 bytes
        dpg.extract_video_header();
    }
    expect_report_and_old_output();
}

TEST_F(command_fault, streamExtractionFailingMidwayKeepsTheExistingFile)
{
#ifdef __linux__
    GTEST_SKIP() << "Linux copies a stream in the kernel, past fwrite; machine_faults_tests fill a real "
                    "file system there";
#endif
    ASSERT_NO_FATAL_FAILURE(open(static_cast<std::size_t>(3 * mib)));
    dialogs.message_answers.push_back(flow::answer::yes); // overwrite
    std::int16_t result = 0;
    {
        const disk_fills_after full(mib + 100);
        result = velmux_test::extract_video_stream(dpg, source);
    }
    EXPECT_EQ(result, -1);
    expect_report_and_old_output();
}

} // namespace
