/*
 * Writes DPG files from an audio and a video source and compares the results byte by byte with
 * files assembled by hand. The fixture prepares sources and parts that make a valid version 4
 * file; a test changes them, calls write_dpg, and then checks the returned status, the output and
 * the folder. A status that tests false means success. The tests also cover progress and
 * cancelling, refusals that must leave the folder as it was, and parts settled by a callback after
 * the video has been scanned.
 */
#include "dpg/dpg_file.h"
#include "dpg/thumbnail.h"
#include "dpg/writer.h"
#include "outcomes/words.h"

#include "dpg_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

using velmux_test::bytes;
namespace fs = std::filesystem;

using velmux_test::hex;

// Joins the parts in order; empty parts add nothing, which lets callers pass an empty block for a
// section that a version lacks.
bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Streams inside larger files, so that a range read from the wrong place shows.
class writer : public testing::Test {
protected:
    void SetUp() override
    {
        // The audio stands between 7 bytes in front and 5 behind, 3012 in all, and the video
        // follows 3 bytes. A copy that ignored the range's offset or ran past its size would bring
        // in filler.
        velmux_test::write_file(audio_path, concat({velmux_test::pattern(7, 0xEE), audio, bytes(5, 0xEE)}));
        velmux_test::write_file(video_path, concat({bytes(3, 0xDD), video}));
        parts.version = 4;
        parts.frames_total = 30;
        // The frame rate is stored in 1/256 frames per second: 24 * 256 = 6144.
        parts.fps = 6144;
        parts.audio = {audio_path, {7, static_cast<std::int64_t>(audio.size())}, std::nullopt};
        parts.video = {video_path, {3, static_cast<std::int64_t>(video.size())}, std::nullopt};
        // Pairs of a frame number and a byte offset counted from the start of the video stream,
        // not of the file.
        parts.gop_list = {{0, 0}, {12, 400}, {24, 800}};
        parts.thumbnail = velmux_test::pattern(dpg::thumbnail_size, 0x40);
    }

    // The file the fixture's parts make, byte by byte: 30 frames at 24 fps, 32 kHz, 3000 bytes of audio,
    // 5000 of video, three GOP entries (24 bytes) and, in version 4, the thumbnail.
    bytes expected_file() const
    {
        // Written out as bytes so that an error in the writer's arithmetic cannot repeat itself
        // here. Offsets add up section by section: in version 2 the header has 48 bytes, the audio
        // starts at 48, the video at 48 + 3000 = 3048 and the GOP list at 3048 + 5000 = 8048. In
        // version 4 the audio starts at 52 + 98304 = 98356, behind the thumbnail.
        const std::map<int, std::string> headers{
            {0, "44 50 47 30 1e 00 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 24 00 00 00 b8 0b 00 00 dc 0b 00 00 "
                "88 13 00 00 "},
            {1, "44 50 47 31 1e 00 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 28 00 00 00 b8 0b 00 00 e0 0b 00 00 "
                "88 13 00 00 03 00 00 00 "},
            {2, "44 50 47 32 1e 00 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 30 00 00 00 b8 0b 00 00 e8 0b 00 00 "
                "88 13 00 00 70 1f 00 00 18 00 00 00 03 00 00 00 "},
            {4, "44 50 47 34 1e 00 00 00 00 18 00 00 00 7d 00 00 00 00 00 00 34 80 01 00 b8 0b 00 00 ec 8b 01 00 "
                "88 13 00 00 74 9f 01 00 18 00 00 00 03 00 00 00 54 48 4d 30 "},
        };
        // Each entry takes two little-endian 32-bit numbers: 0c 00 00 00 is frame 12 and 90 01 00
        // 00 is offset 400.
        const bytes gop_list = hex("00 00 00 00 00 00 00 00 0c 00 00 00 90 01 00 00 18 00 00 00 20 03 00 00 ");
        const bool v4 = parts.version == 4;
        // The parts hold a list and a thumbnail whatever the version, and the writer has to leave
        // out what the version has no room for: versions 0 and 1 get neither, version 2 gets the
        // list alone.
        const bool list = parts.version == 2 || v4;
        return concat(
            {hex(headers.at(parts.version)), v4 ? parts.thumbnail : bytes{}, audio, video, list ? gop_list : bytes{}});
    }

    // Compared before and after a write, this also reveals a temporary file left behind.
    std::vector<std::string> entries() const { return velmux_test::folder_entries(dir.path()); }

    // Must stay ahead of the paths, whose initialisers call dir.file(); members are built in
    // declaration order.
    velmux_test::temp_dir dir;
    const std::string audio_path = dir.file("a.mp2");
    const std::string video_path = dir.file("v.m1v");
    const std::string out = dir.file("out.dpg");
    const bytes audio = velmux_test::pattern(3000, 0x11);
    const bytes video = velmux_test::pattern(5000, 0x77);
    dpg::dpg_parts parts;
};

TEST_F(writer, writesHeaderThumbnailAudioVideoAndGopListInThatOrder)
{
    for (const int version : {0, 1, 2, 4}) {
        parts.version = version;
        // The default options do not allow overwriting, so the file of the previous round has to
        // go first. Removing a file that is not there is no error.
        fs::remove(out);
        ASSERT_FALSE(dpg::write_dpg(parts, out, {})) << "version " << version;
        const auto got = velmux_test::read_file(out);
        EXPECT_EQ(got, expected_file()) << "version " << version;
        // What the reader finds in it.
        const auto opened = dpg::open_dpg(out);
        ASSERT_TRUE(opened.file) << "version " << version;
        // Takes the ranges from the header as read back, so the offsets are checked by following
        // them and not just by comparing bytes.
        const auto audio_range = dpg::stream_range(opened.file->header, dpg::stream_kind::audio);
        const auto video_range = dpg::stream_range(opened.file->header, dpg::stream_kind::video);
        EXPECT_EQ(velmux_test::slice(got, audio_range.offset, audio_range.size), audio) << "version " << version;
        EXPECT_EQ(velmux_test::slice(got, video_range.offset, video_range.size), video) << "version " << version;
    }
}

TEST_F(writer, progressCoversBothStreamsAndCancelLeavesNothing)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> heard;
    dpg::write_options options;
    options.observer = [&](std::int64_t done, std::int64_t total) {
        heard.emplace_back(done, total);
        // Returning true lets the write go on; false cancels it.
        return true;
    };
    ASSERT_FALSE(dpg::write_dpg(parts, out, options));
    ASSERT_FALSE(heard.empty());
    // The total is 3000 + 5000 bytes: the two streams count, while the header, thumbnail and GOP
    // list do not.
    EXPECT_EQ(heard.back(), (std::pair<std::int64_t, std::int64_t>{8000, 8000}));
    for (std::size_t i = 1; i < heard.size(); ++i) {
        EXPECT_LE(heard[i - 1].first, heard[i].first);
    }

    // The file from the first write now plays the existing output, which a cancelled replacement
    // must leave untouched.
    const auto before = velmux_test::read_file(out);
    options.observer = [](std::int64_t done, std::int64_t) { return done < 3000; }; // stop in the video
    // Without this the existing output would be a reason to refuse, and the test is about
    // cancelling.
    options.overwrite = true;
    const auto status = dpg::write_dpg(parts, out, options);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, outcomes::kind::cancelled);
    EXPECT_EQ(velmux_test::read_file(out), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.mp2", "out.dpg", "v.m1v"}));
}

TEST_F(writer, refusalsWriteNothing)
{
    // change spoils one thing in otherwise valid input. An empty line means that the message text
    // is not compared, just the kind.
    struct refusal {
        const char* name;
        std::function<void(dpg::dpg_parts&, std::string&, dpg::write_options&)> change;
        outcomes::kind kind;
        std::string line;
    };
    const std::string old_out = dir.file("old.dpg");
    velmux_test::write_file(old_out, bytes{1, 2, 3});
    // Limits are passed by the smallest step: 0x80000000 frames is one more than a signed 32-bit
    // field holds, and an audio range of 7 + 3006 = 3013 ends one byte past the 3012-byte file.
    // The filler behind the audio would hide a smaller excess.
    const refusal cases[] = {
        {"version 3", [](auto& p, auto&, auto&) { p.version = 3; }, outcomes::kind::version_not_written,
         "OUT: cannot be written in version 3: DPG files are written in version 0, 1, 2 or 4 only; nothing was "
         "written"},
        {"short thumbnail", [](auto& p, auto&, auto&) { p.thumbnail.pop_back(); }, outcomes::kind::thumbnail_size_wrong,
         "OUT: cannot be written: a version 4 file needs a thumbnail of 256 x 192 pixels; nothing was written"},
        {"frames beyond 32 bits", [](auto& p, auto&, auto&) { p.frames_total = 0x80000000LL; },
         outcomes::kind::too_large_for_dpg,
         "OUT: cannot be written: the DPG file would be larger than its 32-bit offsets reach (2 GiB); nothing was "
         "written"},
        {"audio range past its file's end", [](auto& p, auto&, auto&) { p.audio.range.size += 6; },
         outcomes::kind::stream_outside_file,
         "A: cannot be used: The audio stream at offset 7 with a size of 3006 bytes does not lie within the file of "
         "3012 bytes; nothing was written"},
        {"output is the video source", [&](auto&, auto& o, auto& w) { o = video_path, w.overwrite = true; },
         outcomes::kind::output_is_source, "V: is the source, which is never overwritten; nothing was written"},
        {"output exists", [&](auto&, auto& o, auto&) { o = old_out; }, outcomes::kind::existing_kept,
         "OLD: already exists and was kept as it is"},
        {"source changed",
         [&](auto& p, auto&, auto&) {
             // An invented identity that differs from the real one, as if the source had been
             // altered after it was opened.
             p.video.expected = io::file_identity{1, 2, 3, 4};
         },
         outcomes::kind::changed_on_disk, "V: has changed on disk since it was opened; nothing was written"},
        {"missing source", [&](auto& p, auto&, auto&) { p.audio.path = dir.file("none.mp2"); },
         outcomes::kind::cannot_open, ""},
        {"video refused after its scan",
         [&](auto&, auto& o, auto& w) {
             // Overwriting is allowed here, so the three old bytes survive only if the output is
             // not replaced before complete has agreed.
             o = old_out, w.overwrite = true;
             w.complete = [&](const dpg::video_stream_facts&, dpg::dpg_parts&) -> dpg::write_status {
                 return outcomes::failure(outcomes::kind::no_pictures, video_path);
             };
         },
         outcomes::kind::no_pictures, "V: holds no picture in its video stream"},
        {"thumbnail settled short",
         [&](auto&, auto&, auto& w) {
             // The thumbnail is valid when write_dpg is called and becomes too short in the
             // callback, so its size has to be checked after complete as well.
             w.complete = [](const dpg::video_stream_facts&, dpg::dpg_parts& p) {
                 p.thumbnail.resize(10);
                 return dpg::write_status{};
             };
         },
         outcomes::kind::thumbnail_size_wrong,
         "OUT: cannot be written: a version 4 file needs a thumbnail of 256 x 192 pixels; nothing was written"},
    };
    // Messages begin with a path in the temporary folder, which differs from run to run. A leading
    // path is replaced by a short name, so the table can hold fixed text; a line that starts with
    // none of them is returned as it is.
    const auto shorten = [&](std::string line) {
        for (const auto& [path, name] : {std::pair{out, "OUT"}, std::pair{old_out, "OLD"}, std::pair{audio_path, "A"},
                                         std::pair{video_path, "V"}}) {
            if (line.rfind(path, 0) == 0) {
                return name + line.substr(path.size());
            }
        }
        return line;
    };
    const auto before = entries();
    for (const auto& c : cases) {
        // Works on copies, so that one case's change does not reach the next.
        auto changed = parts;
        auto output = out;
        dpg::write_options options;
        c.change(changed, output, options);
        const auto status = dpg::write_dpg(changed, output, options);
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(status->kind, c.kind) << c.name;
        if (!c.line.empty()) {
            EXPECT_EQ(shorten(outcomes::line(*status)), c.line) << c.name;
        }
        EXPECT_EQ(entries(), before) << c.name;
        EXPECT_EQ(velmux_test::read_file(old_out), (bytes{1, 2, 3})) << c.name;
        // Matters most for the case that names the video source as the output with overwriting
        // allowed.
        EXPECT_EQ(velmux_test::read_file(video_path), concat({bytes(3, 0xDD), video})) << c.name;
    }
}

// The video stream read once: scanned while it is copied, the header, thumbnail and GOP list settled
// from the scan and written last. Pictures sit on both sides of the copy buffer's boundaries.
TEST_F(writer, settlesFromTheScanMadeWhileCopying)
{
    bytes stream;
    std::vector<dpg::gop_entry> starts;
    // Appends a start code, 00 00 01 and its value, followed by the header bytes that belong to
    // it.
    const auto code = [&stream](std::uint8_t value, const bytes& header) {
        stream.insert(stream.end(), {0x00, 0x00, 0x01, value});
        stream.insert(stream.end(), header.begin(), header.end());
    };
    for (int i = 0; i < 5; ++i) {
        // Noted before anything is appended, so the entry points at the sequence header that opens
        // the group.
        starts.push_back({i, static_cast<std::int64_t>(stream.size())});
        code(0xB3, {0x10, 0x00, 0xC0, 0x12, 0xFF, 0xFF, 0xE0, 0x18}); // 256 x 192 at 24 fps
        code(0xB8, {0x00, 0x08, 0x00, 0x00});
        code(0x00, {0x00, 0x08, 0xFF, 0xF8}); // an I picture, temporal_reference 0
        // The three codes take 12 + 8 + 8 = 28 bytes, so each picture spans half a copy buffer
        // plus 8 bytes and the starts drift against the buffer's boundaries. The 0xFF filler
        // cannot be taken for a start code.
        stream.resize(stream.size() + io::copy_buffer_size / 2 - 20, 0xFF);
    }
    velmux_test::write_file(video_path, concat({bytes(3, 0xDD), stream}));
    // The new stream still begins at offset 3, but the range has to grow to its full length.
    parts.video.range.size = static_cast<std::int64_t>(stream.size());

    for (const int version : {0, 1, 2, 4}) {
        auto given = parts;
        given.version = version;
        // The parts go in without frame count, list or thumbnail. In version 4 this works because
        // complete supplies the thumbnail before its size counts.
        given.frames_total = 0;
        given.gop_list.clear();
        given.thumbnail.clear();
        dpg::write_options options;
        dpg::video_stream_facts seen;
        // Runs once the scan is finished. The facts are copied out so they can be checked after
        // the write.
        options.complete = [&](const dpg::video_stream_facts& facts, dpg::dpg_parts& settled) {
            seen = facts;
            settled.frames_total = facts.pictures;
            settled.gop_list = facts.gop_list;
            settled.thumbnail = velmux_test::pattern(dpg::thumbnail_size, 0x40);
            return dpg::write_status{};
        };
        fs::remove(out);
        ASSERT_FALSE(dpg::write_dpg(given, out, options)) << "version " << version;
        EXPECT_EQ(seen.pictures, 5) << "version " << version;
        EXPECT_EQ(seen.gop_list, starts) << "version " << version;

        // The layout of the header table in writer_header_test, with this stream's sizes.
        const std::size_t header_size = std::map<int, std::size_t>{{0, 36}, {1, 40}, {2, 48}, {4, 52}}.at(version);
        const std::size_t audio_offset = header_size + (version == 4 ? dpg::thumbnail_size : 0);
        velmux_test::dpg_fields fields;
        fields.version = static_cast<char>('0' + version);
        fields.frames_total = 5;
        fields.fps = 6144;
        fields.audio_sample_rate = 32000;
        fields.audio_offset = static_cast<std::int32_t>(audio_offset);
        fields.audio_size = static_cast<std::int32_t>(audio.size());
        fields.video_offset = static_cast<std::int32_t>(audio_offset + audio.size());
        fields.video_size = static_cast<std::int32_t>(stream.size());
        bytes header = velmux_test::dpg_header(fields);
        // Extends the common 36 bytes to the version's length with zeros; this must come before
        // the later fields are set in place.
        header.resize(header_size, 0);
        bytes gop_list(version >= 2 ? starts.size() * 8 : 0);
        if (version >= 2) {
            velmux_test::put_le32(header, 36, static_cast<std::uint32_t>(audio_offset + audio.size() + stream.size()));
            velmux_test::put_le32(header, 40, static_cast<std::uint32_t>(gop_list.size()));
            for (std::size_t i = 0; i < starts.size(); ++i) {
                // There is one picture per group, so the frame number equals the index.
                velmux_test::put_le32(gop_list, i * 8, static_cast<std::uint32_t>(i));
                velmux_test::put_le32(gop_list, i * 8 + 4, static_cast<std::uint32_t>(starts[i].offset));
            }
        }
        if (version >= 1) {
            // The last field in versions 1 and 2, at 36 and 44. In version 4 the tag takes the
            // final four bytes, so the field lies at 52 - 8 = 44.
            velmux_test::put_le32(header, header_size - (version == 4 ? 8 : 4), 3); // pixel format
        }
        if (version == 4) {
            std::copy_n("THM0", 4, header.end() - 4);
        }
        EXPECT_EQ(velmux_test::read_file(out),
                  concat({header, version == 4 ? parts.thumbnail : bytes{}, audio, stream, gop_list}))
            << "version " << version;
    }
}

TEST_F(writer, replacesAnExistingOutputOnlyWhenAllowed)
{
    // Filled with a constant and of a different length than the new file, so any old content left
    // over would break the comparison.
    velmux_test::write_file(out, bytes(100000, 9));
    dpg::write_options options;
    options.overwrite = true;
    ASSERT_FALSE(dpg::write_dpg(parts, out, options));
    EXPECT_EQ(velmux_test::read_file(out), expected_file());
}

} // namespace
