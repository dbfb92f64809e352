#include "dpg_fixture.h"
#include "outcomes/words.h"
#include "run_program.h"
#include "start_codes.h"
#include "tmpfs_mount.h"

#include "dpg/dpg_file.h"
#include "dpg/thumbnail.h"
#include "flow/media_convert_engine.h"
#include "media/convert.h"
#include "media/library_log.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Conversions of clips that ffmpeg encodes here, judged by a start-code scan of this file's own, by
// ffprobe and by streams::check.
namespace {

using velmux_test::bytes;
using velmux_test::run;

struct source_clip {
    std::string name;
    std::vector<std::string> ffmpeg; // arguments after "ffmpeg -v error -y", before the output
    std::string file;
};

// The clips, a few seconds each, encoded once for the whole program.
class clips {
public:
    static clips& get()
    {
        static clips instance;
        return instance;
    }
    // Empty when ffmpeg could not make it (an encoder Debian's ffmpeg lacks here).
    std::string path(const std::string& name)
    {
        if (const auto found = made_.find(name); found != made_.end()) {
            return found->second;
        }
        const auto recipe = std::find_if(recipes().begin(), recipes().end(), [&](auto& s) { return s.name == name; });
        std::string made;
        if (recipe != recipes().end()) {
            std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error", "-y"};
            for (const auto& argument : recipe->ffmpeg) {
                // "@clip" names another clip, made first.
                arguments.push_back(argument == "subtitles.srt" ? dir_.file(argument)
                                    : argument.starts_with("@") ? path(argument.substr(1))
                                                                : argument);
            }
            arguments.push_back(dir_.file(recipe->file));
            if (run(arguments).exit_code == 0) {
                made = dir_.file(recipe->file);
            }
        }
        made_[name] = made;
        return made;
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

    static const std::vector<source_clip>& recipes()
    {
        static const std::vector<source_clip> all{
            {"h264_aac",
             {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=2", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"},
             "h264_aac.mp4"},
            {"mpeg4_portrait",
             {"-f", "lavfi", "-i", "testsrc2=size=180x320:rate=25:duration=2", "-f", "lavfi", "-i",
              "sine=duration=2:sample_rate=22050", "-c:v", "mpeg4", "-c:a", "mp3", "-ac", "1", "-shortest"},
             "mpeg4_portrait.avi"},
            {"vp9_subtitles",
             {"-f",
              "lavfi",
              "-i",
              "testsrc2=size=320x240:rate=20:duration=2",
              "-f",
              "lavfi",
              "-i",
              "sine=duration=2:sample_rate=48000",
              "-f",
              "srt",
              "-i",
              "subtitles.srt",
              "-map",
              "0",
              "-map",
              "1",
              "-map",
              "2",
              "-c:v",
              "libvpx-vp9",
              "-deadline",
              "good",
              "-cpu-used",
              "8",
              "-c:a",
              "libopus",
              "-c:s",
              "ass",
              "-metadata:s:s:0",
              "language=eng",
              "-metadata:s:s:0",
              "title=Dialogue",
              "-t",
              "2"},
             "vp9_subtitles.mkv"},
            {"interlaced_silent",
             {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=50:duration=2", "-vf", "tinterlace=interleave_top",
              "-flags", "+ilme+ildct", "-top", "1", "-c:v", "mpeg2video", "-an"},
             "interlaced_silent.mpg"},
            {"ten_bit",
             {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
              "-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"},
             "ten_bit.mp4"},
            // FFmpeg writes a display matrix from the "rotate" tag only when it copies the stream.
            {"rotated_ten_bit",
             {"-i", "@ten_bit", "-c", "copy", "-metadata:s:v:0", "rotate=90"},
             "rotated_ten_bit.mp4"},
            {"late_audio",
             {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=3", "-f", "lavfi", "-i", "sine=duration=1.5",
              "-af", "adelay=1000|1000", "-c:v", "mpeg4", "-c:a", "mp2", "-t", "3"},
             "late_audio.mkv"},
            {"audio_only", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2"}, "audio_only.mp2"},
            {"ts_for_corruption",
             {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "mp2", "-shortest"},
             "ts_for_corruption.ts"},
        };
        return all;
    }

private:
    clips()
    {
        media::quiet_library_log();
        velmux_test::write_file(dir_.file("subtitles.srt"),
                                bytes_of("1\n00:00:00,000 --> 00:00:02,000\nHello there\n"));
    }
    static bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

    velmux_test::temp_dir dir_;
    std::map<std::string, std::string> made_;
};

struct converted {
    bytes file;
    std::int32_t frames = 0;
    std::int32_t fps = 0;
    bytes audio;
    bytes video;
    std::vector<std::pair<std::int32_t, std::int32_t>> gop_list;
};

// Version 4's fields at their offsets: FramesTotal 4, Fps 8, audio 20/24, video 28/32, GOP list 36/40.
converted read_dpg4(const std::string& path)
{
    converted c;
    c.file = velmux_test::read_file(path);
    using velmux_test::le32;
    c.frames = le32(c.file, 4);
    c.fps = le32(c.file, 8);
    c.audio = velmux_test::slice(c.file, le32(c.file, 20), le32(c.file, 24));
    c.video = velmux_test::slice(c.file, le32(c.file, 28), le32(c.file, 32));
    const auto list = velmux_test::slice(c.file, le32(c.file, 36), le32(c.file, 40));
    for (std::size_t i = 0; i + 8 <= list.size(); i += 8) {
        c.gop_list.emplace_back(le32(list, i), le32(list, i + 4));
    }
    return c;
}

std::string probe_line(const std::string& path, const std::string& stream, const std::string& entries)
{
    auto output = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                       "stream=" + entries, "-of", "csv=p=0", path})
                      .output;
    output.erase(std::remove(output.begin(), output.end(), '\n'), output.end());
    return output;
}

struct clip_case {
    std::string clip;
    int channels = 2;     // of the DPG file's audio
    std::int32_t fps = 0; // header field
    std::string note;     // a note the result must carry; empty: none
};

class converts_clip : public testing::TestWithParam<clip_case> {};

// Every conversion gives a file that velmux's check passes, whose pictures ffprobe decodes to the
// header's count and whose GOP list names each I picture at its sequence header.
TEST_P(converts_clip, intoAFileEveryJudgePasses)
{
    const auto& param = GetParam();
    const auto input = clips::get().path(param.clip);
    if (input.empty()) {
        GTEST_SKIP() << "ffmpeg here cannot encode " << param.clip;
    }
    velmux_test::temp_dir dir;
    const auto output = dir.file("out.dpg");
    media::convert_settings settings;
    settings.mono = param.channels == 1;
    const auto result = media::convert(input, output, settings);
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    if (param.note.empty()) {
        EXPECT_TRUE(result.notes.empty()) << result.notes.front();
    } else {
        EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), param.note), result.notes.end());
    }
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), std::vector<std::string>{"out.dpg"});

    const auto dpg = read_dpg4(output);
    EXPECT_EQ(dpg.fps, param.fps);
    EXPECT_EQ(dpg.frames, result.frames);
    // Two seconds of pictures, give or take the encoders' last frames.
    EXPECT_NEAR(dpg.frames, 2.0 * param.fps / 256, 2.0);

    const auto found = velmux_test::oracle_pictures(dpg.video);
    ASSERT_EQ(static_cast<std::int64_t>(found.size()), dpg.frames);
    EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](auto& p) { return p.type == 3; }));
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (const auto& p : found) {
        if (p.type == 1) {
            expected.emplace_back(static_cast<std::int32_t>(p.display_number), static_cast<std::int32_t>(p.start));
        }
    }
    EXPECT_EQ(dpg.gop_list, expected);
    ASSERT_FALSE(dpg.gop_list.empty());
    EXPECT_EQ(dpg.gop_list.front(), std::make_pair(0, 0));
    for (const auto& [frame, offset] : dpg.gop_list) {
        // The encoder repeats its sequence header before each I picture.
        EXPECT_EQ(dpg.video.at(static_cast<std::size_t>(offset) + 3), 0xB3) << "entry " << frame << " at " << offset;
    }

    velmux_test::write_file(dir.file("video.m1v"), dpg.video);
    velmux_test::write_file(dir.file("audio.mp2"), dpg.audio);
    EXPECT_EQ(probe_line(dir.file("video.m1v"), "v", "codec_name,width,height,nb_read_frames"),
              "mpeg1video,256,192," + std::to_string(dpg.frames));
    EXPECT_EQ(probe_line(dir.file("audio.mp2"), "a", "codec_name,sample_rate,channels"),
              "mp2,32000," + std::to_string(param.channels));

    const auto opened = dpg::open_dpg(output);
    ASSERT_TRUE(opened.file);
    for (const auto& f : streams::check_file(*opened.file).findings) {
        // A rate without an MPEG-1 code of its own differs from its nearest code, as the note says.
        const bool told = f.code == "video-frame-rate-vs-header" && !param.note.empty();
        EXPECT_TRUE(f.level == streams::severity::info || told) << f.code << ": " << f.message;
    }
}

const std::string rate_note =
    "the frame rate 20 has no MPEG-1 code: the video stream names the nearest, the DPG header the exact rate";

INSTANTIATE_TEST_SUITE_P(clips, converts_clip,
                         testing::Values(clip_case{"h264_aac", 2, 24 * 256, {}},
                                         clip_case{"mpeg4_portrait", 1, 24 * 256, {}},
                                         clip_case{"vp9_subtitles", 2, 20 * 256, rate_note},
                                         clip_case{"interlaced_silent", 2, 24 * 256, "no audio stream: silent track"},
                                         clip_case{"rotated_ten_bit", 2, 24 * 256, {}}),
                         [](const testing::TestParamInfo<clip_case>& info) { return info.param.clip; });

// Mean brightness of a column band of the thumbnail, from the file's own 16-bit pixels.
double band_brightness(const bytes& file, int from_x, int to_x)
{
    const auto packed = velmux_test::slice(file, dpg::thumbnail_offset, dpg::thumbnail_size);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < dpg::thumbnail_height; ++y) {
        for (int x = from_x; x < to_x; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * dpg::thumbnail_width + x) * 2;
            const int value = packed[at] | (packed[at + 1] << 8);
            sum += (value & 31) + ((value >> 5) & 31) + ((value >> 10) & 31);
            ++count;
        }
    }
    return sum / count;
}

// A portrait picture, and a landscape one turned by its display matrix, stand upright between black
// bars; a landscape picture fills the width.
TEST(convert, keepsTheDisplayAspectRatioBetweenBlackBars)
{
    struct row {
        std::string clip;
        bool bars;
    };
    for (const auto& r : {row{"mpeg4_portrait", true}, row{"rotated_ten_bit", true}, row{"h264_aac", false}}) {
        SCOPED_TRACE(r.clip);
        const auto input = clips::get().path(r.clip);
        ASSERT_FALSE(input.empty());
        velmux_test::temp_dir dir;
        const auto result = media::convert(input, dir.file("out.dpg"), {});
        ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
        const auto file = velmux_test::read_file(dir.file("out.dpg"));
        // 180x320 upright in 192 rows is 108 wide: 74 columns of black each side.
        EXPECT_EQ(band_brightness(file, 0, 70) == 0, r.bars);
        EXPECT_EQ(band_brightness(file, 186, 256) == 0, r.bars);
        EXPECT_GT(band_brightness(file, 100, 156), 10);
    }
}

// Audio that starts a second late is placed by its timestamp: the first second is silence, and the
// track is cut to the video's length.
TEST(convert, placesAudioByItsTimestamps)
{
    const auto input = clips::get().path("late_audio");
    ASSERT_FALSE(input.empty());
    velmux_test::temp_dir dir;
    media::convert_settings settings;
    settings.mono = true;
    const auto result = media::convert(input, dir.file("out.dpg"), settings);
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    const auto dpg = read_dpg4(dir.file("out.dpg"));
    EXPECT_EQ(dpg.frames, 45); // 3 s at the source's 15 fps
    velmux_test::write_file(dir.file("audio.mp2"), dpg.audio);
    // 1152 samples a frame at 32 kHz: the frame that 3 s reach into is the last.
    EXPECT_EQ(dpg.audio.size() % 576, 0u);
    EXPECT_EQ(dpg.audio.size() / 576, (3 * 32000 + 1151) / 1152);
    ASSERT_EQ(
        run({"ffmpeg", "-v", "error", "-i", dir.file("audio.mp2"), "-f", "s16le", dir.file("audio.raw")}).exit_code, 0);
    const auto samples = velmux_test::read_file(dir.file("audio.raw"));
    ASSERT_GT(samples.size(), 2u * 32000 * 2);
    auto loudest = [&](double from, double to) {
        int peak = 0;
        for (auto i = static_cast<std::size_t>(from * 32000); i < static_cast<std::size_t>(to * 32000); ++i) {
            const auto value = static_cast<std::int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
            peak = std::max(peak, std::abs(static_cast<int>(value)));
        }
        return peak;
    };
    EXPECT_LT(loudest(0, 0.9), 16) << "the first 0.9 s are silent";
    EXPECT_GT(loudest(1.1, 2.4), 1000) << "the tone follows";
}

// Inputs that cannot be converted fail with their kind and leave nothing in the output's folder.
TEST(convert, refusesWhatItCannotConvertAndLeavesNothing)
{
    velmux_test::temp_dir dir;
    velmux_test::write_file(dir.file("empty.mp4"), {});
    velmux_test::write_file(dir.file("text.mp4"), bytes(4000, 'x'));
    const auto with_subtitles = clips::get().path("vp9_subtitles");
    const auto audio_only = clips::get().path("audio_only");
    ASSERT_FALSE(audio_only.empty());

    struct row {
        std::string what;
        std::string input;
        media::convert_settings settings;
        outcomes::kind failure;
        std::string words; // after "PATH: "; empty where FFmpeg's own words follow
    };
    media::convert_settings missing_file;
    missing_file.subtitles = {media::subtitle_choice::source::file, 0, dir.file("nothere.srt")};
    media::convert_settings no_track;
    no_track.subtitles = {media::subtitle_choice::source::track, 3, {}};
    media::convert_settings no_audio_track;
    no_audio_track.audio_track = 2;
    media::convert_settings bad_rate;
    bad_rate.fps = 40;
    const std::vector<row> rows{
        {"missing",
         dir.file("nothere.mp4"),
         {},
         outcomes::kind::cannot_open,
         "could not be opened: No such file or directory"},
        {"empty", dir.file("empty.mp4"), {}, outcomes::kind::media_unreadable, ""},
        {"not media", dir.file("text.mp4"), {}, outcomes::kind::media_unreadable, ""},
        {"audio only", audio_only, {}, outcomes::kind::no_video_stream, "has no video stream; nothing was written"},
        {"subtitle file", with_subtitles, missing_file, outcomes::kind::cannot_open,
         "could not be opened: No such file or directory; nothing was written"},
        {"subtitle track", with_subtitles, no_track, outcomes::kind::track_missing,
         "has no subtitle track 3; nothing was written"},
        {"audio track", with_subtitles, no_audio_track, outcomes::kind::track_missing,
         "has no audio track 2; nothing was written"},
        {"rate", with_subtitles, bad_rate, outcomes::kind::settings_refused,
         "the frame rate 40 is outside 5 to 30; nothing was written"},
    };
    const auto before = velmux_test::folder_entries(dir.path());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto result = media::convert(r.input, dir.file("out.dpg"), r.settings);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->kind, r.failure) << outcomes::line(*result.failure);
        const auto& about = r.what == "subtitle file" ? missing_file.subtitles.path : r.input;
        EXPECT_EQ(result.failure->path, about);
        if (!r.words.empty()) {
            EXPECT_EQ(outcomes::line(*result.failure), about + ": " + r.words);
        }
        EXPECT_EQ(velmux_test::folder_entries(dir.path()), before);
    }
}

// Corrupt packets in a transport stream are skipped and counted; the rest converts.
TEST(convert, skipsAndCountsCorruptFrames)
{
    const auto clean = clips::get().path("ts_for_corruption");
    ASSERT_FALSE(clean.empty());
    velmux_test::temp_dir dir;
    auto content = velmux_test::read_file(clean);
    // Garbage over the payload of transport packets a third of the way in, their sync bytes and
    // headers kept, so that the demuxer goes on and the decoders meet the damage.
    for (std::size_t packet = content.size() / 3 / 188; packet < content.size() / 3 / 188 + 40; packet += 2) {
        for (std::size_t i = 8; i < 188; ++i) {
            content[packet * 188 + i] = static_cast<std::uint8_t>(i * 37 + packet * 11);
        }
    }
    velmux_test::write_file(dir.file("bad.ts"), content);
    const auto result = media::convert(dir.file("bad.ts"), dir.file("out.dpg"), {});
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    EXPECT_GT(result.skipped_frames, 0);
    ASSERT_FALSE(result.notes.empty());
    EXPECT_NE(result.notes.back().find(" corrupt frames skipped"), std::string::npos);
    EXPECT_GT(result.frames, 30);
}

// A cancel from the observer, and a throw from it, leave no file behind, no temporary either.
TEST(convert, cancelAndAThrowLeaveNothing)
{
    const auto input = clips::get().path("h264_aac");
    ASSERT_FALSE(input.empty());
    {
        velmux_test::temp_dir dir;
        std::int64_t calls = 0;
        const auto result = media::convert(input, dir.file("out.dpg"), {}, [&](const media::convert_progress& p) {
            EXPECT_EQ(p.frames_expected, 48);
            return ++calls < 2;
        });
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(outcomes::line(*result.failure), dir.file("out.dpg") + ": was not written: the work was cancelled");
        EXPECT_TRUE(velmux_test::folder_entries(dir.path()).empty());
    }
    {
        // What an observer throws, on whichever thread it runs, reaches the caller with the other
        // thread stopped and nothing left behind.
        velmux_test::temp_dir dir;
        std::int64_t calls = 0;
        EXPECT_THROW(media::convert(input, dir.file("out.dpg"), {},
                                    [&](const media::convert_progress&) -> bool {
                                        if (++calls == 2) {
                                            throw std::runtime_error("observer");
                                        }
                                        return true;
                                    }),
                     std::runtime_error);
        EXPECT_TRUE(velmux_test::folder_entries(dir.path()).empty());
    }
}

// A disk that fills up leaves no file behind, no temporary either.
TEST(convert, aFullDiskLeavesNothing)
{
    const auto input = clips::get().path("h264_aac");
    ASSERT_FALSE(input.empty());
    velmux_test::temp_dir dir;
    velmux_test::tmpfs_mount disk(dir.path() / "disk", "size=64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.refusal();
    }
    const auto result = media::convert(input, disk.file("out.dpg"), {});
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(outcomes::line(*result.failure),
              disk.file("out.dpg") + ": could not be written: No space left on device; nothing was written");
    EXPECT_TRUE(velmux_test::folder_entries(disk.path()).empty());
}

// A jump in the source's timestamps is held on its last picture, keeping the length the source says,
// and told while the conversion runs; the progress follows the pictures written over the gap.
TEST(convert, holdsAndTellsAJumpInTheTimestamps)
{
    velmux_test::temp_dir dir;
    const auto input = dir.file("gap.mkv");
    ASSERT_EQ(
        run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v",
             "26", "-vf", "setpts='if(eq(N,25),8/TB,PTS)'", "-fps_mode", "passthrough", "-c:v", "mpeg4", input})
            .exit_code,
        0);
    const std::string note = "its pictures stop at 1.04 s and go on at 8 s: the last picture before the gap is "
                             "held for its 6.96 s";
    std::int64_t last_done = 0;
    bool told = false;
    const auto result = media::convert(input, dir.file("out.dpg"), {}, [&](const media::convert_progress& p) {
        EXPECT_GE(p.frames_done, last_done);
        last_done = p.frames_done;
        told = told || std::find(p.notes.begin(), p.notes.end(), note) != p.notes.end();
        return true;
    });
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    EXPECT_TRUE(told);
    EXPECT_NE(std::find(result.notes.begin(), result.notes.end(), note), result.notes.end());
    // Eight seconds and the last picture's own twenty-fourth, at 24 fps.
    EXPECT_EQ(result.frames, 193);
    EXPECT_EQ(last_done, 193);
}

// Each picture of the source a grey of its own (luma 24 + 16 n), so that a picture names itself; at 25
// fps into 24, where the frame-rate filter shows the source's picture 11 as the DPG's picture 11 (at
// 0.46 s), though the source's picture 12 starts first after that time.
TEST(convert, takesTheThumbnailAndThePreviewAtTheTimeAsked)
{
    velmux_test::temp_dir dir;
    const auto input = dir.file("greys.mp4");
    ASSERT_EQ(
        run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=black:size=256x192:rate=25:d=0.52",
             "-vf", "format=yuv420p,geq=lum=24+16*N:cb=128:cr=128", "-c:v", "mpeg4", "-q:v", "2", input})
            .exit_code,
        0);
    // The middle pixel of a picture, against the grey of the source's picture `number`.
    const auto expect_picture = [](const std::vector<std::uint8_t>& rgb, int number) {
        const int grey = (24 + 16 * number - 16) * 255 / 219;
        const auto middle = (96 * 256 + 128) * 3;
        EXPECT_NEAR(rgb.at(middle), grey, 10);
        EXPECT_NEAR(rgb.at(middle + 1), grey, 10);
    };
    struct thumbnail_case {
        streams::picture_time at;
        int picture;
    };
    for (const auto& [at, picture] :
         {thumbnail_case{{0, false}, 0}, thumbnail_case{{0.2, false}, 4}, thumbnail_case{{0.46, false}, 11},
          thumbnail_case{{10, true}, 1}, thumbnail_case{{100, true}, 11}}) {
        SCOPED_TRACE(std::to_string(at.value) + (at.percent ? "%" : " s"));
        media::convert_settings settings;
        settings.thumbnail_at = at;
        settings.overwrite = true;
        const auto output = dir.file("out.dpg");
        const auto result = media::convert(input, output, settings);
        ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
        const auto file = velmux_test::read_file(output);
        expect_picture(dpg::unpack_thumbnail(
                           std::span<const std::uint8_t, dpg::thumbnail_size>(file.data() + 52, dpg::thumbnail_size)),
                       picture);
        // The window's thumbnail picture shows the picture the thumbnail will be.
        if (!at.percent) {
            const auto shown = media::thumbnail_picture(input, at.value, settings);
            ASSERT_TRUE(shown.picture) << shown.error;
            expect_picture(shown.picture->pixels, picture);
        }
    }
}

// The probe lists the tracks a window offers; the thumbnail picture is the picture as the file would show it.
TEST(convert, probesTracksAndPreviewsAPicture)
{
    const auto input = clips::get().path("vp9_subtitles");
    if (input.empty()) {
        GTEST_SKIP() << "ffmpeg here cannot encode VP9";
    }
    const auto info = media::probe(input);
    ASSERT_TRUE(info.ok()) << outcomes::line(*info.failure);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_DOUBLE_EQ(info.fps, 20);
    EXPECT_NEAR(info.duration, 2, 0.1);
    EXPECT_EQ(info.frames, 40);
    ASSERT_EQ(info.tracks.size(), 3u);
    const auto& subtitle = info.tracks[2];
    EXPECT_EQ(subtitle.type, media::track_info::kind::subtitle);
    EXPECT_EQ(subtitle.position, 0);
    EXPECT_EQ(subtitle.language, "eng");
    EXPECT_EQ(subtitle.title, "Dialogue");
    EXPECT_TRUE(subtitle.text);
    EXPECT_EQ(info.tracks[1].sample_rate, 48000);

    media::convert_settings settings;
    const auto plain = media::thumbnail_picture(input, 1.0, settings);
    ASSERT_TRUE(plain.picture) << plain.error;
    EXPECT_EQ(plain.picture->width, 256);
    EXPECT_EQ(plain.picture->height, 192);
    EXPECT_EQ(plain.picture->pixels.size(), dpg::thumbnail_rgb_size);
    settings.subtitles = {media::subtitle_choice::source::track, 0, {}};
    const auto burned = media::thumbnail_picture(input, 1.0, settings);
    ASSERT_TRUE(burned.picture) << burned.error;
    EXPECT_NE(burned.picture->pixels, plain.picture->pixels) << "the subtitle is drawn";

    EXPECT_FALSE(media::probe(clips::get().folder().string() + "/nothere.mkv").ok());
}

// The window's engine hands its settings over as the conversion takes them: the player's version and
// video bitrate where none is given, the trim, and the thumbnail's time on the source's time line
// counted from the trim's start.
TEST(convert, theWindowsEngineTakesThePlayerTheTrimAndTheThumbnailsTime)
{
    const auto input = clips::get().path("h264_aac");
    ASSERT_FALSE(input.empty());
    velmux_test::temp_dir dir;
    flow::convert_settings settings;
    settings.input = input;
    settings.output = dir.file("out.dpg");
    settings.player = dpg::player_id::moonshell1;
    settings.version = dpg::player(dpg::player_id::moonshell1).default_version;
    settings.start_seconds = 0.5;
    settings.thumbnail_seconds = 1.5;
    const auto engine = flow::make_media_convert_engine();
    const auto outcome = engine->convert(settings, {});
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const auto file = velmux_test::read_file(settings.output);
    EXPECT_EQ(file.at(3), '2');
    EXPECT_EQ(velmux_test::le32(file, 4), 36); // 1.5 s at 24 fps
    const auto video = velmux_test::le32(file, 32);
    EXPECT_NEAR(video * 8 / 1.5, 160'000, 16'000);

    // Version 4 keeps its thumbnail: the picture at 1.5 s of the source, the file's picture 24.
    settings.player = dpg::player_id::moonshell2;
    settings.version = 4;
    settings.overwrite = true;
    ASSERT_TRUE(engine->convert(settings, {}).ok());
    const auto thumbnail = engine->thumbnail_picture(settings);
    ASSERT_TRUE(thumbnail.error.empty()) << thumbnail.error;
    media::convert_settings at_picture;
    at_picture.start_seconds = 0.5;
    at_picture.thumbnail_at = streams::picture_time{1, false};
    ASSERT_TRUE(media::convert(input, dir.file("direct.dpg"), at_picture).ok());
    EXPECT_EQ(
        velmux_test::slice(velmux_test::read_file(settings.output), dpg::thumbnail_offset, dpg::thumbnail_size),
        velmux_test::slice(velmux_test::read_file(dir.file("direct.dpg")), dpg::thumbnail_offset, dpg::thumbnail_size));
}

} // namespace
