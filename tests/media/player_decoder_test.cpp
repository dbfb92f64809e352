#include "player_fixtures.h"
#include "shared_clips.h"

#include "media/player_decoder.h"
#include "outcomes/words.h"
#include "start_codes.h"
#include "streams/make_dpg.h"
#include "streams/stream_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

namespace {

using media_test::clip;
using media_test::shared_clip;

// A DPG file as mux writes it (version 2, with the GOP list it makes) around a clip's streams.
std::string muxed(const velmux_test::temp_dir& dir, const std::string& video, const std::string& audio,
                  std::optional<double> fps = std::nullopt)
{
    const auto output = dir.file("clip.dpg");
    streams::mux_request request;
    request.video = video;
    request.audio = audio;
    request.output = output;
    request.version = 2;
    request.fps = fps;
    const auto outcome = streams::mux_streams(request);
    if (!outcome.ok()) {
        throw std::runtime_error(outcomes::line(*outcome.failure));
    }
    return output;
}

streams::player_streams opened(const std::string& path)
{
    auto result = streams::open_player_streams(path);
    if (!result.streams) {
        throw std::runtime_error(outcomes::line(*result.failure));
    }
    return std::move(*result.streams);
}

bool same_planes(const media::player_picture& picture, const media_test::yuv_picture& expected)
{
    // There is no tolerance: a single differing byte in one of the three planes fails the
    // comparison.
    return picture.y == expected.y && picture.u == expected.u && picture.v == expected.v;
}

// ---- Every picture equals ffmpeg's decoding of the stream -----------------------------------------------

struct picture_case {
    // Also the test's name suffix, so it may hold only letters, digits and underscores; for a
    // shared clip it is the key the clip is looked up by.
    std::string name;
    std::string source; // a lavfi video source; empty for a shared clip
    int width = 256;
    int height = 192;
    int frames = 0;
    std::vector<std::string> encoding = {};
};

class player_pictures : public testing::TestWithParam<picture_case> {};

TEST_P(player_pictures, everyPictureEqualsFfmpegsDecodingInDisplayOrder)
{
    const auto& c = GetParam();
    const velmux_test::temp_dir dir;
    // The place to encode to; for a shared clip the path is replaced by that of the stream already
    // encoded.
    std::string video = dir.file("video.m1v");
    if (c.source.empty()) {
        video = shared_clip(c.name).video_path;
    } else {
        media_test::encode_m1v(video, c.source, c.frames, c.encoding);
    }
    // Mux is given a sound stream too. Its length need not match the pictures, as the decoder
    // below is opened without audio.
    const auto& audio = shared_clip("fps15_mono").audio_path;
    const auto expected = media_test::ffmpeg_pictures(video, c.width, c.height);
    ASSERT_FALSE(expected.empty());

    media::player_decoder decoder(opened(muxed(dir, video, audio)), {.audio = false});
    std::int64_t count = 0;
    while (const auto picture = decoder.next_picture(true)) {
        // Guards the index into expected below: a decoder giving one picture too many ends the
        // test here.
        ASSERT_LT(count, static_cast<std::int64_t>(expected.size())) << c.name << ": more pictures than ffmpeg's";
        EXPECT_EQ(picture->number, count) << c.name;
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_TRUE(same_planes(*picture, expected[static_cast<std::size_t>(count)]))
            << c.name << ": picture " << count << " differs from ffmpeg's";
        ++count;
    }
    // The loop ends in the same way at the end of the stream and on a failure, so the count and
    // the empty problem text together show that the stream was played through.
    EXPECT_EQ(count, static_cast<std::int64_t>(expected.size())) << c.name;
    EXPECT_EQ(decoder.problem(), "") << c.name;
}

// The two sizes made here are not multiples of the 16-pixel macroblock, so the decoded area is
// larger than the picture and must be cropped. At 201x151 both sides are odd as well, and the
// chroma planes round up to 101x76.
INSTANTIATE_TEST_SUITE_P(
    clips, player_pictures,
    testing::Values(
        picture_case{"fps25_mono_b", {}}, picture_case{"fps5_13s", {}}, picture_case{"b_after_150", {}},
        picture_case{
            "odd_201x151_5fps_b", "testsrc=size=201x151:rate=5", 201, 151, 40, {"-q:v", "8", "-g", "12", "-bf", "2"}},
        picture_case{"odd_90x66_closed_gops",
                     "testsrc=size=90x66:rate=24",
                     90,
                     66,
                     30,
                     {"-q:v", "4", "-g", "7", "-bf", "1", "-flags", "+cgop", "-sc_threshold", "1000000000"}}),
    [](const auto& info) { return info.param.name; });

// ---- Seeking as the console does, and exactly ------------------------------------------------------------

struct seek_case {
    std::string list; // "full", "missing" (the entries of frames 12 and 36 left out) or "none"
    std::int64_t target = 0;
    std::int64_t console = 0; // where the console's seek lands
};

class player_seeking : public testing::TestWithParam<seek_case> {};

TEST_P(player_seeking, consoleSeekLandsOnTheEntryAtOrBeforeAndExactSeekOnTheTarget)
{
    const auto& c = GetParam();
    // 25 fps, 50 pictures with B pictures, an I picture every 12: 0, 12, 24, 36, 48.
    const clip& source = shared_clip("fps25_mono_b");
    auto entries = media_test::gop_entries(source.video);
    ASSERT_EQ(entries.size(), 5U);
    if (c.list == "missing") {
        std::erase_if(entries, [](const auto& entry) { return entry.frame == 12 || entry.frame == 36; });
    }
    const velmux_test::temp_dir dir;
    const auto path = dir.file("seek.dpg");
    velmux_test::write_file(path, c.list == "none" ? velmux_test::build_dpg(media_test::dpg_recipe(source))
                                                   : media_test::build_dpg2(source, entries));
    const auto expected = media_test::ffmpeg_pictures(source.video_path, 256, 192);
    ASSERT_EQ(expected.size(), 50U);

    const auto streams = opened(path);
    EXPECT_EQ(streams.console_can_seek, c.list != "none");
    media::player_decoder decoder(streams, {.audio = false});

    // The return value names the picture that next_picture must hand out next; both are checked,
    // with the planes, so a right number on a wrong picture is caught.
    EXPECT_EQ(decoder.seek(c.target, media::seek_mode::console), c.console);
    auto picture = decoder.next_picture(true);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->number, c.console);
    EXPECT_TRUE(same_planes(*picture, expected[static_cast<std::size_t>(c.console)]));

    EXPECT_EQ(decoder.seek(c.target, media::seek_mode::exact), c.target);
    picture = decoder.next_picture(true);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->number, c.target);
    EXPECT_TRUE(same_planes(*picture, expected[static_cast<std::size_t>(c.target)]));
    // Playing on from there gives the pictures after it.
    picture = decoder.next_picture(true);
    // Target 49 is the last of the 50 pictures, so nothing may follow it.
    if (c.target + 1 < 50) {
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->number, c.target + 1);
        EXPECT_TRUE(same_planes(*picture, expected[static_cast<std::size_t>(c.target + 1)]));
    } else {
        EXPECT_FALSE(picture);
    }
}

INSTANTIATE_TEST_SUITE_P(targets, player_seeking,
                         testing::Values(seek_case{"full", 0, 0}, seek_case{"full", 11, 0}, seek_case{"full", 12, 12},
                                         seek_case{"full", 13, 12}, seek_case{"full", 35, 24},
                                         seek_case{"full", 49, 48}, seek_case{"missing", 13, 0},
                                         seek_case{"missing", 30, 24}, seek_case{"missing", 47, 24},
                                         seek_case{"missing", 48, 48}, seek_case{"none", 13, 12},
                                         seek_case{"none", 40, 36}),
                         [](const auto& info) { return info.param.list + "_" + std::to_string(info.param.target); });

TEST(player_seeking, fileWithoutListSaysTheConsoleCannotSeekInIt)
{
    const velmux_test::temp_dir dir;
    const auto path = dir.file("v0.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(media_test::dpg_recipe(shared_clip("fps15_mono"))));
    const auto streams = opened(path);
    EXPECT_FALSE(streams.console_can_seek);
    EXPECT_EQ(streams.seek_note, "the file has no GOP list (version 0): the console cannot seek in it");
}

TEST(player_seeking, listPastTheStreamIsNotUsed)
{
    EXPECT_TRUE(streams::usable_gop_list({{0, 0}, {12, 900}}, 1000));
    EXPECT_FALSE(streams::usable_gop_list({}, 1000));
    EXPECT_FALSE(streams::usable_gop_list({{0, 0}, {12, 1000}}, 1000));
    EXPECT_FALSE(streams::usable_gop_list({{12, 0}, {0, 900}}, 1000));
    EXPECT_FALSE(streams::usable_gop_list({{0, 500}, {12, 400}}, 1000));
}

// A file without a list: for every picture, the scan answers with the oracle's last I picture at or
// before it (the stream's start before the first), in streams with and without B pictures and in two
// streams one after the other.
TEST(player_seeking, scanOfAFileWithoutListAgreesWithTheOracleForEveryPicture)
{
    for (const auto* name : {"fps25_mono_b", "fps5_13s", "b_after_150"}) {
        const auto& source = shared_clip(name);
        const velmux_test::temp_dir dir;
        const auto path = dir.file("bare.dpg");
        velmux_test::write_file(path, velmux_test::build_dpg(media_test::dpg_recipe(source)));
        const auto streams = opened(path);
        ASSERT_TRUE(streams.scan) << name;
        streams.scan->wait_finished();
        EXPECT_EQ(streams.scan->problem(), "") << name;
        EXPECT_EQ(streams.scan->pictures(), source.recipe.frames) << name;
        const auto oracle = velmux_test::oracle_gop_entries(source.video);
        for (std::int64_t frame = 0; frame < source.recipe.frames; ++frame) {
            dpg::gop_entry expected{0, 0};
            for (const auto& entry : oracle) {
                if (entry.frame <= frame) {
                    expected = {entry.frame, entry.offset};
                }
            }
            EXPECT_EQ(streams.entry_for(frame), expected) << name << ": picture " << frame;
        }
    }
}

// ---- The sound at each picture's time ------------------------------------------------------------------

struct timing_case {
    std::string name;
    // In 1/256 of a frame per second: 12.5 fps is 3200.
    std::int16_t fps_field; // the header's rate
    double true_rate;       // the rate the picture and the sound were made at
};

class player_timing : public testing::TestWithParam<timing_case> {};

// The picture's brightness steps every frame through 6 levels; a 1 kHz beep starts on every frame whose
// number is 3 modulo 10. The header's rate times the pictures; the decoded sound must have each beep's
// start within one frame period of the time of the picture that the brightness names.
TEST_P(player_timing, beepsSoundWithinOneFramePeriodOfTheirPicture)
{
    const auto& c = GetParam();
    const velmux_test::temp_dir dir;
    constexpr int sample_rate = 32000;
    constexpr double seconds = 30;
    // Rounded down: 30 s at 30000/1001 fps is 899.1, so 899 frames.
    const int frames = static_cast<int>(seconds * c.true_rate);
    const std::string rate = std::to_string(c.true_rate);
    const auto video = dir.file("steps.m1v");
    const auto audio = dir.file("beeps.mp2");
    // The stream itself says 25 fps, whatever the rate under test: the header's rate alone must time it.
    media_test::encode_m1v(video,
                           "color=black:size=64x48:rate=25,format=yuv420p,geq=lum='16+40*mod(N,6)':cb=128:cr=128",
                           frames, {"-q:v", "2", "-g", "15"});
    // floor(t*rate) is the number of the frame shown at t. The tone sounds when that number is 3
    // modulo 10 and t lies less than 0.02 s after the frame's start. A beep of 20 ms fits inside
    // the shortest frame period tested, about 33 ms.
    media_test::encode_mp2(audio,
                           "aevalsrc='if(eq(mod(floor(t*" + rate + "),10),3)*lt(t-floor(t*" + rate + ")/" + rate +
                               ",0.02),0.8*sin(2*PI*1000*t),0)':s=" + std::to_string(sample_rate),
                           seconds, sample_rate);
    // Dividing by 256 is exact in a double, so the header must come back with the very same field,
    // as the next line demands.
    auto streams = opened(muxed(dir, video, audio, c.fps_field / 256.0));
    ASSERT_EQ(streams.fps_field, c.fps_field);
    const double period = 256.0 / c.fps_field;

    // Where each beep starts in the decoded sound, and which picture each time shows.
    media::player_decoder decoder(streams);
    std::vector<double> beeps;
    // Starts as true so that a beep at the very first sample would count as a start. This and
    // quiet_run live outside the loop because a beep may straddle two chunks.
    bool silent = true;
    std::int64_t quiet_run = 0;
    while (const auto chunk = decoder.next_audio(true)) {
        for (std::size_t i = 0; i < chunk->samples.size(); ++i) {
            // The tone peaks at 0.8 of full scale, about 26200 of 32767, so 8000 is passed early
            // in a beep.
            const bool loud = std::abs(chunk->samples[i]) > 8000;
            if (loud && silent) {
                // The index counts samples directly because encode_mp2 makes a single channel.
                beeps.push_back(static_cast<double>(chunk->first_sample + static_cast<std::int64_t>(i)) / sample_rate);
            }
            quiet_run = loud ? 0 : quiet_run + 1;
            // A sine passes through zero twice a cycle, so one quiet sample does not end a beep.
            // Silence returns after more than 320 quiet samples, 10 ms at 32000 Hz, while a 1 kHz
            // cycle lasts just 32; a beep thus yields one start.
            silent = loud ? false : silent || quiet_run > sample_rate / 100;
        }
    }
    std::map<std::int64_t, double> picture_times; // the frame its brightness names -> when it is shown
    while (const auto picture = decoder.next_picture(true)) {
        // One luma sample from the middle row stands for the whole picture, which has a single
        // brightness.
        const int level = picture->y[picture->y.size() / 2];
        // The levels are 16, 56, 96, 136, 176 and 216. Neighbours are 40 apart, so a tolerance of
        // 5 absorbs coding loss but not a picture that is off by one.
        EXPECT_NEAR(level, 16 + 40 * (picture->number % 6), 5) << c.name << ": picture " << picture->number;
        picture_times[picture->number] = streams.time_of(picture->number);
    }
    ASSERT_GE(picture_times.size(), static_cast<std::size_t>(frames - 1)) << c.name;
    ASSERT_GE(beeps.size(), static_cast<std::size_t>(frames / 10 - 1)) << c.name;
    // At 15 fps a beep heard at 0.87 s gives 13.05; less 3 and divided by 10 that is 1.005, which
    // rounds to 1 and names frame 13.
    for (const double beep : beeps) {
        // The beep belongs to the nearest frame numbered 3 modulo 10 at the true rate.
        const auto frame = 10 * std::llround((beep * c.true_rate - 3) / 10) + 3;
        // Needed before the lookup below, since operator[] on a map would quietly add a time of 0
        // for a missing frame.
        ASSERT_TRUE(picture_times.contains(frame)) << c.name << ": beep at " << beep;
        EXPECT_LT(std::abs(beep - picture_times[frame]), period) << c.name << ": the beep of frame " << frame;
    }
}

// For 29.97 fps the field cannot hold the rate exactly: 7672/256 is 29.96875. Over 899 frames that
// shifts the pictures by about 1.3 ms, far less than the period of 33 ms allowed.
INSTANTIATE_TEST_SUITE_P(header_rates, player_timing,
                         testing::Values(timing_case{"fps5", 1280, 5}, timing_case{"fps12_5", 3200, 12.5},
                                         timing_case{"fps15", 3840, 15}, timing_case{"fps24", 6144, 24},
                                         timing_case{"fps29_97", 7672, 30000.0 / 1001}),
                         [](const auto& info) { return info.param.name; });

TEST(player_timing, soundAfterASeekStartsAtTheFirstPicturesTime)
{
    const velmux_test::temp_dir dir;
    const auto path = dir.file("clip.dpg");
    const clip& source = shared_clip("fps5_13s");
    velmux_test::write_file(path, media_test::build_dpg2(source, media_test::gop_entries(source.video)));
    media::player_decoder decoder(opened(path));
    // Both seeks use one decoder, so the second has to discard the sound and pictures the first
    // left queued or half read.
    for (const auto& [target, mode] :
         {std::pair{30, media::seek_mode::console}, std::pair{31, media::seek_mode::exact}}) {
        const auto first = decoder.seek(target, mode);
        const auto picture = decoder.next_picture(true);
        // Picture 31 begins at sample 198400, which is no multiple of the 1152 samples in an MP2
        // frame, so the sound has to be cut inside a frame to start there.
        const auto chunk = decoder.next_audio(true);
        ASSERT_TRUE(picture && chunk);
        EXPECT_EQ(picture->number, first);
        // 5 fps and 32000 samples a second: 6400 samples a picture.
        EXPECT_EQ(chunk->first_sample, first * 6400);
    }
}

// ---- A stream that fails ------------------------------------------------------------------------------

// The file shrinks while the decoder reads it (once it has decoded picture 5, a piece of the stream
// in: the clip is several pieces long).
TEST(player_pictures, fileCutShortWhileDecodingEndsThePicturesWithTheReason)
{
    const velmux_test::temp_dir dir;
    const auto path = dir.file("cut.dpg");
    const clip& source = shared_clip("b_after_150");
    ASSERT_GT(source.video.size(), 2U << 16);
    velmux_test::write_file(path, media_test::build_dpg2(source, media_test::gop_entries(source.video)));
    const auto streams = opened(path);
    bool cut = false;
    media::player_decoder decoder(
        streams, {.audio = false, .decoded = [&](std::int64_t number) {
                      if (number == 5 && !cut) {
                          cut = true;
                          std::filesystem::resize_file(
                              path, static_cast<std::uintmax_t>(streams.video.offset + streams.video.size / 2));
                      }
                  }});
    std::int64_t last = -1;
    while (const auto picture = decoder.next_picture(true)) {
        EXPECT_EQ(picture->number, last + 1);
        last = picture->number;
    }
    EXPECT_GT(last, 5);
    EXPECT_LT(last, source.recipe.frames - 1);
    EXPECT_EQ(decoder.problem(), "the file ended before the stream did");
}

// Changed between reading its header and decoding: the decoder reads nothing of what is there now.
TEST(player_pictures, fileChangedSinceItsHeaderWasReadIsNotDecoded)
{
    const velmux_test::temp_dir dir;
    const auto path = dir.file("changed.dpg");
    const clip& source = shared_clip("fps25_mono_b");
    const auto whole = media_test::build_dpg2(source, media_test::gop_entries(source.video));
    velmux_test::write_file(path, whole);
    const auto streams = opened(path);
    auto other = whole;
    other.back() ^= 0xFF;
    other.push_back(0);
    velmux_test::write_file(path, other);
    media::player_decoder decoder(streams);
    EXPECT_FALSE(decoder.next_picture(true));
    EXPECT_FALSE(decoder.next_audio(true));
    EXPECT_EQ(decoder.problem(), "the file has changed on disk since it was opened");
}

// A stream of 50 pictures at 25 fps, I pictures at 0, 12, 24, 36 and 48, and two B pictures between
// anchors; `damage` changes its bytes (every start code's offset given).
velmux_test::bytes
damaged_stream(const velmux_test::temp_dir& dir,
               const std::function<void(velmux_test::bytes&, const std::vector<std::int64_t>&)>& damage)
{
    const auto path = dir.file("damaged.m1v");
    media_test::encode_m1v(path, "testsrc=size=256x192:rate=25", 50, {"-q:v", "4", "-g", "12", "-bf", "2"});
    auto video = velmux_test::read_file(path);
    std::vector<std::int64_t> sequence_headers;
    for (const auto& code : velmux_test::find_start_codes(video)) {
        if (code.code == 0xB3) {
            sequence_headers.push_back(code.offset);
        }
    }
    damage(video, sequence_headers);
    return video;
}

// The 12 bits of width after a sequence header's start code made 0: libavcodec refuses every picture
// up to the next sequence header.
void zero_width(velmux_test::bytes& video, std::int64_t sequence_header)
{
    const auto at = static_cast<std::size_t>(sequence_header) + 4;
    video[at] = 0;
    video[at + 1] &= 0x0F;
}

std::string file_around(const velmux_test::temp_dir& dir, const velmux_test::bytes& video,
                        std::int32_t frames_total = 50)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.version = '2';
    recipe.fields.frames_total = frames_total;
    recipe.fields.fps = 25 * 256;
    recipe.fields.video_offset = 48;
    recipe.fields.video_size = static_cast<std::int32_t>(video.size());
    recipe.extra_header.assign(12, 0);
    std::vector<media_test::gop_entry> entries;
    for (const auto& entry : velmux_test::oracle_gop_entries(video)) {
        entries.push_back({static_cast<std::uint32_t>(entry.frame), static_cast<std::uint32_t>(entry.offset)});
    }
    const auto list = media_test::gop_list_bytes(entries);
    velmux_test::put_le32(recipe.extra_header, 0, static_cast<std::uint32_t>(48 + video.size()));
    velmux_test::put_le32(recipe.extra_header, 4, static_cast<std::uint32_t>(list.size()));
    recipe.video = video;
    auto bytes = velmux_test::build_dpg(recipe);
    bytes.insert(bytes.end(), list.begin(), list.end());
    const auto path = dir.file("damaged.dpg");
    velmux_test::write_file(path, bytes);
    return path;
}

// The second GOP's pictures are refused: they are missing, the pictures around them come, and the
// problem says which picture the decoder refused and why.
TEST(player_pictures, refusedPacketIsToldAndThePicturesAroundItCome)
{
    const velmux_test::temp_dir dir;
    const auto video = damaged_stream(dir, [](auto& bytes, const auto& sequence_headers) {
        ASSERT_EQ(sequence_headers.size(), 5U);
        zero_width(bytes, sequence_headers[1]);
    });
    media::player_decoder decoder(opened(file_around(dir, video)), {.audio = false});
    std::vector<std::int64_t> shown;
    while (const auto picture = decoder.next_picture(true)) {
        shown.push_back(picture->number);
    }
    // The second GOP holds the pictures 10 to 21 (its leading B pictures 10 and 11 come after its I
    // picture 12 in the stream); the third GOP's I picture is 24.
    for (std::int64_t number = 10; number <= 21; ++number) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), number), 0) << number;
    }
    for (const std::int64_t number : {0, 1, 8, 24, 30, 49}) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), number), 1) << number;
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_NE(decoder.problem().find(" was refused by the MPEG-1 video decoder (Invalid data found when processing "
                                     "input)"),
              std::string::npos)
        << decoder.problem();
    EXPECT_EQ(decoder.first_problem(),
              "picture 12 was refused by the MPEG-1 video decoder (Invalid data found when processing input)");
}

// A picture that runs on for more than any MPEG-1 picture can hold (zeros hold no start code): the
// pictures end before it with the check's own sentence, and the decoder never holds it whole.
TEST(player_pictures, pictureOverTheLimitEndsThePicturesWithTheChecksSentence)
{
    const velmux_test::temp_dir dir;
    std::int64_t cut_at = 0;
    const auto video = damaged_stream(dir, [&](auto& bytes, const auto& sequence_headers) {
        // The third GOP's sequence header and all after it become 5 MiB of zeros.
        cut_at = sequence_headers[2];
        bytes.resize(static_cast<std::size_t>(cut_at));
        bytes.resize(bytes.size() + (std::size_t{5} << 20), 0);
    });
    const auto streams = opened(file_around(dir, video));
    media::player_decoder decoder(streams, {.audio = false});
    std::int64_t last = -1;
    while (const auto picture = decoder.next_picture(true)) {
        last = picture->number;
    }
    EXPECT_GE(last, 20);
    EXPECT_LT(last, 24);
    // The picture before the zeros runs on into them: it is the one too large.
    const auto oracle = velmux_test::oracle_pictures(video);
    std::int64_t last_start = 0;
    for (const auto& picture : oracle) {
        last_start = picture.start;
    }
    auto sentence = streams::picture_too_large_fault(last_start, streams.video.offset).message;
    sentence.pop_back(); // its full stop
    EXPECT_EQ(decoder.problem(), sentence);
}

// A seek to the last picture of a file whose GOP list holds only its first entry decodes every picture
// on the way; a new seek, or the end of decoding, cuts the way short at the next picture.
TEST(player_seeking, newSeekOrStopCutsTheWayToAnExactTargetShort)
{
    const clip& source = shared_clip("b_after_150");
    const velmux_test::temp_dir dir;
    const auto path = dir.file("one_entry.dpg");
    velmux_test::write_file(path, media_test::build_dpg2(source, {media_test::gop_entry{0, 0}}));
    const auto streams = opened(path);
    ASSERT_TRUE(streams.console_can_seek);
    constexpr std::int64_t interrupted_at = 20;
    for (const bool stopping : {false, true}) {
        std::mutex mutex;
        std::condition_variable changed;
        media::player_decoder* decoding = nullptr; // set once constructed
        bool reached = false;
        int past = 0; // pictures decoded on the way past the interruption
        auto decoder = std::make_unique<media::player_decoder>(
            streams, media::player_decoder::options{.audio = false, .decoded = [&](std::int64_t number) {
                                                        std::unique_lock lock(mutex);
                                                        changed.wait(lock, [&] { return decoding != nullptr; });
                                                        if (reached && number > interrupted_at) {
                                                            ++past;
                                                        } else if (number == interrupted_at && !reached) {
                                                            reached = true;
                                                            if (stopping) {
                                                                decoding->stop();
                                                            } else {
                                                                decoding->start_seek(0, media::seek_mode::console);
                                                            }
                                                            changed.notify_all();
                                                        }
                                                    }});
        {
            std::lock_guard lock(mutex);
            decoding = decoder.get();
        }
        changed.notify_all();
        decoder->seek(source.recipe.frames - 1, media::seek_mode::exact);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return reached; });
        }
        if (!stopping) {
            const auto picture = decoder->next_picture(true);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->number, 0);
        }
        decoder.reset();
        // The picture being decoded when the seek or the stop came may finish; none after it.
        EXPECT_LE(past, 1) << (stopping ? "stop" : "seek");
    }
}

// ---- Times as they are written ------------------------------------------------------------------------

TEST(play_position, secondsMinutesOrDisplayNumber)
{
    struct case_ {
        const char* text;
        std::optional<double> seconds;
        std::optional<std::int64_t> frame;
    };
    const case_ cases[] = {
        {"12.5", 12.5, {}}, {"0", 0, {}},  {"1:02.500", 62.5, {}}, {"10:00", 600, {}}, {"#150", 0, 150},
        {"#0", 0, 0},       {"#", {}, {}}, {"#1.5", {}, {}},       {"1:2", {}, {}},    {"1:60", {}, {}},
        {"-1", {}, {}},     {"", {}, {}},  {"1.", {}, {}},         {"a:00", {}, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = streams::parse_play_position(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->seconds, *c.seconds) << c.text;
            EXPECT_EQ(parsed->frame, c.frame) << c.text;
        }
    }
    EXPECT_EQ(streams::play_time_text(0), "0:00.000");
    EXPECT_EQ(streams::play_time_text(62.5), "1:02.500");
    EXPECT_EQ(streams::play_time_text(3599.9996), "60:00.000");
}

} // namespace
