// The crafted files of crafted_files.h through frame, check, scan, rebuild and the player window, each a
// program of its own under GNU time: none crashes, each tells what is wrong in a line that says it,
// and the peak memory of frame, check and the player stays under 150 MB.

#include "cli_run.h"
#include "crafted_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

namespace {

using namespace velmux_test;

struct measured_run {
    int code = -1;      // the exit code; 128 + N for signal N
    std::string output; // standard output, then standard error
    std::int64_t peak_kib = -1;
};

// `arguments` under /usr/bin/time, which forks them from its own small process: its figure is theirs.
measured_run run_measured(const std::vector<std::string>& arguments)
{
    const temp_dir capture;
    const auto memory = capture.path() / "memory";
    std::vector<std::string> all{"/usr/bin/time", "-f", "%M", "-o", memory.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto run = run_captured(std::move(all));
    measured_run result{run.code, run.out + run.err};
    std::istringstream figures(file_text(memory));
    // GNU time puts "Command terminated by signal N" before the figure.
    for (std::string line; std::getline(figures, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) {
            result.peak_kib = std::stoll(line);
        }
    }
    return result;
}

// The files, made once for the whole program.
class crafted : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0); // the player's window
        folder_ = new temp_dir;
        for (const auto& file : write_crafted_files(folder_->path())) {
            files_[file.name] = file.path;
        }
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static const std::string& file(const std::string& name) { return files_.at(name); }
    static std::string output(const std::string& name) { return folder_->file(name); }

private:
    static temp_dir* folder_;
    static std::map<std::string, std::string> files_;
};
temp_dir* crafted::folder_ = nullptr;
std::map<std::string, std::string> crafted::files_;

struct crafted_case {
    std::string file;
    std::string command; // frame, check, scan, rebuild or player
    // Exit codes the command may end with (empty: any that is no crash), and a part of what it tells.
    std::vector<int> codes;
    std::string told;
};

std::ostream& operator<<(std::ostream& out, const crafted_case& c)
{
    return out << c.file << " " << c.command;
}

class crafted_files : public crafted, public testing::WithParamInterface<crafted_case> {};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and quarantine add about 110 MB to every run of these programs: the
// bound is then twice the goal, which still catches a file's bytes or its GOP list held whole.
constexpr std::int64_t memory_goal_kib = 300 * 1000;
#else
constexpr std::int64_t memory_goal_kib = 150 * 1000;
#endif

TEST_P(crafted_files, noCrashBoundedMemoryAndOneClearLine)
{
    const auto& c = GetParam();
    const auto& path = file(c.file);
    std::vector<std::string> arguments;
    if (c.command == "player") {
#ifndef PLAYER_RUN_PATH
        GTEST_SKIP() << "built without the window";
#else
        arguments = {PLAYER_RUN_PATH, path};
#endif
    } else if (c.command == "frame") {
        arguments = {VELMUX_CLI_PATH, "frame", path, "--at", "#0", "-o", output(c.file + ".png"), "--force"};
    } else if (c.command == "rebuild") {
        arguments = {VELMUX_CLI_PATH, "rebuild", path, "-o", output(c.file + ".rebuilt.dpg"), "--force"};
    } else {
        arguments = {VELMUX_CLI_PATH, c.command, path};
    }
    const auto run = run_measured(arguments);
    std::cout << c << ": exit " << run.code << ", peak " << run.peak_kib << " KiB\n" << run.output;
    EXPECT_LT(run.code, 128) << c << ": " << run.output;
    if (!c.codes.empty()) {
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), run.code), c.codes.end()) << c << ": " << run.output;
    }
    EXPECT_NE(run.output.find(c.told), std::string::npos) << c << ": " << run.output;
    if (c.command == "frame" || c.command == "check" || c.command == "player") {
        EXPECT_GT(run.peak_kib, 0) << c;
        EXPECT_LT(run.peak_kib, memory_goal_kib) << c;
    }
}

// The sentence of the check and the remux on a picture larger than any MPEG-1 picture can hold.
const std::string runs_on = "runs on for more than 4194304 bytes without a start code ending it";
const std::string refused_0 =
    "picture 0 was refused by the MPEG-1 video decoder (Invalid data found when processing input)";

// scan's rows and its health are the scan's own: each row names its file. The MPEG-2 rows of check and
// scan and the empty GOP list's rebuild assert no wording: other work words them.
const std::vector<crafted_case> cases{
    {"picture_270mib", "frame", {2}, "picture 0 could not be decoded: The video stream's picture at stream offset 0"},
    {"picture_270mib", "check", {4}, "error\tvideo-picture-too-large\t"},
    {"picture_270mib", "scan", {0}, "picture_270mib.dpg"},
    {"picture_270mib", "rebuild", {2}, "cannot be rebuilt: The video stream's picture at stream offset 0"},
    {"picture_270mib",
     "player",
     {0},
     "first status: No sound output: the picture runs on the system clock. The video stream's picture at stream "
     "offset 0 (file offset 122548) " +
         runs_on},
    {"sparse_gop_list", "frame", {0}, "sparse_gop_list.png: frame 0 at 0:00.000"},
    {"sparse_gop_list", "check", {0}, "gop-list-not-sorted"},
    {"sparse_gop_list", "scan", {0}, "sparse_gop_list.dpg"},
    {"sparse_gop_list", "rebuild", {0}, "sparse_gop_list.rebuilt.dpg"},
    {"sparse_gop_list", "player", {0}, "Its GOP list is empty, out of order or names places outside its video stream"},
    {"no_start_codes", "frame", {2}, "picture 0 could not be decoded: The video stream's picture at stream offset 0"},
    {"no_start_codes", "check", {4}, "error\tvideo-no-sequence-header\t"},
    {"no_start_codes", "scan", {0}, "no_start_codes.dpg"},
    {"no_start_codes", "rebuild", {2}, "holds no MPEG-1 sequence header"},
    {"no_start_codes", "player", {0}, runs_on},
    {"mpeg2_video", "frame", {0}, "its video stream is MPEG-2 (a sequence extension follows its sequence header)"},
    {"mpeg2_video", "check", {}, "mpeg2_video.dpg"},
    {"mpeg2_video", "scan", {}, "mpeg2_video.dpg"},
    {"mpeg2_video", "rebuild", {2}, "MPEG-2"},
    {"mpeg2_video", "player", {0}, "Its video stream is MPEG-2 (a sequence extension follows its sequence header)"},
    {"empty_gop_list", "frame", {0}, "empty_gop_list.png: frame 0 at 0:00.000"},
    {"empty_gop_list", "check", {0}, "gop-list-empty"},
    {"empty_gop_list", "scan", {0}, "empty_gop_list.dpg"},
    {"empty_gop_list", "rebuild", {}, "empty_gop_list"},
    {"empty_gop_list", "player", {0}, "Its GOP list is empty"},
    {"first_gop_undecodable", "frame", {2}, "picture 0 could not be decoded: " + refused_0 + "; nothing was written"},
    {"first_gop_undecodable", "check", {4}, "error\tvideo-picture-size-zero\t"},
    {"first_gop_undecodable", "scan", {}, "first_gop_undecodable.dpg"},
    {"first_gop_undecodable", "rebuild", {2}, "its width (horizontal_size) is 0"},
    {"first_gop_undecodable",
     "player",
     {0},
     "was refused by the MPEG-1 video decoder (Invalid data found when processing input)"},
};

INSTANTIATE_TEST_SUITE_P(table, crafted_files, testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.file + "_" + info.param.command; });

} // namespace
