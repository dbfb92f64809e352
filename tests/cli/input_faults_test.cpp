// One fault of an input, one wording, whichever command meets it: every command that reads a DPG file
// or a stream tells a missing file, a pipe, a device, a folder, a file that is not a DPG file and one cut
// inside its header in the same line, naming the file, and writes nothing.
#include "cli_run.h"
#include "dpg_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace velmux_test;

struct input_fault {
    std::string name;
    bool dpg_only; // a fault of a DPG file's contents, which a stream given to mux cannot have
    int code;
    std::string words; // what follows "velmux-cli: PATH: "
};

struct reading_command {
    std::string name;
    std::vector<std::string> arguments; // "IN" stands for the input, "@x" for the output folder's x
    bool reads_dpg = true;
};

void PrintTo(const input_fault& f, std::ostream* os)
{
    *os << f.name;
}

const std::vector<input_fault> faults{
    {"missing", false, 3, "could not be opened: No such file or directory"},
    {"pipe", false, 3, "is not a regular file"},
    {"device", false, 3, "is not a regular file"},
    {"folder", false, 3, "could not be opened: Is a directory"},
    {"notDpg", true, 2, "is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header"},
    {"cutHeader", true, 2, "ends inside its DPG header of 48 bytes"},
};

std::vector<reading_command> commands()
{
    std::vector<reading_command> all{
        {"info", {"info", "IN"}},
        {"infoJson", {"info", "--json", "IN"}},
        {"check", {"check", "IN"}},
        {"extract", {"extract", "-o", "@", "IN"}},
        {"rebuild", {"rebuild", "IN", "-o", "@out.dpg"}},
        {"rebuildInPlace", {"rebuild", "--in-place", "IN"}},
        {"thumbnail", {"thumbnail", "IN", "-o", "@out.png"}},
    };
#ifdef VELMUX_CLI_HAS_MEDIA
    all.insert(all.end(), {{"remux", {"remux", "IN", "-o", "@out.mkv"}},
                           {"frame", {"frame", "IN", "--at", "0", "-o", "@out.png"}},
                           {"muxVideo", {"mux", "IN", "@audio.mp2", "-o", "@out.dpg"}, false},
                           {"muxAudio", {"mux", "@video.m1v", "IN", "-o", "@out.dpg"}, false}});
#endif
    return all;
}

// The arguments with "IN" as `input` and "@x" as the output folder's x.
std::vector<std::string> with_files(const std::vector<std::string>& given, const std::string& input,
                                    const temp_dir& out)
{
    std::vector<std::string> arguments;
    for (const auto& argument : given) {
        arguments.push_back(argument == "IN"            ? input
                            : argument.starts_with("@") ? out.file(argument.substr(1))
                                                        : argument);
    }
    return arguments;
}

// The input of the fault, made in `dir`.
std::string input_with(const input_fault& fault, const temp_dir& dir)
{
    if (fault.name == "device") {
        return "/dev/null";
    }
    const auto path = dir.file("in.dpg");
    if (fault.name == "pipe") {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (fault.name == "folder") {
        std::filesystem::create_directory(path);
    } else if (fault.name == "notDpg") {
        write_file(path, pattern(200, 0x20));
    } else if (fault.name == "cutHeader") {
        dpg_fields fields;
        fields.version = '2';
        auto header = dpg_header(fields);
        header.resize(44);
        write_file(path, header);
    }
    return path;
}

class cli_input_faults : public testing::TestWithParam<input_fault> {};

TEST_P(cli_input_faults, readTheSameInEveryCommand)
{
    const auto& fault = GetParam();
    for (const auto& command : commands()) {
        if (fault.dpg_only && !command.reads_dpg) {
            continue;
        }
        SCOPED_TRACE(command.name);
        const temp_dir dir;
        const temp_dir out;
        // The other stream of mux, whole, so that only the input at fault is refused.
        std::filesystem::copy_file(std::string(VELMUX_TEST_DATA_DIR) + "/clip.mp2", out.file("audio.mp2"));
        std::filesystem::copy_file(std::string(VELMUX_TEST_DATA_DIR) + "/clip.m1v", out.file("video.m1v"));
        const auto before = folder_entries(out.path());
        const auto input = input_with(fault, dir);
        const auto result = run_cli(with_files(command.arguments, input, out));
        EXPECT_EQ(result.code, fault.code);
        EXPECT_EQ(result.err, "velmux-cli: " + input + ": " + fault.words + "\n");
        EXPECT_EQ(folder_entries(out.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(cli, cli_input_faults, testing::ValuesIn(faults),
                         [](const auto& info) { return info.param.name; });

// A stream its header puts outside the file: every command that reads it refuses the file in the shared
// rule's sentence, the check's own, after what it was to be done with it.
struct stream_reading_command {
    std::string name;
    std::vector<std::string> arguments; // as above
    std::string refused_as;
};

void PrintTo(const stream_reading_command& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<stream_reading_command> stream_commands()
{
    std::vector<stream_reading_command> all{
        {"extract", {"extract", "--video", "-o", "@", "IN"}, "extracted"},
        {"rebuild", {"rebuild", "IN", "-o", "@out.dpg"}, "rebuilt"},
        {"rebuildInPlace", {"rebuild", "--in-place", "IN"}, "rebuilt"},
    };
#ifdef VELMUX_CLI_HAS_MEDIA
    all.insert(all.end(), {{"remux", {"remux", "IN", "-o", "@out.mkv"}, "remuxed"},
                           {"frame", {"frame", "IN", "--at", "0", "-o", "@out.png"}, "played"}});
#endif
    return all;
}

class cli_stream_outside_file : public testing::TestWithParam<stream_reading_command> {};

TEST_P(cli_stream_outside_file, readsTheSameInEveryCommand)
{
    const auto& command = GetParam();
    const temp_dir dir;
    const temp_dir out;
    // A video stream of a negative size: no cut copy, which rebuild and the player would take as it is.
    dpg_fields fields;
    fields.fps = 15 * 256;
    fields.audio_offset = 36;
    fields.audio_size = 100;
    fields.video_offset = 136;
    fields.video_size = -300;
    auto content = dpg_header(fields);
    content.resize(336, 0x20);
    const auto input = dir.file("in.dpg");
    write_file(input, content);
    const auto result = run_cli(with_files(command.arguments, input, out));
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err, "velmux-cli: " + input + ": cannot be " + command.refused_as +
                              ": The video stream at offset 136 with a size of -300 bytes does not lie within the "
                              "file of 336 bytes; nothing was written\n");
    EXPECT_EQ(read_file(input), content);
    EXPECT_EQ(folder_entries(out.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(cli, cli_stream_outside_file, testing::ValuesIn(stream_commands()),
                         [](const auto& info) { return info.param.name; });

} // namespace
