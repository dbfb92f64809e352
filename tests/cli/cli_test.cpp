// velmux-cli through its real executable: what a script sees on stdout and stderr, in its exit code
// and in the folder afterwards.

#include "cli_run.h"
#include "dpg_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the real velmux-cli executable as a child process and checks its exit code, stdout, stderr
// and the files left in a temp_dir. Most tests are tables: a case struct holds the input and the
// expected result, a TEST_P body carries it out, and an INSTANTIATE block lists the cases. Input
// files come from fixtures(), which builds DPG files in memory together with the streams an
// extraction must give back; fixture_named finds one and place writes it to disk. The expectations
// share a scheme of exit codes: 0 for success, 1 for a refused command line, 2 for a file that
// cannot be used, 3 for a path that cannot be read or written.
extern char** environ;

namespace {

using namespace velmux_test;
namespace fs = std::filesystem;

// A final newline adds no empty last line: "a\nb\n" gives {"a", "b"}. Blank lines in between are
// kept, and empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// True when `out` has a row "caption ... : value", whatever the padding.
bool has_row(const std::string& out, const std::string& caption, const std::string& value)
{
    for (const auto& line : lines_of(out)) {
        // The line is split at its first " : ", and everything after it must equal the value
        // exactly, so "24 FPS" does not match a row that shows "24 FPS (x)". The caption is
        // compared whole too: asking for "Size" is not satisfied by "GOP-List Size".
        const auto colon = line.find(" : ");
        if (colon == std::string::npos || line.substr(colon + 3) != value) {
            continue;
        }
        auto left = line.substr(0, colon);
        left.erase(0, left.find_first_not_of(' '));
        // If nothing is left after the first erase, find_last_not_of returns npos, npos + 1 wraps
        // to 0 and the string simply stays empty, so a row with a blank caption is handled without
        // a special case.
        left.erase(left.find_last_not_of(' ') + 1);
        if (left == caption) {
            return true;
        }
    }
    return false;
}

// ---- The fixtures: every kind of file the commands meet.

constexpr std::int16_t fps_24 = 24 * 256;
// The sizes of these streams are built into expected texts further down. With the 36-byte header
// of version 0, audio lies at 36 and video at 36 + 100 = 136, and the file ends at 136 + 200 =
// 336. A change here means changing those messages and rows too.
const bytes audio_bytes = pattern(100, 0x11);
// Must begin neither with an AVI header block nor with the bytes 00 00 01 B3, because the tests
// expect info to call this stream unknown and extract to name it .bin in version 0.
const bytes plain_video = pattern(200, 0x77);
// 256 * 192 * 2 = 98304 bytes, the number that the "Size" row and the JSON thumbnail size are
// compared with.
const bytes thumbnail_bytes = pattern(256 * 192 * 2, 0x05);

// The defaults give 24000 / 1001, about 23.976 frames per second, which deliberately differs from
// the 24 in the DPG header, so that a frame rate taken from the wrong place shows up.
bytes riff_video(std::int32_t scale = 1001, std::int32_t rate = 24000)
{
    auto video = avi_header_block(scale, rate);
    // These 40 bytes continue the stream after the header block. They let the header extraction
    // test see that exactly the first 160 bytes are written and not the whole stream.
    const auto rest = pattern(40, 0x99);
    video.insert(video.end(), rest.begin(), rest.end());
    return video;
}

// Packs the values one after another, four bytes each, as the extra header of versions 1 to 4
// stores them. le32s({3}) is a block of 4 bytes, le32s of three values one of 12.
bytes le32s(std::initializer_list<std::int32_t> values)
{
    bytes out(values.size() * 4, 0);
    std::size_t at = 0;
    for (const auto value : values) {
        put_le32(out, at, static_cast<std::uint32_t>(value));
        at += 4;
    }
    return out;
}

// An input file together with what extracting it must produce. The tests use `audio` and
// `video_extension` as switches: empty audio means that no audio file is expected, an empty
// extension that no video file is, whatever `video` holds.
struct fixture {
    std::string name;
    std::optional<bytes> content; // none: the file does not exist
    bytes audio;                  // the streams a correct extraction writes
    bytes video;
    std::string video_extension; // empty when the file has no video stream to write
};

// Lays the file out without gaps: the 36 fixed bytes, `extra_size` bytes of extra header, audio,
// video. For version '2' with 12 extra bytes and 200 bytes of video, audio starts at 48, video at
// 148, and the video ends at 348. The extra header itself is not filled in here; the caller must
// set extra_header to exactly `extra_size` bytes, or the offsets no longer point at the streams.
dpg_file_contents recipe_of(char version, std::size_t extra_size, const bytes& video)
{
    dpg_file_contents recipe;
    const auto header_size = static_cast<std::int32_t>(36 + extra_size);
    recipe.fields.version = version;
    recipe.fields.frames_total = 48;
    // The field holds the rate in 256ths: 24 * 256 = 6144, which info reports as 24.
    recipe.fields.fps = fps_24;
    recipe.fields.audio_sample_rate = 32000;
    recipe.fields.audio_offset = header_size;
    recipe.fields.audio_size = static_cast<std::int32_t>(audio_bytes.size());
    recipe.fields.video_offset = header_size + recipe.fields.audio_size;
    recipe.fields.video_size = static_cast<std::int32_t>(video.size());
    recipe.audio = audio_bytes;
    recipe.video = video;
    return recipe;
}

// Builds the whole set: sound files of versions 0 to 4 first, then files that are damaged in one
// way each, then one that does not exist. The names are more than labels: the tests select
// expectations by them, for example with starts_with("version4") or by finding "mpeg1", so a new
// name must fit these checks.
std::vector<fixture> fixtures()
{
    std::vector<fixture> all;
    // For sound files the expected streams are the very bytes that went into the recipe, so the
    // expectation cannot drift from the content.
    const auto add = [&](std::string name, dpg_file_contents recipe, std::string extension) {
        all.push_back({std::move(name), build_dpg(recipe), recipe.audio, recipe.video, std::move(extension)});
    };
    add("version0", recipe_of('0', 0, plain_video), "bin");
    add("version0_riff", recipe_of('0', 0, riff_video()), "avi");
    auto v1 = recipe_of('1', 4, riff_video());
    v1.extra_header = le32s({3});
    add("version1_riff", v1, "avi");
    auto v2 = recipe_of('2', 12, riff_video());
    // The three numbers are the offset of the GOP list, its size and the pixel format. The list is
    // placed right behind the video, and the 16 bytes of `tail` are the room it takes, so the size
    // here and the tail have to stay equal.
    v2.extra_header = le32s({v2.fields.video_offset + v2.fields.video_size, 16, 5});
    v2.tail = 16;
    add("version2_riff", v2, "avi");
    auto v3 = recipe_of('3', 12, riff_video());
    v3.extra_header = le32s({v3.fields.video_offset + v3.fields.video_size, 16, 5});
    v3.tail = 16;
    add("version3_riff", v3, "avi");
    // The extra header has 12 bytes of numbers, the 4 bytes of the tag and the 98304 of the
    // thumbnail, hence 16 + thumbnail_bytes.size(). The audio therefore starts at 36 + 98320 =
    // 98356.
    auto v4 = recipe_of('4', 16 + thumbnail_bytes.size(), plain_video);
    v4.extra_header = le32s({v4.fields.video_offset + v4.fields.video_size, 16, 5});
    v4.extra_header.insert(v4.extra_header.end(), {'T', 'H', 'M', '0'});
    v4.extra_header.insert(v4.extra_header.end(), thumbnail_bytes.begin(), thumbnail_bytes.end());
    v4.tail = 16;
    add("version4", v4, "mpg");
    // A stream that begins with an MPEG-1 sequence header is named for it, except in version 4.
    auto mpeg1_video = plain_video;
    // Only the first four bytes are replaced and the length stays 200, so offsets computed for
    // plain_video also hold for this stream.
    mpeg1_video[0] = 0x00;
    mpeg1_video[1] = 0x00;
    mpeg1_video[2] = 0x01;
    mpeg1_video[3] = 0xB3;
    add("version0_mpeg1", recipe_of('0', 0, mpeg1_video), "m1v");
    auto v4_mpeg1 = recipe_of('4', 16 + thumbnail_bytes.size(), mpeg1_video);
    // Can be reused as it is because both videos have the same length: the GOP list offset stored
    // in it is the right one for this file as well.
    v4_mpeg1.extra_header = v4.extra_header;
    v4_mpeg1.tail = 16;
    add("version4_mpeg1", v4_mpeg1, "mpg");
    auto beyond = recipe_of('0', 0, plain_video);
    // The header now claims 201 bytes of video at offset 136, ending at 337, one past the 336
    // bytes of the file. The audio is untouched and is still expected to be written, which is why
    // this entry has audio but no video.
    beyond.fields.video_size += 1;
    all.push_back({"video_past_end", build_dpg(beyond), audio_bytes, {}, ""});
    auto not_dpg = build_dpg(recipe_of('0', 0, plain_video));
    // One letter of the magic in lower case is enough to make the file foreign: the comparison is
    // expected to respect case.
    not_dpg[0] = 'd';
    all.push_back({"not_dpg", not_dpg, {}, {}, ""});
    auto short_header = dpg_header(recipe_of('2', 12, plain_video).fields);
    // A version 2 header needs 36 + 12 = 48 bytes. Cut at 44, the fixed part is complete and the
    // extra header is not, so the program has to know the version before it can tell that the file
    // is too short.
    short_header.resize(44, 0);
    all.push_back({"short_header", short_header, {}, {}, ""});
    all.push_back({"missing", std::nullopt, {}, {}, ""});
    return all;
}

// The set is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid and tests may keep it. An unknown name throws, which fails the test at
// once instead of running it on a wrong file.
const fixture& fixture_named(const std::string& name)
{
    static const auto all = fixtures();
    for (const auto& f : all) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::invalid_argument(name);
}

// Places the fixture in `dir` as `file_name` and returns its path.
std::string place(const temp_dir& dir, const fixture& f, const std::string& file_name = "clip.dpg")
{
    // For the fixture without content nothing is written, but the path is returned all the same;
    // the "missing" cases rely on that to name a file that is not there.
    const auto path = dir.file(file_name);
    if (f.content) {
        write_file(path, *f.content);
    }
    return path;
}

// ---- Each command on each kind of file.

struct kind_case {
    // The name of an entry in fixtures(); it also becomes the name of the test, so it may hold
    // only letters, digits and underscores.
    std::string fixture;
    int extract_code;
    // Separate from extract_code because info only reads the headers: a video stream that runs
    // past the end makes extract fail with 2, while info still shows the file and returns 0.
    int info_code;
    std::string message; // a piece of the failure's text on stderr; empty for none
};
// GoogleTest finds this overload through the parameter's namespace and uses it to print the case
// in failure messages; without it the struct would be shown as raw bytes. The other case types
// have one for the same purpose.
void PrintTo(const kind_case& c, std::ostream* os)
{
    *os << c.fixture;
}

// Each case runs through both tests below, extract and info, so a new kind of file needs only one
// new row in the list.
class each_kind : public ::testing::TestWithParam<kind_case> {};

TEST_P(each_kind, extractWritesEachStreamItCanAndNothingElse)
{
    const auto& c = GetParam();
    const auto& f = fixture_named(c.fixture);
    const temp_dir dir;
    const auto path = place(dir, f);

    const auto result = run_cli({"extract", path});
    EXPECT_EQ(result.code, c.extract_code) << result.err;
    // An empty message is found in every text, so for cases without one this checks nothing; the
    // next check, that stderr is empty on success, covers those.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.extract_code == 0) {
        EXPECT_EQ(result.err, "");
    }

    std::vector<std::string> expected{"clip.dpg"};
    // The map keeps names sorted, and "clip_AudioStream" comes before "clip_VideoStream". The loop
    // over it further down therefore yields audio first, the order in which stdout must name the
    // files.
    std::map<std::string, bytes> contents;
    if (!f.audio.empty()) {
        contents["clip_AudioStream.mp2"] = f.audio;
    }
    if (!f.video_extension.empty()) {
        contents["clip_VideoStream." + f.video_extension] = f.video;
    }
    std::string listed;
    for (const auto& [name, content] : contents) {
        expected.push_back(name);
        EXPECT_EQ(read_file(dir.file(name)), content) << name;
    }
    if (!f.content) {
        // "clip.dpg" was put in first, so removing the first entry drops the input that was never
        // created, leaving an empty folder as the expectation.
        expected.erase(expected.begin());
    }
    std::sort(expected.begin(), expected.end());
    // Comparing the complete listing, not just the expected files, also catches leftovers such as
    // a partly written video after a failure.
    EXPECT_EQ(folder_entries(dir.path()), expected);
    // stdout names each written file, audio first.
    std::vector<std::string> written;
    for (const auto& line : lines_of(result.out)) {
        // Only the file name is compared, since stdout gives paths inside the temporary folder,
        // which differ from run to run.
        written.push_back(fs::path(line).filename().string());
    }
    std::vector<std::string> written_expected;
    for (const auto& [name, content] : contents) {
        written_expected.push_back(name);
    }
    EXPECT_EQ(written, written_expected);
}

TEST_P(each_kind, infoShowsTheFileOrSaysWhyNot)
{
    const auto& c = GetParam();
    const auto& f = fixture_named(c.fixture);
    const temp_dir dir;
    const auto path = place(dir, f);

    const auto text = run_cli({"info", path});
    EXPECT_EQ(text.code, c.info_code) << text.err;
    // The JSON form is expected to be complete even when the file cannot be shown: the same exit
    // code as the text form, and an array with one object that carries "ok": false and the error.
    // That is why it is parsed before the code is looked at.
    const auto json = run_cli({"info", "--json", path});
    EXPECT_EQ(json.code, c.info_code) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed.size(), 1U);
    EXPECT_EQ(parsed[0]["path"], path);
    EXPECT_EQ(parsed[0]["ok"], c.info_code == 0);
    if (c.info_code != 0) {
        EXPECT_EQ(text.out, "");
        EXPECT_NE(text.err.find(c.message), std::string::npos) << text.err;
        // The error kinds happen to equal the fixture names for "not_dpg" and "short_header"; only
        // a file that is not there has a kind of its own, "cannot_open".
        EXPECT_EQ(parsed[0]["error"]["kind"], c.fixture == "missing" ? "cannot_open" : c.fixture);
        EXPECT_NE(parsed[0]["error"]["message"].get<std::string>().find(c.message), std::string::npos);
        return;
    }
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(lines_of(text.out).at(0), path);
    EXPECT_TRUE(has_row(text.out, "Frames Per Second", "24 FPS")) << text.out;
    EXPECT_TRUE(has_row(text.out, "Audio Stream Size", "100 bytes (0 MB)")) << text.out;
    const bool riff = f.video_extension == "avi";
    // The extension cannot decide this one, because version 4 names its video .mpg whatever it
    // begins with. "version4_mpeg1" must still be recognised as MPEG-1 by its first bytes, while
    // "version4" is reported as unknown.
    const bool mpeg1 = c.fixture.find("mpeg1") != std::string::npos;
    EXPECT_TRUE(has_row(text.out, "Video Format",
                        riff    ? "RIFF / AVI (Video)"
                        : mpeg1 ? "MPEG-1 Video"
                                : "unknown or unsupported"))
        << text.out;
    // The details rows come with the block only.
    EXPECT_EQ(has_row(text.out, "Stream Format", "Mpeg Layer-1 (Video)"), riff) << text.out;
    // 24000 / 1001 is about 23.976 and is shown cut off, not rounded, hence 23. The row for the
    // DPG header's own rate shows 24 for the same file.
    EXPECT_EQ(has_row(text.out, "Frame Rate", "23 FPS"), riff) << text.out;
    // Versions 2 to 4 are built with pixel format 5, so the value 3 can come from the version 1
    // file only.
    EXPECT_EQ(has_row(text.out, "Pixel File Format", "3"), c.fixture == "version1_riff") << text.out;
    const bool gop_list =
        c.fixture == "version2_riff" || c.fixture == "version3_riff" || c.fixture.starts_with("version4");
    EXPECT_EQ(has_row(text.out, "GOP-List Size", "16"), gop_list) << text.out;
    EXPECT_EQ(has_row(text.out, "Tag", "THM0"), c.fixture.starts_with("version4")) << text.out;
    EXPECT_EQ(has_row(text.out, "Size", "98304"), c.fixture.starts_with("version4")) << text.out;
    EXPECT_EQ(text.out.find("Problems :") != std::string::npos, c.fixture == "video_past_end") << text.out;
}

// Columns: fixture, exit code of extract, exit code of info, part of the message. In the row
// "video_past_end" the size 201 is the 200 bytes of plain_video plus the one added in fixtures().
INSTANTIATE_TEST_SUITE_P(
    cli, each_kind,
    ::testing::Values(kind_case{"version0", 0, 0, ""}, kind_case{"version0_riff", 0, 0, ""},
                      kind_case{"version1_riff", 0, 0, ""}, kind_case{"version2_riff", 0, 0, ""},
                      kind_case{"version3_riff", 0, 0, ""}, kind_case{"version4", 0, 0, ""},
                      kind_case{"version0_mpeg1", 0, 0, ""}, kind_case{"version4_mpeg1", 0, 0, ""},
                      kind_case{"video_past_end", 2, 0, "with a size of 201 bytes does not lie within the file"},
                      kind_case{"not_dpg", 2, 2, "is not a DPG file"},
                      kind_case{"short_header", 2, 2, "ends inside its DPG header of 48 bytes"},
                      kind_case{"missing", 3, 3, "clip.dpg: could not be opened: No such file or directory"}),
    [](const auto& info) { return info.param.fixture; });

// ---- info --json against the bytes of the file, field by field.

enum class field_type { integer16, uinteger16, integer32, tag, byte, integer32s, bytes };
// One field of a record: its JSON key, where it lies, and how its bytes are read. The offset
// counts from the base given to expect_record, not always from the start of the file.
struct field_layout {
    const char* name;
    std::size_t offset;
    field_type type;
    // Used by the types tag, integer32s and bytes. The single-number types have a fixed width and
    // ignore it.
    std::size_t count; // characters of a tag, elements of a list
};

// The records as the format lays them out, independent of the program's own tables.
const std::vector<field_layout> dpg_header_layout{
    {"Magic", 0, field_type::tag, 3},
    {"Version", 3, field_type::tag, 1},
    {"FramesTotal", 4, field_type::integer32, 1},
    {"Fps", 8, field_type::integer16, 1},
    {"Reserved", 10, field_type::uinteger16, 1},
    {"AudioSampleRate", 12, field_type::integer32, 1},
    {"AudioChannels", 16, field_type::integer32, 1},
    {"AudioStreamOffset", 20, field_type::integer32, 1},
    {"AudioStreamSize", 24, field_type::integer32, 1},
    {"VideoStreamOffset", 28, field_type::integer32, 1},
    {"VideoStreamSize", 32, field_type::integer32, 1},
};
// Offsets in this table and the next count from byte 36, directly behind the fixed header, where
// the extra header begins.
const std::vector<field_layout> dpg1_layout{{"PixelFormat", 0, field_type::integer32, 1}};
// Shared by versions 2, 3 and 4. In version 4 the thumbnail's tag follows these 12 bytes, at 36 +
// 12 = 48.
const std::vector<field_layout> dpg2_layout{{"GopListOffset", 0, field_type::integer32, 1},
                                            {"GopListSize", 4, field_type::integer32, 1},
                                            {"PixelFormat", 8, field_type::integer32, 1}};
// Offsets count from the first byte of the video stream. The last entry holds five 4-byte words
// from 72 on and so ends at 92, where the table of the stream header continues.
const std::vector<field_layout> avi_main_layout{
    {"RiffTag", 0, field_type::tag, 4},
    {"RiffSize", 4, field_type::integer32, 1},
    {"FormType", 8, field_type::tag, 4},
    {"ListTag", 12, field_type::tag, 4},
    {"ListSize", 16, field_type::integer32, 1},
    {"ListType", 20, field_type::tag, 4},
    {"ChunkTag", 24, field_type::tag, 4},
    {"ChunkSize", 28, field_type::integer32, 1},
    {"MicroSecPerFrame", 32, field_type::integer32, 1},
    {"MaxBytesPerSec", 36, field_type::integer32, 1},
    {"PaddingGranularity", 40, field_type::integer32, 1},
    {"Flags", 44, field_type::integer32, 1},
    {"TotalFrames", 48, field_type::integer32, 1},
    {"InitialFrames", 52, field_type::integer32, 1},
    {"Streams", 56, field_type::integer32, 1},
    {"SuggestedBufferSize", 60, field_type::integer32, 1},
    {"Width", 64, field_type::integer32, 1},
    {"Height", 68, field_type::integer32, 1},
    {"ReservedWords", 72, field_type::integer32s, 5},
};
// Offsets go on from the same start as in the table above, the first byte of the video stream, so
// both records are checked with one base. The last byte is 159, which makes the block 160 bytes
// long, the size that extract --header writes.
const std::vector<field_layout> avi_stream_layout{
    {"StreamListSize", 92, field_type::tag, 4},
    {"StreamListType", 96, field_type::integer32, 1},
    {"ChunkTag", 100, field_type::tag, 4},
    {"ChunkSize", 104, field_type::integer32, 1},
    {"StreamType", 108, field_type::tag, 4},
    {"Handler", 112, field_type::tag, 4},
    {"Flags", 116, field_type::integer32, 1},
    {"Priority", 120, field_type::integer16, 1},
    {"Language", 122, field_type::integer16, 1},
    {"InitialFrames", 124, field_type::integer16, 1},
    {"InitialFramesHigh", 126, field_type::bytes, 2},
    {"Scale", 128, field_type::integer32, 1},
    {"Rate", 132, field_type::integer32, 1},
    {"Start", 136, field_type::integer32, 1},
    {"Length", 140, field_type::integer32, 1},
    {"SuggestedBufferSize", 144, field_type::integer32, 1},
    {"Quality", 148, field_type::integer32, 1},
    {"SampleSize", 152, field_type::integer32, 1},
    {"RectByte0", 156, field_type::byte, 1},
    {"RectByte1", 157, field_type::byte, 1},
    {"RectByte2", 158, field_type::byte, 1},
    {"RectByte3", 159, field_type::byte, 1},
};

// Reads a little-endian number byte by byte, independent of the host's byte order. Reading past
// the end throws through at(). A signed read needs a width below 8, because the sign correction
// shifts by 8 * width bits.
std::int64_t le(const bytes& b, std::size_t at, std::size_t width, bool is_signed)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(b.at(at + i)) << (8 * i);
    }
    // With the top bit set, 2 to the power of 8 * width is subtracted: the bytes FC FF FF FF are
    // 4294967292, and minus 4294967296 that gives -4.
    if (is_signed && (value >> (8 * width - 1)) != 0) {
        return static_cast<std::int64_t>(value) - (std::int64_t{1} << (8 * width));
    }
    return static_cast<std::int64_t>(value);
}

// A tag's bytes as characters U+0000 to U+00FF, so that every byte survives in valid UTF-8.
std::string latin1(const bytes& b, std::size_t at, std::size_t count)
{
    std::string text;
    for (std::size_t i = at; i < at + count; ++i) {
        const auto byte = b.at(i);
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // The upper two bits go into the first byte and the lower six into the second: 0xE9
            // becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Computes from the file's bytes what the JSON must hold. Numbers come back as signed 64-bit
// values; nlohmann's comparison goes by value, so they equal parsed numbers that were stored as
// unsigned.
nlohmann::json expected_value(const field_layout& field, const bytes& b, std::size_t base)
{
    const auto at = base + field.offset;
    switch (field.type) {
    case field_type::integer16: return le(b, at, 2, true);
    case field_type::uinteger16: return le(b, at, 2, false);
    case field_type::integer32: return le(b, at, 4, true);
    case field_type::byte: return le(b, at, 1, false);
    case field_type::tag: return latin1(b, at, field.count);
    case field_type::integer32s:
    case field_type::bytes: {
        const auto width = field.type == field_type::bytes ? 1U : 4U;
        auto list = nlohmann::json::array();
        for (std::size_t i = 0; i < field.count; ++i) {
            // Elements of four bytes are read as signed, single bytes as unsigned, so a byte 0xFF
            // is expected as 255 and not as -1.
            list.push_back(le(b, at + i * width, width, width == 4));
        }
        return list;
    }
    }
    return nullptr;
}

// The equal number of members together with the check of each name rules out both missing and
// additional keys. A failed ASSERT leaves only this function; the calling test goes on with its
// other records.
void expect_record(const nlohmann::json& object, const std::vector<field_layout>& recipe, const bytes& b,
                   std::size_t base, const std::string& record)
{
    ASSERT_TRUE(object.is_object()) << record;
    EXPECT_EQ(object.size(), recipe.size()) << record << ": " << object.dump();
    for (const auto& field : recipe) {
        // A key that is missing gives null here, which differs from the expected number or text,
        // so the failure names the field instead of an exception ending the test.
        EXPECT_EQ(object.value(field.name, nlohmann::json()), expected_value(field, b, base))
            << record << "." << field.name;
    }
}

// The parameter is a fixture name. The fixture must have content and be readable by info, since
// the test dereferences the content and requires exit code 0.
class info_json : public ::testing::TestWithParam<std::string> {};

TEST_P(info_json, everyFieldIsTheFilesBytesUnderItsName)
{
    const auto& f = fixture_named(GetParam());
    const auto& b = *f.content;
    const temp_dir dir;
    const auto path = place(dir, f);
    const auto result = run_cli({"info", "--json", path});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto object = nlohmann::json::parse(result.out).at(0);

    expect_record(object["header"], dpg_header_layout, b, 0, "header");
    const char version = static_cast<char>(b[3]);
    if (version >= '1' && version <= '4') {
        expect_record(object["extra_header"], version == '1' ? dpg1_layout : dpg2_layout, b, 36, "extra_header");
    } else {
        EXPECT_TRUE(object["extra_header"].is_null());
    }
    if (version == '4') {
        // The tag lies at 48, behind the fixed header and 12 bytes of numbers, and the picture
        // starts four bytes later, at 52.
        EXPECT_EQ(object["thumbnail"], nlohmann::json({{"offset", 52}, {"size", 98304}, {"tag", latin1(b, 48, 4)}}));
    } else {
        EXPECT_TRUE(object["thumbnail"].is_null());
    }
    EXPECT_EQ(object["frame_rate"], 24.0);
    EXPECT_EQ(object["file_size"], b.size());
    const bool riff = f.video_extension == "avi";
    EXPECT_EQ(object["video_header_kind"], riff ? 1 : -1);
    if (riff) {
        // The offset is taken from the file's header at byte 28. For "version0_riff" it is 136, so
        // Scale, at 128 in the table, is read from byte 264 of the file.
        const auto video_offset = static_cast<std::size_t>(le(b, 28, 4, true));
        expect_record(object["video_header"]["AviMainHeader"], avi_main_layout, b, video_offset, "AviMainHeader");
        expect_record(object["video_header"]["AviStreamHeader"], avi_stream_layout, b, video_offset, "AviStreamHeader");
    } else {
        EXPECT_TRUE(object["video_header"].is_null());
    }
    // A stream past the end is a problem that info lists, not an error: the object has no "error"
    // member and the exit code stays 0.
    EXPECT_EQ(object["problems"].size(), GetParam() == "video_past_end" ? 1U : 0U) << object["problems"].dump();
    EXPECT_FALSE(object.contains("error"));
}

INSTANTIATE_TEST_SUITE_P(cli, info_json,
                         ::testing::Values("version0", "version0_riff", "version1_riff", "version2_riff",
                                           "version3_riff", "version4", "video_past_end"));

// Each problem a header can name, alone in an otherwise sound file.
struct problem_case {
    // The four numbers go into the header unchanged, whether or not they make sense; `problem` is
    // the one text expected in return, and empty means that none may be listed.
    std::string name;
    std::int32_t audio_offset;
    std::int32_t audio_size;
    std::int32_t video_offset;
    std::int32_t video_size;
    std::string problem;
};
void PrintTo(const problem_case& c, std::ostream* os)
{
    *os << c.name;
}

class info_problems : public ::testing::TestWithParam<problem_case> {};

TEST_P(info_problems, areListedOneTextEach)
{
    const auto& c = GetParam();
    dpg_file_contents recipe;
    recipe.fields = {.audio_offset = c.audio_offset,
                     .audio_size = c.audio_size,
                     .video_offset = c.video_offset,
                     .video_size = c.video_size};
    // No streams are given, just 400 bytes behind the header, so the file has 36 + 400 = 436 bytes
    // whatever the header claims. That keeps the file size out of the case table.
    recipe.tail = 400;
    const temp_dir dir;
    write_file(dir.file("clip.dpg"), build_dpg(recipe)); // 436 bytes
    const auto result = run_cli({"info", "--json", dir.file("clip.dpg")});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto problems = nlohmann::json::parse(result.out).at(0)["problems"];
    if (c.problem.empty()) {
        EXPECT_TRUE(problems.empty()) << problems.dump();
        return;
    }
    // Exactly one text is allowed, so a fault must not be reported twice under different names:
    // the offset -4 counts as negative and not also as lying inside the header.
    ASSERT_EQ(problems.size(), 1U) << problems.dump();
    EXPECT_EQ(problems[0], c.problem);
}

// The cases sit on the limits. "sound" ends at 136 + 300 = 436, the last possible end, and
// "past_end" goes one byte further. "overlap" lets the audio end at 36 + 101 = 137, one byte into
// the video. Streams of size 0 at offset 0 are accepted although that lies inside the header.
INSTANTIATE_TEST_SUITE_P(
    cli, info_problems,
    ::testing::Values(
        problem_case{"sound", 36, 100, 136, 300, ""}, problem_case{"empty_streams_anywhere", 0, 0, 0, 0, ""},
        problem_case{"negative_offset", -4, 100, 136, 300, "The Audio Stream has a negative offset (-4)."},
        problem_case{"negative_size", 36, 100, 136, -1, "The Video Stream has a negative size (-1)."},
        problem_case{"past_end", 36, 100, 136, 301,
                     "The Video Stream at offset 136 with a size of 301 bytes ends past the end of the file of 436 "
                     "bytes."},
        problem_case{"in_header", 20, 100, 136, 300,
                     "The Audio Stream at offset 20 begins inside the DPG header of 36 bytes."},
        problem_case{"overlap", 36, 101, 136, 300, "The Audio Stream and the Video Stream share bytes."}),
    [](const auto& info) { return info.param.name; });

// ---- Outputs: where they go, and when an existing file is kept.

TEST(cli_extract, theSourceIsNeverAnOutputEvenWhenForced)
{
    const temp_dir dir;
    const auto& f = fixture_named("version0");
    const auto path = place(dir, f);
    // The name that the audio would be written to is a link to the source itself. Comparing path
    // names would not show that; the program has to see that both lead to one file, or --force
    // would replace the input with its own audio.
    fs::create_symlink("clip.dpg", dir.path() / "clip_AudioStream.mp2");
    const auto result = run_cli({"extract", "--audio", "--force", path});
    EXPECT_EQ(result.code, 3);
    EXPECT_NE(result.err.find("is the source, which is never overwritten"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(path), *f.content);
}

TEST(cli_extract, outputFolderTakesEveryOutput)
{
    const temp_dir dir;
    const auto path = place(dir, fixture_named("version0_riff"));
    fs::create_directory(dir.path() / "out");
    const auto result = run_cli({"extract", "--audio", "--video", "--header", "-o", dir.file("out"), path});
    EXPECT_EQ(result.code, 0) << result.err;
    // Nothing may appear beside the source when -o is given, so the source's folder is checked as
    // well as the output folder.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"clip.dpg", "out"}));
    EXPECT_EQ(folder_entries(dir.path() / "out"),
              (std::vector<std::string>{"clip_AudioStream.mp2", "clip_VideoHeader.hdr", "clip_VideoStream.avi"}));
    const auto video = riff_video();
    EXPECT_EQ(read_file(dir.file("out/clip_VideoHeader.hdr")), bytes(video.begin(), video.begin() + 160));
}

TEST(cli_extract, headerWithoutBlockIsRefused)
{
    const temp_dir dir;
    const auto path = place(dir, fixture_named("version0"));
    const auto result = run_cli({"extract", "--header", path});
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find("does not begin with an AVI header block"), std::string::npos) << result.err;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"clip.dpg"});
}

// Gives the Scale and Rate that the stream starts with and those it must have when written. The
// DPG header says 24 frames per second in all of these cases.
struct framerate_case {
    std::string name;
    std::vector<std::string> flags;
    std::int32_t scale;
    std::int32_t rate;
    std::int32_t written_scale;
    std::int32_t written_rate;
};
void PrintTo(const framerate_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_framerate : public ::testing::TestWithParam<framerate_case> {};

TEST_P(cli_framerate, onlyTheFlagAndADifferentRateChangeScaleAndRate)
{
    const auto& c = GetParam();
    const temp_dir dir;
    write_file(dir.file("clip.dpg"), build_dpg(recipe_of('0', 0, riff_video(c.scale, c.rate))));
    auto arguments = c.flags;
    arguments.push_back(dir.file("clip.dpg"));
    const auto result = run_cli(arguments);
    ASSERT_EQ(result.code, 0) << result.err;
    auto expected = riff_video(c.scale, c.rate);
    // 128 and 132 are the places of Scale and Rate within the stream, as in avi_stream_layout.
    // Only these two are patched into the expectation, and the comparison of the whole stream then
    // proves that no other byte was changed.
    put_le32(expected, 128, static_cast<std::uint32_t>(c.written_scale));
    put_le32(expected, 132, static_cast<std::uint32_t>(c.written_rate));
    EXPECT_EQ(read_file(dir.file("clip_VideoStream.avi")), expected);
}

// 24000 / 1001 differs from 24 and becomes 24 / 1 with the flag. 48 / 2 is already 24, so it must
// stay as 2 and 48 and not be reduced to 1 and 24.
INSTANTIATE_TEST_SUITE_P(
    cli, cli_framerate,
    ::testing::Values(framerate_case{"differs_fixed", {"extract", "--fix-framerate"}, 1001, 24000, 1, 24},
                      framerate_case{"differs_kept", {"extract"}, 1001, 24000, 1001, 24000},
                      framerate_case{"same_untouched", {"extract", "--video", "--fix-framerate"}, 2, 48, 2, 48}),
    [](const auto& info) { return info.param.name; });

// ---- Several files: each in turn, the worst code, one summary line.

struct batch_case {
    std::string name;
    std::string middle; // the fixture between two good ones
    int code;
    std::string ended; // what the summary says of it
};
void PrintTo(const batch_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_batch : public ::testing::TestWithParam<batch_case> {};

TEST_P(cli_batch, aBadFileInTheMiddleStopsNothing)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto first = place(dir, fixture_named("version0"), "a.dpg");
    const auto middle = place(dir, fixture_named(c.middle), "b.dpg");
    const auto last = place(dir, fixture_named("version4"), "c.dpg");

    // The bad file stands in the middle so that the outputs of the first show that work before it
    // is kept, and those of the last that the run went on after it.
    const auto extracted = run_cli({"extract", first, middle, last});
    EXPECT_EQ(extracted.code, c.code) << extracted.err;
    EXPECT_EQ(read_file(dir.file("a_VideoStream.bin")), plain_video);
    EXPECT_EQ(read_file(dir.file("c_VideoStream.mpg")), plain_video);
    EXPECT_EQ(read_file(dir.file("c_AudioStream.mp2")), audio_bytes);
    // The summary must be the last line of stderr, behind the message about the bad file.
    EXPECT_EQ(lines_of(extracted.err).back(),
              "velmux-cli: 3 files: 2 done, 1 " + c.ended + " (exit code " + std::to_string(c.code) + ")");

    const auto info = run_cli({"info", "--json", first, middle, last});
    // The same batch can end differently for info: a video past the end leaves the file readable,
    // so 0 is expected there where extract gave 2. The other kinds give the same code for both
    // commands.
    EXPECT_EQ(info.code, c.code == 2 && c.middle == "video_past_end" ? 0 : c.code);
    const auto parsed = nlohmann::json::parse(info.out);
    ASSERT_EQ(parsed.size(), 3U);
    EXPECT_EQ(parsed[0]["ok"], true);
    // The array follows the order of the command line and has an entry for the failed file too, so
    // results can be matched by position.
    EXPECT_EQ(parsed[1]["path"], middle);
    EXPECT_EQ(parsed[2]["ok"], true);
    EXPECT_EQ(parsed[2]["header"]["Version"], "4");
}

INSTANTIATE_TEST_SUITE_P(cli, cli_batch,
                         ::testing::Values(batch_case{"not_dpg", "not_dpg", 2, "unusable"},
                                           batch_case{"missing", "missing", 3, "could not be read or written"},
                                           batch_case{"past_end", "video_past_end", 2, "unusable"}),
                         [](const auto& info) { return info.param.name; });

TEST(cli_batch_single, oneFileHasNoSummary)
{
    const temp_dir dir;
    const auto result = run_cli({"extract", place(dir, fixture_named("not_dpg"))});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err.find("files,"), std::string::npos) << result.err;
}

// ---- One output, one input: two files of a batch never write the same output.

struct same_output_case {
    std::string name;
    std::vector<std::string> arguments; // "A" and "B" stand for the two inputs, "@x" for the folder's x
    std::string second;                 // how "B" is written: another file, or the first one spelt otherwise
    std::string output;                 // the one output both would write
    std::string output_again;           // how the second file's output is spelt
};

void PrintTo(const same_output_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_same_output : public ::testing::TestWithParam<same_output_case> {};

TEST_P(cli_same_output, isWrittenOnceAndTheSecondFileFailsNamingBoth)
{
    const auto& c = GetParam();
    const temp_dir dir;
    fs::create_directories(dir.path() / "a");
    // Has to exist even if no input is read from it: a path such as b/../a/01.dpg can be resolved
    // only when b is a real folder.
    fs::create_directories(dir.path() / "b");
    fs::create_directories(dir.path() / "out");
    const auto first = place(dir, fixture_named("version0"), "a/01.dpg");
    auto other = recipe_of('0', 0, plain_video);
    other.audio = pattern(100, 0x22);
    write_file(dir.file("b/01.dpg"), build_dpg(other));
    const auto second = dir.file(c.second);
    std::vector<std::string> arguments;
    for (const auto& argument : c.arguments) {
        // Turns the placeholders into paths inside the temporary folder, which is not known when
        // the case table is written. Everything else, such as commands and options, passes through
        // unchanged.
        arguments.push_back(argument == "A"             ? first
                            : argument == "B"           ? second
                            : argument.starts_with("@") ? dir.file(argument.substr(1))
                                                        : argument);
    }
    const auto output = dir.file(c.output);
    const auto output_again = dir.file(c.output_again);

    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(read_file(output), audio_bytes); // the first file's, kept
    EXPECT_EQ(result.out, output + "\n");
    // The complete text is compared. The second input and its output appear in the spelling of the
    // command line, b/../a, although the clash was found between the files they lead to, and
    // --force does not lift the refusal.
    EXPECT_EQ(result.err,
              "velmux-cli: " + second + ": its output " + output_again + " is also that of " + first +
                  " in this run; nothing was written for this one\n"
                  "velmux-cli: 2 files: 1 done, 1 not written over another file of this run (exit code 3)\n");
}

INSTANTIATE_TEST_SUITE_P(cli, cli_same_output,
                         ::testing::Values(same_output_case{"oneFileSpeltTwoWays",
                                                            {"extract", "--audio", "--force", "A", "B"},
                                                            "b/../a/01.dpg",
                                                            "a/01_AudioStream.mp2",
                                                            "b/../a/01_AudioStream.mp2"}),
                         [](const auto& info) { return info.param.name; });

// ---- Output names: the file's stem, short enough for the file system.

struct name_case {
    std::string name;
    std::string dpg_name;
    // For a name that is only an extension, such as ".dpg", this is the whole name, and the
    // outputs begin with ".dpg_".
    std::string stem; // of every output
};

void PrintTo(const name_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_output_names : public ::testing::TestWithParam<name_case> {};

TEST_P(cli_output_names, comeFromTheStemAndFitInAFileName)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto path = place(dir, fixture_named("version0"), c.dpg_name);
    const auto result = run_cli({"extract", path});
    EXPECT_EQ(result.code, 0) << result.err;
    std::vector<std::string> expected{c.stem + "_AudioStream.mp2", c.stem + "_VideoStream.bin", c.dpg_name};
    // Where the input's own name falls among the outputs depends on the case, so the list is
    // sorted before it is compared with the folder's entries.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_entries(dir.path()), expected);
    EXPECT_EQ(read_file(dir.file(c.stem + "_AudioStream.mp2")), audio_bytes);
}

// 200 ASCII bytes and 25 two-byte characters: 254 bytes with ".dpg". With a 16-byte suffix the stem must
// lose 11 bytes, which end inside a character: the whole character goes.
const std::string long_stem = std::string(200, 'a') + [] {
    std::string e;
    for (int i = 0; i < 25; ++i) {
        e += "\xC3\xA9";
    }
    return e;
}();

// In "longestName" the stem has 200 + 2 * 25 = 250 bytes. A name of 255 bytes leaves 255 - 16 =
// 239 for it, which would cut the 20th two-byte character in half, so 19 of them stay: 200 + 2 *
// 19 = 238 bytes.
INSTANTIATE_TEST_SUITE_P(
    cli, cli_output_names,
    ::testing::Values(name_case{"usual", "clip.dpg", "clip"}, name_case{"threeLetters", "abc", "abc"},
                      name_case{"shortWithExtension", "x.y", "x"}, name_case{"onlyADot", ".dpg", ".dpg"},
                      name_case{"twoExtensions", "my.clip.dpg", "my.clip"},
                      name_case{"longestName", long_stem + ".dpg", long_stem.substr(0, 200 + 2 * 19)}),
    [](const auto& info) { return info.param.name; });

// ---- Failures on a terminal: one line each, "velmux-cli: PATH: what happened; what was kept".

struct one_line_case {
    std::string name;
    std::string fixture;
    std::vector<std::string> options;
    std::string after_path; // what follows "velmux-cli: PATH: "
};

void PrintTo(const one_line_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_failure_lines : public ::testing::TestWithParam<one_line_case> {};

TEST_P(cli_failure_lines, areOneLineNamingThePath)
{
    const auto& c = GetParam();
    const temp_dir dir;
    const auto path = place(dir, fixture_named(c.fixture));
    std::vector<std::string> arguments{"extract"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(path);
    const auto result = run_cli(arguments);
    EXPECT_NE(result.code, 0);
    // Comparing the whole of stderr proves more than the wording: there is one line break, at the
    // end, and no summary line follows for a single file.
    EXPECT_EQ(result.err, "velmux-cli: " + path + ": " + c.after_path + "\n");
}

// "pastEnd" asks for --video alone; without it the audio would be extracted too, and the message
// could not end with "nothing was written". Its video would end at 136 + 201 = 337 in a file of
// 336 bytes.
INSTANTIATE_TEST_SUITE_P(
    cli, cli_failure_lines,
    ::testing::Values(
        one_line_case{"missing", "missing", {}, "could not be opened: No such file or directory"},
        one_line_case{
            "notDpg", "not_dpg", {}, "is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header"},
        one_line_case{"shortHeader", "short_header", {}, "ends inside its DPG header of 48 bytes"},
        one_line_case{"noHeaderBlock",
                      "version0",
                      {"--header"},
                      "its video stream does not begin with an AVI header block (\"RIFF\" and 160 bytes), so there "
                      "is no header to extract; nothing was written"},
        one_line_case{"pastEnd",
                      "video_past_end",
                      {"--video"},
                      "cannot be extracted: The video stream at offset 136 with a size of 201 bytes does not lie "
                      "within the file of 336 bytes; nothing was written"}),
    [](const auto& info) { return info.param.name; });

TEST(cli_failure_lines, aPipeIsNotARegularFile)
{
    const temp_dir dir;
    const auto pipe = dir.file("pipe.dpg");
    // Nothing ever opens the other end of this pipe. A plain blocking open for reading would wait
    // for a writer, and run_captured would wait for the child, so the kind of file has to be found
    // out without such an open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto result = run_cli({"info", pipe});
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.err, "velmux-cli: " + pipe + ": is not a regular file\n");
}

// ---- The command line itself.

struct usage_case {
    std::string name;
    std::vector<std::string> arguments;
    int code;
    std::string out; // a piece of stdout; empty for none
};
void PrintTo(const usage_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_usage : public ::testing::TestWithParam<usage_case> {};

TEST_P(cli_usage, exitCodeAndOutput)
{
    const auto& c = GetParam();
    const temp_dir dir;
    auto arguments = c.arguments;
    // Stays empty unless the case contains "FILE", so that the check of the folder after a refused
    // command line fits both sorts of cases.
    std::vector<std::string> entries;
    for (auto& argument : arguments) {
        if (argument == "FILE") {
            argument = place(dir, fixture_named("version0"));
            entries = {"clip.dpg"};
        }
    }
    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, c.code) << result.out << result.err;
    if (c.code == 1) {
        EXPECT_NE(result.err, "");
    }
    // An empty `out` is found in any text, so such a case says nothing about stdout;
    // cli_usage_lines is stricter and requires it to be empty.
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    // A refused command line writes nothing.
    if (c.code == 1) {
        EXPECT_EQ(folder_entries(dir.path()), entries);
    }
}

// The version is compared only up to "1.", so minor releases do not break the case. The line
// breaks inside the long help text belong to the expectation: they pin where the program wraps it.
INSTANTIATE_TEST_SUITE_P(
    cli, cli_usage,
    ::testing::Values(
        usage_case{"nothing", {}, 1, ""}, usage_case{"version", {"--version"}, 0, "velmux-cli 1."},
        usage_case{"help", {"--help"}, 0, "extract"},
        usage_case{
            "help_says_what_it_does",
            {"--help"},
            0,
            "Works on DPG files without asking anything: shows their headers, extracts their "
            "streams, remuxes\nthem into Matroska or MPEG files, checks them for faults, and makes DPG files from "
            "videos or from\ntheir streams."},
        usage_case{"extract_help", {"extract", "--help"}, 0, "--fix-framerate"},
        usage_case{"unknown_command", {"frobnicate", "FILE"}, 1, ""}, usage_case{"no_files", {"extract"}, 1, ""},
        usage_case{"unknown_option", {"info", "--xml", "FILE"}, 1, ""},
        usage_case{"missing_output_folder", {"extract", "-o", "/nonexistent/velmux", "FILE"}, 1, ""},
        usage_case{"fix_without_video", {"extract", "--audio", "--fix-framerate", "FILE"}, 1, ""}),
    [](const auto& info) { return info.param.name; });

// What a command line that cannot run is told: one line, "velmux-cli: what is wrong; where to look",
// numbers in the form the other messages use.
struct usage_line_case {
    std::string name;
    std::vector<std::string> arguments; // "FILE" stands for a DPG file
    // The complete text of stderr without its final newline, which the test adds.
    std::string err;
};
void PrintTo(const usage_line_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_usage_lines : public ::testing::TestWithParam<usage_line_case> {};

TEST_P(cli_usage_lines, areOneLineSayingWhereToLook)
{
    const auto& c = GetParam();
    const temp_dir dir;
    auto arguments = c.arguments;
    for (auto& argument : arguments) {
        if (argument == "FILE") {
            argument = place(dir, fixture_named("version0"));
        }
    }
    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, 1);
    // An exact comparison, so usage text printed after the message, or a second message, fails the
    // test.
    EXPECT_EQ(result.err, c.err + "\n");
    EXPECT_EQ(result.out, "");
}

// A function rather than a plain list in the INSTANTIATE macro, because the set depends on how the
// program was built. Names such as v.m1v and x.mp4 are never created: exit code 1 and a message
// about the option show that values are checked before inputs are opened.
std::vector<usage_line_case> usage_lines()
{
    const std::string commands = "; see 'velmux-cli --help' for the commands";
    std::vector<usage_line_case> cases{
        {"unknownCommand", {"bogus"}, "velmux-cli: unknown command 'bogus'" + commands},
        {"unknownCommandBeforeAFile", {"frobnicate", "FILE"}, "velmux-cli: unknown command 'frobnicate'" + commands},
        {"unknownCommandWithALineBreak", {"a\nb"}, "velmux-cli: unknown command 'a\\nb'" + commands},
        {"noCommand", {}, "velmux-cli: no command given" + commands},
        {"onlyAnOption", {"--json"}, "velmux-cli: no command given" + commands},
        {"noFile", {"extract"}, "velmux-cli: FILE is required; see 'velmux-cli extract --help'"},
        {"unknownOption",
         {"info", "--xml", "FILE"},
         "velmux-cli: the following argument was not expected: --xml; see 'velmux-cli info --help'"},
        {"rebuildJobs",
         {"rebuild", "--in-place", "--jobs", "0", "FILE"},
         "velmux-cli: --jobs: 0 is not 1 or more; see 'velmux-cli rebuild --help'"},
        {"rebuildJobsNotAWholeNumber",
         {"rebuild", "--in-place", "--jobs", "2.5", "FILE"},
         "velmux-cli: --jobs: 2.5 is not a whole number; see 'velmux-cli rebuild --help'"},
        {"muxVersion",
         {"mux", "v.m1v", "a.mp2", "-o", "out.dpg", "--dpg-version", "3"},
         "velmux-cli: --dpg-version: 3 is not one of 0, 1, 2 and 4; see 'velmux-cli mux --help'"},
        {"checkSeverity",
         {"check", "--min-severity", "fatal", "FILE"},
         "velmux-cli: --min-severity: fatal is not one of info, warning and error; see 'velmux-cli check --help'"},
    };
#ifdef VELMUX_CLI_HAS_MEDIA
    // The commands create and frame are tested only in a build that defines VELMUX_CLI_HAS_MEDIA.
    // The values lie outside each range on one side or the other: 50 and 4.5 for a rate of 5 to
    // 30, 9 for a scale of 1 to 8.
    cases.insert(cases.end(),
                 {
                     {"createRate",
                      {"create", "--fps", "50", "x.mp4"},
                      "velmux-cli: --fps: 50 is outside 5 to 30; see 'velmux-cli create --help'"},
                     {"createRateBelow",
                      {"create", "--fps", "4.5", "x.mp4"},
                      "velmux-cli: --fps: 4.5 is outside 5 to 30; see 'velmux-cli create --help'"},
                     {"createRateNotANumber",
                      {"create", "--fps", "fast", "x.mp4"},
                      "velmux-cli: --fps: fast is not a number; see 'velmux-cli create --help'"},
                     {"createJobs",
                      {"create", "--jobs", "0", "x.mp4"},
                      "velmux-cli: --jobs: 0 is not 1 or more; see 'velmux-cli create --help'"},
                     {"createQuality",
                      {"create", "--quality", "superb", "x.mp4"},
                      "velmux-cli: --quality: superb is not one of fast, normal and best; see 'velmux-cli create "
                      "--help'"},
                     {"frameScale",
                      {"frame", "FILE", "--at", "0", "-o", "f.png", "--scale", "9"},
                      "velmux-cli: --scale: 9 is outside 1 to 8; see 'velmux-cli frame --help'"},
                     {"frameScaleNotWhole",
                      {"frame", "FILE", "--at", "0", "-o", "f.png", "--scale", "1.5"},
                      "velmux-cli: --scale: 1.5 is not a whole number; see 'velmux-cli frame --help'"},
                 });
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(cli, cli_usage_lines, ::testing::ValuesIn(usage_lines()),
                         [](const auto& info) { return info.param.name; });

// ---- Progress: on a terminal only.

TEST(cli_progress, showsOnATerminalOnly)
{
    const temp_dir dir;
    const auto path = place(dir, fixture_named("version0"));
    std::string shown;
    // With stderr on the terminal, result.err stays empty by design of run_captured, so what was
    // displayed has to be read from `shown`.
    const auto result = run_cli_on_terminal({"extract", "--audio", path}, shown);
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(shown.find("clip_AudioStream.mp2: 100%"), std::string::npos) << shown;

    // Takes away the first run's output so that the second starts from the same folder and differs
    // only in where stderr goes; a message about an existing file would otherwise mix with what is
    // tested.
    fs::remove(dir.file("clip_AudioStream.mp2"));
    EXPECT_EQ(run_cli({"extract", "--audio", path}).err, "");
}

} // namespace
