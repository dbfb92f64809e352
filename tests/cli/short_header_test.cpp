// A version 4 file that ends inside its header, through the real executable: it opens as every DPG file
// does, and info and check list the missing header bytes as a problem instead of refusing the file.

#include "cli_run.h"
#include "dpg_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace velmux_test;

// "DPG4", 24 fps, both streams empty at offset 36, and nothing after the 36 bytes.
bytes bare_version4(std::size_t extra = 0)
{
    // Fields not set here keep the fixture's defaults; the info test expects them to show as zero
    // frames and two streams of 0 bytes.
    dpg_fields fields;
    fields.version = '4';
    // The rate is stored in 256ths of a frame per second: 24 * 256 = 6144, which info prints as 24
    // FPS.
    fields.fps = 24 * 256;
    fields.audio_sample_rate = 32000;
    fields.audio_offset = 36;
    fields.video_offset = 36;
    auto content = dpg_header(fields);
    // Cuts the built header to the wanted length. A version 4 header has 52 bytes, so extra has to
    // stay below 16 for the file to end inside it: 0 gives 36 bytes, 14 gives 50.
    content.resize(36 + extra, 0);
    return content;
}

// Runs info twice on the same file, as text and as JSON, since both forms have to carry the
// problem while the exit code stays 0.
TEST(cli_short_header, infoShowsTheFieldsTheFileHasAndListsTheRest)
{
    const temp_dir dir;
    const auto path = dir.file("bare.dpg");
    write_file(path, bare_version4());

    const auto text = run_cli({"info", path});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // Compared as a whole, so an added, lost or reordered line fails. The three additional header
    // fields lie past byte 36 and show a dash instead of a made-up zero, while the offsets, 36 or
    // 24h, were still read.
    EXPECT_EQ(text.out, path + "\n"
                               "  DPG Format Version  : 4.0\n"
                               "  Frames Total        : 0\n"
                               "  Frames Per Second   : 24 FPS\n"
                               "  Audio Stream Format : MPEG Layer-2 (Audio)\n"
                               "  Audio Sample Rate   : 32000\n"
                               "  Audio Channels      : 0\n"
                               "  Audio Stream Offset : 24h (36)\n"
                               "  Audio Stream Size   : 0 bytes (0 MB)\n"
                               "  Video Format        : unknown or unsupported\n"
                               "  Video Stream Offset : 24h (36)\n"
                               "  Video Stream Size   : 0 bytes (0 MB)\n"
                               "  DPG Additional Header :\n"
                               "    GOP-List Offset   : -\n"
                               "    GOP-List Size     : -\n"
                               "    Pixel File Format : -\n"
                               "  Problems :\n"
                               "    - The file ends after 36 bytes, inside its DPG header of 52 bytes.\n");

    const auto json = run_cli({"info", "--json", path});
    EXPECT_EQ(json.code, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    // The result is an array even for one file; the assertion stops the test before parsed[0] is
    // used on an empty one.
    ASSERT_EQ(parsed.size(), 1U);
    EXPECT_EQ(parsed[0]["ok"], true);
    EXPECT_EQ(parsed[0]["header"]["Version"], "4");
    // A const json can't insert a key on lookup, so thumbnail has to be present with the value
    // null, not left out.
    EXPECT_EQ(parsed[0]["thumbnail"], nullptr);
    EXPECT_EQ(parsed[0]["problems"],
              nlohmann::json::array({"The file ends after 36 bytes, inside its DPG header of 52 bytes."}));
}

TEST(cli_short_header, checkReportsTheMissingBytesAsAnError)
{
    const temp_dir dir;
    // One file that stops right after the first 36 bytes, and one that stops at 50, two bytes
    // short of the full header. The same finding is due for both, with only the size changed.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{14}}) {
        SCOPED_TRACE(extra);
        const auto path = dir.file("bare.dpg");
        write_file(path, bare_version4(extra));
        const auto result = run_cli({"check", path});
        // The same kind of file that info accepts with code 0 makes check end with 4, because
        // check counts the cut header as an error.
        EXPECT_EQ(result.code, 4) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        const auto size = std::to_string(36 + extra);
        // Searched for, not compared with the whole output, so other findings may stand beside it.
        // The tabs between severity, code and text are part of what is checked.
        EXPECT_NE(result.out.find("error\theader-cut-short\tThe file ends after " + size +
                                  " bytes, inside its DPG header of 52 bytes: the fields past its end were not read. "
                                  "[file_size=" +
                                  size + ", header_size=52]\n"),
                  std::string::npos)
            << result.out;
    }
}

TEST(cli_short_header, extractWritesItsTwoEmptyStreams)
{
    const temp_dir dir;
    const auto path = dir.file("bare.dpg");
    write_file(path, bare_version4());
    const auto result = run_cli({"extract", path});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Without options extract writes both streams, and a stream of size 0 still gets its file.
    // Both offsets equal the file's length, so an empty range at the very end has to be accepted.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"bare.dpg", "bare_AudioStream.mp2", "bare_VideoStream.mpg"}));
    // The listing has already shown that both files exist, so empty contents here mean files of
    // zero length.
    EXPECT_EQ(read_file(dir.file("bare_AudioStream.mp2")), bytes{});
    EXPECT_EQ(read_file(dir.file("bare_VideoStream.mpg")), bytes{});
}

} // namespace
