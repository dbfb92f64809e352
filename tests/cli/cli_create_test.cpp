// velmux-cli mux, rebuild and thumbnail through the real executable, on streams that Debian's ffmpeg
// encodes here.

#include "cli_run.h"
#include "dpg_fixture.h"
#include "run_program.h"
#include "stream_scan.h"

#include "dpg/gop_list.h"
#include "dpg/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace velmux_test;

// The streams of one test: 3 s at 24 fps, GOPs of 12 pictures, and a tone of 3 s.
struct streams {
    // Declared before the two paths because members are initialised in declaration order and both
    // paths are built by calling dir.file.
    temp_dir dir;
    std::string video = dir.file("movie.m1v");
    std::string audio = dir.file("movie.mp2");

    // The default "-bf 0" turns B pictures off, so coded order and display order agree; a test
    // that needs them to differ passes its own options, as the first rebuild test does with "-bf",
    // "2".
    explicit streams(const std::vector<std::string>& video_options = {"-bf", "0"})
    {
        std::vector<std::string> options{"-c:v", "mpeg1video", "-g", "12"};
        // The caller's options go after the codec's and before the container format, so an option
        // given again here would override the one set above it.
        options.insert(options.end(), video_options.begin(), video_options.end());
        options.insert(options.end(), {"-f", "mpeg1video"});
        // 3 s at 24 fps make 72 pictures, the count that the tests below look for in the header
        // and use to place their thumbnail times.
        media_test::encode_video(video, "24", 3, options);
        media_test::encode_audio(audio, 32000, 2, 3);
    }
};

// What parts_of cuts out of one file. gop_list and thumbnail stay empty where the version has
// none, and has_gop_list tells an absent list from one that is present but empty.
struct dpg_parts_read {
    bytes header;
    bytes audio;
    bytes video;
    std::vector<dpg::gop_entry> gop_list;
    bool has_gop_list = false;
    bytes thumbnail;
};

// The parts of a DPG file found through its header's own offsets.
dpg_parts_read parts_of(const bytes& file)
{
    dpg_parts_read parts;
    parts.header = slice(file, 0, 36);
    // Offset and size come from the file under test, not from the expected layout, so a comparison
    // of the streams also fails when the header points at the wrong place.
    parts.audio = slice(file, static_cast<std::size_t>(le32(file, 20)), static_cast<std::size_t>(le32(file, 24)));
    parts.video = slice(file, static_cast<std::size_t>(le32(file, 28)), static_cast<std::size_t>(le32(file, 32)));
    // The fourth byte is the version as a character. Versions 2 and 4 carry the offset and size of
    // the GOP list at 36 and 40, directly behind the 36 bytes of the header; in other versions
    // those bytes belong to something else and are not read as a list.
    if (file[3] == '2' || file[3] == '4') {
        parts.has_gop_list = true;
        parts.gop_list = dpg::decode_gop_list(
            slice(file, static_cast<std::size_t>(le32(file, 36)), static_cast<std::size_t>(le32(file, 40))));
    }
    // The thumbnail has no offset field and is found by position: 36 bytes of header, 12 of extra
    // header and 4 of tag put it at 52.
    if (file[3] == '4') {
        parts.thumbnail = slice(file, 52, dpg::thumbnail_size);
    }
    return parts;
}

// The entries an independent scan of the stream and ffprobe's display order give.
std::vector<dpg::gop_entry> expected_gop_list(const std::string& video_path)
{
    // The byte offsets come from a plain scan for start codes and the picture numbers from
    // ffprobe, so the expected list does not pass through the muxer being tested.
    const auto naive = media_test::scan_start_codes(read_file(video_path));
    const auto probed = media_test::probe_pictures(video_path);
    std::vector<dpg::gop_entry> entries;
    // Entries are paired by index, the n-th intra picture of one source with the n-th of the
    // other. Stopping at the shorter list keeps both indexes in range if the two disagree.
    for (std::size_t i = 0; i < probed.intra_numbers.size() && i < naive.intra_entry_offsets.size(); ++i) {
        entries.push_back({probed.intra_numbers[i], naive.intra_entry_offsets[i]});
    }
    return entries;
}

// Which of `candidates` (picture numbers of `video_path`, as ffmpeg decodes them) a packed thumbnail
// shows: the one nearest to it, pixel by pixel.
int thumbnail_picture(const bytes& packed, const std::string& video_path, const std::vector<int>& candidates)
{
    // The conversion to a span of fixed extent below is undefined for any other size, so this must
    // come first. ADD_FAILURE is used because a fatal ASSERT cannot stand in a function that
    // returns a value; -1 matches no picture number.
    if (packed.size() != dpg::thumbnail_size) {
        ADD_FAILURE() << "a thumbnail of " << packed.size() << " bytes";
        return -1;
    }
    const auto shown = dpg::unpack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_size>(packed));
    // -1 also means that no candidate has been compared yet, which makes the first one the nearest
    // whatever its distance; an empty candidate list returns it unchanged.
    int nearest = -1;
    double nearest_distance = 0;
    for (const int number : candidates) {
        // The comma inside eq() is escaped because a bare comma would end the filter in ffmpeg's
        // filter syntax. One picture comes back on standard output as raw RGB, three bytes per
        // pixel, the same form as the unpacked thumbnail.
        const auto decoded = run({"ffmpeg", "-v", "error", "-nostdin", "-i", video_path, "-vf",
                                  "select=eq(n\\," + std::to_string(number) + ")", "-frames:v", "1", "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", "-"})
                                 .output;
        // A picture that ffmpeg did not deliver would leave the distance at 0 and look like a
        // perfect match; this check makes the test fail in that case.
        EXPECT_EQ(decoded.size(), shown.size()) << "picture " << number;
        double distance = 0;
        for (std::size_t i = 0; i < shown.size() && i < decoded.size(); ++i) {
            // The bytes go through uint8_t because char may be signed: 200 would otherwise count
            // as -56. The sum is not expected to be 0 even for the right picture, since a
            // thumbnail keeps 5 bits per channel, hence the search for the nearest.
            distance += std::abs(static_cast<int>(static_cast<std::uint8_t>(decoded[i])) - static_cast<int>(shown[i]));
        }
        if (nearest < 0 || distance < nearest_distance) {
            nearest = number;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// The parameter is the DPG version as a number, passed on as --dpg-version.
class cli_mux : public testing::TestWithParam<int> {};

// Checks the muxed file against its sources first, then sends it through extract and a second mux.
// Equal bytes at the end mean that header, GOP list and thumbnail all come out the same when made
// again from the extracted streams.
TEST_P(cli_mux, copiesTheStreamsAndExtractThenMuxGivesTheSameBytes)
{
    const int version = GetParam();
    const streams s;
    const auto out = s.dir.file("movie.dpg");
    const auto result = run_cli({"mux", s.video, s.audio, "-o", out, "--dpg-version", std::to_string(version)});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, out + "\n");
    EXPECT_EQ(result.err, "");

    const auto file = read_file(out);
    // Fatal because parts_of chooses the fields it reads by this byte; with a wrong version the
    // later comparisons would say nothing useful.
    ASSERT_EQ(file[3], '0' + version);
    const auto parts = parts_of(file);
    EXPECT_EQ(parts.audio, read_file(s.audio));
    EXPECT_EQ(parts.video, read_file(s.video));
    EXPECT_EQ(le32(file, 4), 72);                // FramesTotal
    // The rate is held in 256ths in the low 16 bits, so 24 fps is 6144; the mask leaves the upper
    // half of the field out of the comparison.
    EXPECT_EQ(le32(file, 8) & 0xFFFF, 24 * 256); // Fps from frame_rate_code 2
    EXPECT_EQ(le32(file, 12), 32000);            // AudioSampleRate
    EXPECT_EQ(le32(file, 16), 0);                // AudioChannels: Layer II
    // Versions 0 and 1 have no list to compare.
    if (parts.has_gop_list) {
        EXPECT_EQ(parts.gop_list, expected_gop_list(s.video));
    }

    // ffprobe decodes the video stream of the file with FramesTotal pictures.
    const auto video_copy = s.dir.file("probe.m1v");
    write_file(video_copy, parts.video);
    EXPECT_EQ(media_test::probe_pictures(video_copy).pictures, le32(file, 4));

    const auto extracted = s.dir.file("x");
    std::filesystem::create_directory(extracted);
    const auto extract = run_cli({"extract", "-o", extracted, out});
    ASSERT_EQ(extract.code, 0) << extract.err;
    // extract names its outputs after the DPG file, here "movie", and gives the video of a version
    // 4 file the ending mpg instead of m1v. The second mux has to accept both.
    const auto video_name = extracted + "/movie_VideoStream." + (version == 4 ? "mpg" : "m1v");
    const auto again = s.dir.file("again.dpg");
    const auto remux = run_cli({"mux", video_name, extracted + "/movie_AudioStream.mp2", "-o", again, "--dpg-version",
                                std::to_string(version)});
    ASSERT_EQ(remux.code, 0) << remux.err;
    EXPECT_EQ(read_file(again), file);
}

// 3 is left out because the program refuses it as a usage error, which the version3IsAUsageError
// row below checks.
INSTANTIATE_TEST_SUITE_P(versions, cli_mux, testing::Values(0, 1, 2, 4),
                         [](const auto& info) { return "version" + std::to_string(info.param); });

// No --dpg-version is given, so this also shows that mux writes version 4 by default: parts_of
// returns a thumbnail for that version alone.
TEST(cli_mux_options, fpsAndThumbnailImageAreTaken)
{
    const streams s;
    const auto image = s.dir.file("still.png");
    // A red picture of 4:3 fills the thumbnail; its colour survives the 5 bits.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=red:size=320x240",
                   "-frames:v", "1", image})
                  .exit_code,
              0);
    const auto out = s.dir.file("movie.dpg");
    const auto result = run_cli({"mux", s.video, s.audio, "-o", out, "--fps", "30000/1001", "--thumbnail", image});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto file = read_file(out);
    // 30000/1001 times 256 is 7672.33, held as 7672. The stream itself says 24 fps, which would
    // give 6144, so the option has replaced the stream's rate.
    EXPECT_EQ(le32(file, 8) & 0xFFFF, 7672);
    const auto thumbnail = parts_of(file).thumbnail;
    // Fatal because the loop below indexes into the thumbnail, up to byte 49409 for the pixel in
    // row 96, column 128.
    ASSERT_EQ(thumbnail.size(), dpg::thumbnail_size);
    // 0x801F: opaque, red 31, the rest 0; in the middle and in a corner.
    for (const std::size_t pixel : {std::size_t{0}, std::size_t{96 * 256 + 128}}) {
        // Pixels are stored low byte first, so 0x801F is the byte 0x1F followed by 0x80.
        EXPECT_EQ(thumbnail[2 * pixel], 0x1F) << pixel;
        EXPECT_EQ(thumbnail[2 * pixel + 1], 0x80) << pixel;
    }

    // thumbnail writes the same picture back as PNG.
    const auto png = s.dir.file("thumb.png");
    const auto written = run_cli({"thumbnail", out, "-o", png});
    ASSERT_EQ(written.code, 0) << written.err;
    const auto probed =
        run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", png});
    EXPECT_EQ(probed.output, "png,256,192\n");
}

// One row of the refusal table: the files to prepare, the command line to run, and the exit code
// and message it must end with.
struct refusal_case {
    std::string name;
    std::vector<std::string> arguments; // "V", "A" the good streams, "@x" the folder's x
    std::vector<std::pair<std::string, std::vector<std::string>>> made; // files ffmpeg makes first
    std::vector<std::pair<std::string, bytes>> placed;                  // files placed first
    // In the rows below, 1 goes with arguments that are wrong in themselves, 2 with an input that
    // cannot be used, including a thumbnail picture that does not exist, and 3 with a stream that
    // cannot be opened or an output that may not or cannot be written.
    int code = 0;
    std::string err; // the whole of stderr; "@" stands for the folder
};
// GoogleTest finds this overload through the type's namespace and prints the row's name when a
// test fails; without it the parameter would be shown as a dump of raw bytes.
void PrintTo(const refusal_case& c, std::ostream* os)
{
    *os << c.name;
}

class cli_refusals : public testing::TestWithParam<refusal_case> {};

// Runs one row: prepare the files, expand the shorthand in the arguments, record the folder, run
// the program, then compare code, message and folder. The two good streams are there in each run,
// so a row has to spell out just what is wrong.
TEST_P(cli_refusals, sayWhatHappenedInOneLineAndWriteNothing)
{
    const auto& c = GetParam();
    const streams s;
    for (const auto& [name, options] : c.made) {
        // The row gives ffmpeg's options without an output; the path inside the test's folder is
        // appended last, where ffmpeg expects it.
        std::vector<std::string> arguments{"ffmpeg", "-v", "error", "-nostdin", "-y"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(s.dir.file(name));
        ASSERT_EQ(run(arguments).exit_code, 0) << name;
    }
    for (const auto& [name, content] : c.placed) {
        write_file(s.dir.file(name), content);
    }
    std::vector<std::string> arguments;
    // "V" and "A" count only as whole arguments and "@" only at the start, so options and their
    // values pass through untouched. "@out.dpg" becomes the path of out.dpg in the test's folder.
    for (const auto& argument : c.arguments) {
        arguments.push_back(argument == "V"             ? s.video
                            : argument == "A"           ? s.audio
                            : argument.starts_with("@") ? s.dir.file(argument.substr(1))
                                                        : argument);
    }
    // Recorded after the prepared files are in place and before the run, so a difference
    // afterwards comes from the program. Names alone would miss a source that was truncated or
    // overwritten, so the contents are kept too, in the same order as the names.
    const auto before = folder_entries(s.dir.path());
    std::vector<bytes> contents;
    for (const auto& name : before) {
        contents.push_back(read_file(s.dir.file(name)));
    }
    const auto result = run_cli(arguments);
    EXPECT_EQ(result.code, c.code);
    // The temporary folder differs from run to run, so the message is completed here: "@movie.m1v"
    // turns into the folder's path, a slash and movie.m1v. Each pass replaces the first "@" still
    // left.
    auto expected = c.err;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
        expected.replace(at, 1, s.dir.path().string() + "/");
    }
    EXPECT_EQ(result.err, expected);
    // A successful run prints the path it wrote, so empty output means that no file was reported
    // as written.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder_entries(s.dir.path()), before);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(read_file(s.dir.file(before[i])), contents[i]) << before[i];
    }
}

// A header and 12 zero bytes of extra header are enough here, because the thumbnail command
// refuses the file for its version, whatever streams it has.
bytes version2_without_streams()
{
    dpg_file_contents recipe;
    recipe.fields.version = '2';
    recipe.extra_header = bytes(12, 0);
    return build_dpg(recipe);
}

// A version 4 file that ends 1000 bytes into its thumbnail.
bytes version4_cut_short()
{
    dpg_file_contents recipe;
    recipe.fields.version = '4';
    // The audio is declared to start at 98356, behind a complete thumbnail, so the header promises
    // more than the file holds.
    recipe.fields.audio_offset = 52 + dpg::thumbnail_size;
    recipe.extra_header = bytes(12, 0);
    // The right tag, at offset 48, leaves the missing bytes as the reason for the refusal, not the
    // tag.
    recipe.extra_header.insert(recipe.extra_header.end(), {'T', 'H', 'M', '0'});
    recipe.tail = 1000;
    return build_dpg(recipe);
}

// A version 0 file whose video stream runs 100 bytes past its end.
// A video range of a negative size, which no cut copy leaves.
bytes negative_video_range()
{
    dpg_file_contents recipe;
    recipe.fields.fps = 24 * 256;
    // The layout is otherwise consistent: 36 bytes of header, audio from 36 to 136, then 200 bytes
    // of video, 336 in all. The size of -300 is the one wrong value, and the expected message
    // quotes 136, -300 and 336.
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = 100;
    recipe.fields.video_offset = 136;
    recipe.fields.video_size = -300;
    recipe.audio = pattern(100, 0x11);
    recipe.video = pattern(200, 0x22);
    return build_dpg(recipe);
}

// A version 4 file of its header, the extra header, the tag and `pixels` bytes of a thumbnail.
bytes version4_with(const std::string& tag, std::size_t pixels)
{
    // `pixels` counts bytes, not pixels. A whole thumbnail is 256 * 192 * 2 = 98304 of them; 98303
    // gives a file of 48 + 4 + 98303 = 98355 bytes, one short, which is the length the message for
    // that row names.
    dpg_fields fields;
    fields.version = '4';
    auto content = dpg_header(fields);
    // Fills the extra header from 36 to 48 with zeros so that the tag lands at offset 48.
    content.resize(48, 0);
    content.insert(content.end(), tag.begin(), tag.end());
    content.resize(content.size() + pixels, 0x80);
    return content;
}

// Its 36 bytes end before offset 48, so there is not even a tag to read; version4_with covers a
// wrong tag and a thumbnail that is one byte short.
bytes version4_header_only()
{
    dpg_fields fields;
    fields.version = '4';
    return dpg_header(fields);
}

// These are ffmpeg's options without the output name, which the test appends. A really encoded
// stream is needed because MPEG-2 is recognised by the extension after its sequence header.
const std::vector<std::string> mpeg2_video{
    "-f", "lavfi", "-i", "testsrc2=size=256x192:rate=24", "-t", "1", "-c:v", "mpeg2video", "-f", "mpeg2video"};
// 16000 Hz lies below the 32000 Hz at which MPEG-1 audio begins, so ffmpeg's Layer II encoder
// writes an MPEG-2 stream, with a valid frame header but the wrong version.
const std::vector<std::string> lsf_audio{"-f",   "lavfi", "-i", "sine=sample_rate=16000:duration=1",
                                         "-c:a", "mp2",   "-f", "mp2"};

// Messages are compared whole, so a changed word in the program fails its row. In
// rateTheHeaderCannotHold, 0.001 fps is 0.256 of a 256th, below the smallest step the header can
// hold. In lineBreakInAName the line break in the file's name must come out as a backslash and an
// n, which keeps the message on one line.
INSTANTIATE_TEST_SUITE_P(
    cli, cli_refusals,
    testing::Values(
        refusal_case{"mpeg2Video",
                     {"mux", "@m2.m2v", "A", "-o", "@out.dpg"},
                     {{"m2.m2v", mpeg2_video}},
                     {},
                     2,
                     "velmux-cli: @m2.m2v: cannot be muxed: The video stream is MPEG-2 video (a sequence extension "
                     "follows its sequence header); the console plays MPEG-1 video only; nothing was written\n"},
        refusal_case{"videoNotStartingWithASequenceHeader",
                     {"mux", "@junk.m1v", "A", "-o", "@out.dpg"},
                     {},
                     {{"junk.m1v", pattern(5000, 3)}},
                     2,
                     "velmux-cli: @junk.m1v: is not an MPEG-1 video stream: it does not begin with a sequence "
                     "header; nothing was written\n"},
        refusal_case{"audioNotLayer2",
                     {"mux", "V", "@junk.mp2", "-o", "@out.dpg"},
                     {},
                     {{"junk.mp2", pattern(5000, 3)}},
                     2,
                     "velmux-cli: @junk.mp2: is not MPEG-1 Layer II audio: it does not begin with a Layer II frame "
                     "header; nothing was written\n"},
        refusal_case{"audioMpeg2LowSampleRate",
                     {"mux", "V", "@lsf.mp2", "-o", "@out.dpg"},
                     {{"lsf.mp2", lsf_audio}},
                     {},
                     2,
                     "velmux-cli: @lsf.mp2: is MPEG-2 Layer II audio at 16000 Hz, not MPEG-1; nothing was written\n"},
        refusal_case{"muxOutputIsTheVideo",
                     {"mux", "V", "A", "-o", "@movie.m1v", "--force"},
                     {},
                     {},
                     3,
                     "velmux-cli: @movie.m1v: is the source, which is never overwritten; nothing was written\n"},
        refusal_case{"missingVideo",
                     {"mux", "@none.m1v", "A", "-o", "@out.dpg"},
                     {},
                     {},
                     3,
                     "velmux-cli: @none.m1v: could not be opened: No such file or directory\n"},
        refusal_case{"version3IsAUsageError",
                     {"mux", "V", "A", "-o", "@out.dpg", "--dpg-version", "3"},
                     {},
                     {},
                     1,
                     "velmux-cli: --dpg-version: 3 is not one of 0, 1, 2 and 4; see 'velmux-cli mux --help'\n"},
        refusal_case{"rateTheHeaderCannotHold",
                     {"mux", "V", "A", "-o", "@out.dpg", "--fps", "0.001"},
                     {},
                     {},
                     1,
                     "velmux-cli: --fps must be at least 1/256 and below 128, as the header holds it in 256ths; see "
                     "'velmux-cli mux --help'\n"},
        refusal_case{"thumbnailOfAVersion2File",
                     {"thumbnail", "@v2.dpg", "-o", "@t.png"},
                     {},
                     {{"v2.dpg", version2_without_streams()}},
                     2,
                     "velmux-cli: @v2.dpg: has no thumbnail (only version 4 files have one); nothing was written\n"},
        refusal_case{"muxUnreadableThumbnailPicture",
                     {"mux", "V", "A", "-o", "@out.dpg", "--thumbnail", "@notes.png"},
                     {},
                     {{"notes.png", {'n', 'o', 't', 'e', 's'}}},
                     2,
                     "velmux-cli: @notes.png: holds no picture FFmpeg can decode; nothing was written\n"},
        refusal_case{
            "muxIntoAMissingFolder",
            {"mux", "V", "A", "-o", "@nowhere/out.dpg"},
            {},
            {},
            3,
            "velmux-cli: @nowhere/out.dpg: could not be written: its folder does not exist; nothing was written\n"},
        // In the shared rule's words, as the remux says it.
        refusal_case{"rebuildANegativeRange",
                     {"rebuild", "@past.dpg"},
                     {},
                     {{"past.dpg", negative_video_range()}},
                     2,
                     "velmux-cli: @past.dpg: cannot be rebuilt: The video stream at offset 136 with a size of -300 "
                     "bytes does not lie within the file of 336 bytes; nothing was written\n"},
        refusal_case{"thumbnailBehindAnotherTag",
                     {"thumbnail", "@xyz.dpg", "-o", "@t.png"},
                     {},
                     {{"xyz.dpg", version4_with("XYZ0", 98304)}},
                     2,
                     "velmux-cli: @xyz.dpg: has the tag \"XYZ0\" before its thumbnail, not \"THM0\", so no "
                     "thumbnail is known to follow it; nothing was written\n"},
        refusal_case{"thumbnailCutShort",
                     {"thumbnail", "@cut.dpg", "-o", "@t.png"},
                     {},
                     {{"cut.dpg", version4_with("THM0", 98303)}},
                     2,
                     "velmux-cli: @cut.dpg: ends after 98355 bytes, inside its thumbnail of 98304 bytes at offset 52; "
                     "nothing was written\n"},
        refusal_case{"thumbnailOfAHeaderAlone",
                     {"thumbnail", "@bare.dpg", "-o", "@t.png"},
                     {},
                     {{"bare.dpg", version4_header_only()}},
                     2,
                     "velmux-cli: @bare.dpg: ends after 36 bytes, before the tag of its thumbnail at offset 48; "
                     "nothing was written\n"},
        refusal_case{"thumbnailNamedOtherThanPng",
                     {"thumbnail", "@v4.dpg", "-o", "@t.jpg"},
                     {},
                     {{"v4.dpg", version4_with("THM0", 98304)}},
                     1,
                     "velmux-cli: @t.jpg: a thumbnail is written as PNG, so its name ends in .png; nothing was "
                     "written\n"},
        refusal_case{"muxThumbnailMissing",
                     {"mux", "V", "A", "-o", "@out.dpg", "--thumbnail", "@missing.png"},
                     {},
                     {},
                     2,
                     "velmux-cli: @missing.png: does not exist; nothing was written\n"},
        refusal_case{"lineBreakInAName",
                     {"mux", "@no\nsuch.m1v", "A", "-o", "@out.dpg"},
                     {},
                     {},
                     3,
                     "velmux-cli: @no\\nsuch.m1v: could not be opened: No such file or directory\n"},
        refusal_case{
            "rebuildNotADpgFile",
            {"rebuild", "A"},
            {},
            {},
            2,
            "velmux-cli: @movie.mp2: is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header\n"}),
    [](const auto& info) { return info.param.name; });

// A version 4 file that ends inside its thumbnail: refused in one line naming the file, nothing written.
TEST(cli_thumbnail, aThumbnailCutShortWritesNothing)
{
    // No streams are encoded here: the thumbnail command needs the DPG file alone.
    const temp_dir dir;
    const auto cut = dir.file("cut.dpg");
    write_file(cut, version4_cut_short());
    const auto result = run_cli({"thumbnail", cut, "-o", dir.file("t.png")});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("velmux-cli: " + cut + ": ")) << result.err;
    // The input is the one entry left, so neither the PNG nor a temporary file stays behind.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"cut.dpg"});
    EXPECT_NE(result.err.find("inside its thumbnail of 98304 bytes at offset 52"), std::string::npos) << result.err;
}

// Every pixel of a thumbnail is shown as the file stores it: each 5-bit value v as (v << 3) | (v >> 2),
// red from bits 0 to 4. The pixels step through the values so that no two neighbours are alike and a
// swapped channel, a row out of place or a lost low bit shows.
TEST(cli_thumbnail, thePngHoldsEachPixelOfTheFile)
{
    const streams s;
    const auto dpg_path = s.dir.file("movie.dpg");
    // mux supplies a valid version 4 file, and the loop below then overwrites its thumbnail in
    // place from offset 52, leaving header, tag and streams as they were.
    ASSERT_EQ(run_cli({"mux", s.video, s.audio, "-o", dpg_path}).code, 0);
    auto file = read_file(dpg_path);
    bytes expected;
    for (std::uint32_t pixel = 0; pixel < 256 * 192; ++pixel) {
        // 7919 is odd, so 32768 pixels in a row take all 32768 values of 15 bits, and the 49152
        // pixels cover each at least once. The top bit marks the pixel opaque. Pixel 1 gives
        // 0x9EEF: red 15, green 23, blue 7, expected in the PNG as 123, 189 and 57.
        const auto value = ((pixel * 7919) & 0x7FFF) | 0x8000;
        file.at(52 + 2 * pixel) = static_cast<std::uint8_t>(value & 0xFF);
        file.at(52 + 2 * pixel + 1) = static_cast<std::uint8_t>(value >> 8);
        // Red, green, blue in this order, to match the byte order of the rgb24 output that the PNG
        // is decoded to.
        for (const int shift : {0, 5, 10}) {
            const auto v = (value >> shift) & 0x1F;
            // Repeating the top bits at the bottom stretches 0 to 31 over the full range: 31
            // becomes 248 | 7 = 255, where a plain shift would stop at 248.
            expected.push_back(static_cast<std::uint8_t>((v << 3) | (v >> 2)));
        }
    }
    write_file(dpg_path, file);
    const auto png = s.dir.file("thumb.png");
    const auto written = run_cli({"thumbnail", dpg_path, "-o", png});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(written.out, png + "\n");
    const auto raw = s.dir.file("thumb.rgb");
    ASSERT_EQ(
        run({"ffmpeg", "-v", "error", "-nostdin", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}).exit_code, 0);
    const auto decoded = read_file(raw);
    ASSERT_EQ(decoded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Fatal so that a systematic error reports its first wrong byte instead of up to 147456 of
        // them. Three bytes make a pixel, hence i / 3.
        ASSERT_EQ(decoded[i], expected[i]) << "byte " << i << ", pixel " << i / 3;
    }
}

// A DPG file made by hand around the streams: version 0, a FramesTotal of 5, no GOP list.
std::string wrong_dpg(const streams& s, const std::string& name)
{
    dpg_file_contents recipe;
    recipe.audio = read_file(s.audio);
    recipe.video = read_file(s.video);
    recipe.fields.version = '0';
    // Wrong on purpose, as the streams hold 72 pictures: a rebuild that copied the old header
    // would keep the 5.
    recipe.fields.frames_total = 5;
    recipe.fields.fps = 24 * 256;
    recipe.fields.audio_sample_rate = 32000;
    recipe.fields.audio_offset = 36;
    recipe.fields.audio_size = static_cast<std::int32_t>(recipe.audio.size());
    // The video follows the audio without a gap, and the audio starts right behind the 36 bytes of
    // the header, so the file is sound apart from its picture count.
    recipe.fields.video_offset = 36 + recipe.fields.audio_size;
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto path = s.dir.file(name);
    write_file(path, build_dpg(recipe));
    return path;
}

// Rebuilds a version 0 file as version 2, which has to count the pictures, add a GOP list and move
// the streams while leaving their bytes alone.
TEST(cli_rebuild, makesTheHeaderRightAndKeepsTheStreamBytes)
{
    const streams s({"-bf", "2"});
    const auto input = wrong_dpg(s, "old.dpg");
    const auto input_bytes = read_file(input);
    const auto result = run_cli({"rebuild", input, "--dpg-version", "2"});
    ASSERT_EQ(result.code, 0) << result.err;
    // Without -o the output goes beside the input, with "_rebuilt" added to its name.
    const auto output = s.dir.file("old_rebuilt.dpg");
    EXPECT_EQ(result.out, output + "\n");
    EXPECT_EQ(read_file(input), input_bytes);

    const auto file = read_file(output);
    const auto parts = parts_of(file);
    EXPECT_EQ(file[3], '2');
    EXPECT_EQ(le32(file, 4), 72);
    EXPECT_EQ(parts.audio, read_file(s.audio));
    EXPECT_EQ(parts.video, read_file(s.video));
    // B pictures: the I pictures' numbers are in display order.
    EXPECT_EQ(parts.gop_list, expected_gop_list(s.video));

    // The same as mux makes from the streams.
    const auto muxed = s.dir.file("muxed.dpg");
    ASSERT_EQ(run_cli({"mux", s.video, s.audio, "-o", muxed, "--dpg-version", "2"}).code, 0);
    EXPECT_EQ(read_file(muxed), file);
}

TEST(cli_rebuild, version4KeepsItsThumbnailUnlessAnotherPictureIsAsked)
{
    const streams s;
    const auto input = wrong_dpg(s, "old.dpg");
    const auto v4 = s.dir.file("v4.dpg");
    // The old file is version 0 and has no thumbnail, so this first rebuild makes one and with it
    // the place at offset 52 that the test fills with its own bytes.
    ASSERT_EQ(run_cli({"rebuild", input, "--dpg-version", "4", "-o", v4}).code, 0);
    auto file = read_file(v4);
    // A thumbnail of its own, as another program might have made it.
    const auto own = pattern(dpg::thumbnail_size, 0x55);
    std::copy(own.begin(), own.end(), file.begin() + 52);
    write_file(v4, file);

    const auto kept = s.dir.file("kept.dpg");
    // No version is named either, and the result must equal the input byte for byte: rebuild keeps
    // version 4 as well as the thumbnail.
    ASSERT_EQ(run_cli({"rebuild", v4, "-o", kept}).code, 0);
    EXPECT_EQ(read_file(kept), file);

    const auto taken = s.dir.file("taken.dpg");
    ASSERT_EQ(run_cli({"rebuild", v4, "-o", taken, "--thumbnail-at", "1.5"}).code, 0);
    // 1.5 s at 24 fps is picture 36; the default, 10 % of 72 pictures, would be picture 7.
    EXPECT_EQ(thumbnail_picture(parts_of(read_file(taken)).thumbnail, s.video, {7, 35, 36, 37}), 36);

    // 72 pictures at 24 fps last 3 s: a time from there on is refused, not taken as the last picture.
    const auto past = s.dir.file("past.dpg");
    const auto refused = run_cli({"rebuild", v4, "-o", past, "--thumbnail-at", "3"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "velmux-cli: " + v4 +
                               ": lasts 0:03.000, so the thumbnail's time, 3 s, lies past its end; nothing was "
                               "written\n");
    EXPECT_FALSE(std::filesystem::exists(past));
    // 2.99 s times 24 is 71.76, which falls in picture 71, the last one; the picture shown at that
    // time is wanted, not the nearest one. The refused run left nothing at this path, so no
    // --force is needed.
    ASSERT_EQ(run_cli({"rebuild", v4, "-o", past, "--thumbnail-at", "2.99"}).code, 0);
    EXPECT_EQ(thumbnail_picture(parts_of(read_file(past)).thumbnail, s.video, {70, 71}), 71);
}

TEST(cli_rebuild, neverWritesItsInput)
{
    const streams s;
    const auto input = wrong_dpg(s, "old.dpg");
    const auto link = s.dir.file("link.dpg");
    std::filesystem::create_symlink(input, link);
    const auto before = read_file(input);
    // The same file under three names: its own path, a symbolic link and a path with "/./" in it.
    // Comparing the names as text would catch just the first, and --force must not lift the
    // refusal for any of them.
    for (const auto& output : {input, link, s.dir.path().string() + "/./old.dpg"}) {
        const auto result = run_cli({"rebuild", input, "-o", output, "--force"});
        EXPECT_EQ(result.code, 3) << output;
        EXPECT_EQ(result.err,
                  "velmux-cli: " + output + ": is the source, which is never overwritten; nothing was written\n");
        EXPECT_EQ(read_file(input), before);
    }
    // The link is still listed and no temporary file has been added.
    EXPECT_EQ(folder_entries(s.dir.path()),
              (std::vector<std::string>{"link.dpg", "movie.m1v", "movie.mp2", "old.dpg"}));
}

// A file that is not a DPG file between two good ones: both good ones are rebuilt, the bad one is named
// in one line, and the batch ends with the worst code.
TEST(cli_rebuild, aBadFileAmongGoodOnesStopsNothing)
{
    const streams s;
    const auto first = wrong_dpg(s, "one.dpg");
    const auto bad = s.dir.file("bad.dpg");
    // 20 bytes are fewer than the 36 of a header, so this input fails as soon as it is read as a
    // DPG file.
    write_file(bad, pattern(20, 0x33));
    const auto last = wrong_dpg(s, "two.dpg");
    const auto out = s.dir.file("out");
    // With several inputs -o names a folder, and each output takes its name from its input.
    std::filesystem::create_directory(out);

    const auto result = run_cli({"rebuild", first, bad, last, "-o", out});
    EXPECT_EQ(result.code, 2);
    // Paths are printed in the order of the inputs, with nothing for the bad file; its message
    // goes to standard error, followed by the summary of the batch.
    EXPECT_EQ(result.out, out + "/one_rebuilt.dpg\n" + out + "/two_rebuilt.dpg\n");
    EXPECT_EQ(result.err, "velmux-cli: " + bad +
                              ": is not a DPG file: Fileformat not DPG (NDS-MPEG) or invalid File Header\n"
                              "velmux-cli: 3 files: 2 done, 1 unusable (exit code 2)\n");
    EXPECT_EQ(folder_entries(out), (std::vector<std::string>{"one_rebuilt.dpg", "two_rebuilt.dpg"}));
    for (const auto* name : {"one_rebuilt.dpg", "two_rebuilt.dpg"}) {
        const auto parts = parts_of(read_file(out + "/" + name));
        EXPECT_EQ(parts.video, read_file(s.video)) << name;
        EXPECT_EQ(parts.audio, read_file(s.audio)) << name;
    }
}

// A batch never replaces one of its own inputs, also with --force: a file named as another's rebuilt
// output (one output twice in a batch is in file_outputs_test).
TEST(cli_rebuild, aBatchWritesNoInput)
{
    const streams s;
    const auto first = wrong_dpg(s, "old.dpg");
    // This is the name rebuild would give the output of old.dpg, so the first input's output
    // collides with the second input.
    const auto other = s.dir.file("old_rebuilt.dpg");
    std::filesystem::copy_file(first, other);
    const auto other_bytes = read_file(other);
    const auto result = run_cli({"rebuild", first, other, "--force"});
    // Only the colliding output is refused. The second input is still rebuilt, to
    // old_rebuilt_rebuilt.dpg, and the code 3 of the refused one becomes the code of the whole
    // run.
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(read_file(other), other_bytes);
    EXPECT_EQ(result.out, s.dir.file("old_rebuilt_rebuilt.dpg") + "\n");
    EXPECT_EQ(result.err,
              "velmux-cli: " + first + ": its output " + other +
                  " is also an input of this run, and an input is never written; nothing was written "
                  "for this one\nvelmux-cli: 2 files: 1 done, 1 not written over another file of this run (exit code "
                  "3)\n");
}

} // namespace
