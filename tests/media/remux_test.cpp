/*
 * Wraps encoded clips in DPG files, remuxes them to Matroska or an MPEG program stream, and
 * compares what ffprobe and a player find with the clip's own elementary streams. The comparison
 * rests on a hash per packet, so it shows that the streams were copied unchanged, while times are
 * checked against the DPG header's rate. Other tests damage the file, cancel the work or reuse an
 * existing output, and compare the folder before and after to catch leftovers. The last two tests
 * drive the packetizers directly, without a container, and check where packets are cut.
 */
#include "dpg_fixture.h"
#include "findings.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "start_codes.h"

#include "dpg/dpg_file.h"
#include "flow/dialog_texts.h"
#include "media/remux.h"
#include "outcomes/words.h"
#include "streams/messages.h"
#include "streams/packetizers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using media_test::clip;
using media_test::open_or_fail;
using media_test::run;
using media_test::shared_clip;

std::string write_dpg(const velmux_test::temp_dir& dir, const std::string& name,
                      const velmux_test::dpg_file_contents& recipe)
{
    const auto path = dir.file(name);
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));
    return path;
}

// Splits at line feeds and leaves empty lines out, so that the length of a packet list is the
// number of packets. Empty text gives an empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

// ffprobe's packets of one stream ("v" or "a"): one line each with the entries asked for.
std::vector<std::string> packets(const std::string& path, const std::string& stream, const std::string& entries)
{
    // The hash covers a packet's data and not its container's framing, which makes packets from an
    // .mkv and from a bare stream comparable. The option p=0 drops the section name at the start
    // of each CSV line.
    const auto result = run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_packets", "-show_data_hash",
                             "sha256", "-show_entries", "packet=" + entries, "-of", "csv=p=0", path});
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(result.exit_code, 0) << "ffprobe " << path;
    return lines(result.output);
}

// What ffprobe makes of a remuxed file in one run: its streams, its duration and its packets.
struct probed_file {
    std::vector<std::string> codecs; // in stream order
    // In seconds, in the same order as the codecs.
    std::vector<double> start_times;
    double duration = 0;
    // In file order, which for video is decoding order and not the order of display.
    std::vector<std::string> video_hashes;
    std::vector<std::string> audio_hashes;
    std::vector<double> video_times; // presentation times the file gives, sorted
};

probed_file probe(const std::string& path)
{
    const auto result =
        run({"ffprobe", "-v", "error", "-show_packets", "-show_data_hash", "sha256", "-show_entries",
             "stream=index,codec_name,codec_type,start_time:format=duration:packet=stream_index,pts_time,data_hash",
             "-of", "json", path});
    EXPECT_EQ(result.exit_code, 0) << "ffprobe " << path;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the is_object check below catches.
    const auto json = nlohmann::json::parse(result.output, nullptr, false);
    probed_file probed;
    if (!json.is_object()) {
        ADD_FAILURE() << "ffprobe gave no JSON for " << path;
        return probed;
    }
    std::vector<int> video_indexes;
    for (const auto& stream : json["streams"]) {
        probed.codecs.push_back(stream["codec_name"]);
        // ffprobe writes times as JSON strings, so they are read as text and then converted.
        probed.start_times.push_back(std::stod(stream["start_time"].get<std::string>()));
        if (stream["codec_type"] == "video") {
            video_indexes.push_back(stream["index"]);
        }
    }
    probed.duration = std::stod(json["format"]["duration"].get<std::string>());
    for (const auto& packet : json["packets"]) {
        // A packet of any stream that is not video counts as sound. The tests compare the codec
        // list too, which would show a stream of a third kind.
        const bool video = std::find(video_indexes.begin(), video_indexes.end(), packet["stream_index"].get<int>()) !=
                           video_indexes.end();
        (video ? probed.video_hashes : probed.audio_hashes).push_back(packet["data_hash"]);
        // An MPEG program stream gives a time only to the first picture that starts in each of its packets.
        if (video && packet.contains("pts_time") && packet["pts_time"] != "N/A") {
            probed.video_times.push_back(std::stod(packet["pts_time"].get<std::string>()));
        }
    }
    // Packets come in decoding order, so B pictures put the times out of sequence: 0, 3, 1, 2
    // pictures becomes 0, 1, 2, 3 here, and the index is then the picture's number on screen.
    std::sort(probed.video_times.begin(), probed.video_times.end());
    return probed;
}

// Plays the file to its end with picture and sound sent nowhere; mplayer where mpv is missing.
int play(const std::string& path)
{
    // Untimed: as fast as the decoders go, still every frame to the end.
    auto result = run({"timeout", "120", "mpv", "--no-config", "--vo=null", "--ao=null", "--ao-null-untimed",
                       "--untimed", "--really-quiet", path});
    // The timeout command exits with 127 when the program it should start is not found. A player
    // that hangs is ended after 120 seconds with exit code 124, which comes back to the caller as
    // a failure.
    if (result.exit_code == 127) {
        result = run({"timeout", "120", "mplayer", "-really-quiet", "-vo", "null", "-ao", "null", path});
    }
    return result.exit_code;
}

struct remux_case {
    std::string clip;
    media::container format;
};

// Clip and container together name a test, since fps25_stereo runs under both.
std::string case_name(const testing::TestParamInfo<remux_case>& info)
{
    return info.param.clip + (info.param.format == media::container::matroska ? "_mkv" : "_mpg");
}

class remux_result_test : public testing::TestWithParam<remux_case> {};

// Remuxes one clip and checks it from the outside: the codecs, start and length, then each
// packet's data, then each picture's time, and at the end that a player gets through the file.
TEST_P(remux_result_test, playsWithTheHeadersTimingAndTheStreamsOwnPackets)
{
    const auto& c = shared_clip(GetParam().clip);
    velmux_test::temp_dir dir;
    const auto source = write_dpg(dir, "clip.dpg", media_test::dpg_recipe(c));
    const auto output = dir.file(std::string("clip") + std::string(media::extension_of(GetParam().format)));

    const auto result = media::remux(open_or_fail(source), output, GetParam().format, io::existing_file::replace);
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    // One packet per picture: two pictures joined in a packet, or one split over two, would change
    // this count.
    EXPECT_EQ(result.video_packets, c.recipe.frames);

    const auto probed = probe(output);
    EXPECT_EQ(probed.codecs, (std::vector<std::string>{"mpeg1video", "mp2"}));
    EXPECT_EQ(probed.start_times, (std::vector<double>{0.0, 0.0}));
    // Fps counts in 1/256 of a frame per second, so 25 FPS is 6400 and a picture lasts 256 / 6400
    // = 0.04 s; 12.5 FPS is 3200 and gives 0.08 s.
    const double frame = 256.0 / c.fps_field();
    // A picture's time of tolerance, since sound comes in frames of its own length and need not
    // end together with the last picture.
    EXPECT_NEAR(probed.duration, c.recipe.frames * frame, frame);

    // The packets are the elementary streams' own, as FFmpeg cuts them from the extracted files.
    EXPECT_EQ(probed.video_hashes, packets(c.video_path, "v", "data_hash"));
    EXPECT_EQ(probed.audio_hashes, packets(c.audio_path, "a", "data_hash"));

    // Picture n is shown at n * 256 / Fps, whatever the stream's frame rate code says (12 for 12.5).
    const auto& shown = probed.video_times;
    if (GetParam().format == media::container::matroska) {
        // In Matroska each packet carries a time, so there must be as many times as pictures. The
        // check also keeps the index below in step with the picture numbers.
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.recipe.frames));
        for (std::size_t n = 0; n < shown.size(); ++n) {
            // Matroska times are usually whole milliseconds: picture 1 at 15 FPS belongs at 0.0667
            // s and may be read back as 0.067, which the tolerance allows.
            EXPECT_NEAR(shown[n], static_cast<double>(n) * frame, 0.001) << "picture " << n;
        }
    } else {
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 0.0);
        for (const double time : shown) {
            // With times missing, the index says nothing about the picture, so the nearest picture
            // number is worked out from the time. At 0.04 s per picture a time of 0.43 rounds to
            // picture 11, due at 0.44, and fails by 0.01.
            const double n = std::round(time / frame);
            EXPECT_NEAR(time, n * frame, 0.001);
            EXPECT_LT(n, c.recipe.frames);
        }
    }

    EXPECT_EQ(play(output), 0);
}

// The 12.5 FPS clip is listed for Matroska alone, because the MPEG file is refused for it, as the
// refusal cases below expect.
INSTANTIATE_TEST_SUITE_P(clips, remux_result_test,
                         testing::Values(remux_case{"fps15_mono", media::container::matroska},
                                         remux_case{"fps12_5_stereo", media::container::matroska},
                                         remux_case{"fps25_stereo", media::container::matroska},
                                         remux_case{"fps25_stereo", media::container::mpeg_program_stream},
                                         remux_case{"fps25_mono_b", media::container::matroska},
                                         remux_case{"b_after_150", media::container::matroska}),
                         case_name);

// A DPG header and a video whose rates disagree, with the numbers the result must report and the
// words the message must use for them.
struct refusal_case {
    std::string name;
    std::string clip;
    double header_fps; // 0: the clip's own
    double dpg_rate;
    double coded_rate;
    // The frame rate code itself, not a rate: 3 stands for 25 FPS and 13 for 15 FPS.
    int code;
    std::string dpg_words; // the two rates as the message writes them
    std::string coded_words;
};

class mpeg_refusal_test : public testing::TestWithParam<refusal_case> {};

// An output file exists beforehand and replacing it is allowed, so the test shows that a refusal
// leaves the old file alone even when the caller has agreed to lose it.
TEST_P(mpeg_refusal_test, namesBothRatesAndKeepsTheOutput)
{
    const auto& param = GetParam();
    const auto& c = shared_clip(param.clip);
    velmux_test::temp_dir dir;
    auto recipe = media_test::dpg_recipe(c);
    if (param.header_fps > 0) {
        // Into the header's 1/256 units: 24 FPS becomes 6144. The field has 16 bits with a sign,
        // so rates must stay below 128.
        recipe.fields.fps = static_cast<std::int16_t>(std::lround(param.header_fps * 256));
    }
    const auto source = write_dpg(dir, "clip.dpg", recipe);
    const auto output = dir.file("clip.mpg");
    const velmux_test::bytes old{'o', 'l', 'd'};
    velmux_test::write_file(output, old);
    // Taken once the source and the old output exist, so the comparison at the end finds a
    // temporary file left behind as well as a missing output.
    const auto before = velmux_test::folder_entries(dir.path());

    const auto file = open_or_fail(source);
    const auto result = media::remux(file, output, media::container::mpeg_program_stream, io::existing_file::replace);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, outcomes::kind::refused);
    EXPECT_DOUBLE_EQ(result.dpg_rate, param.dpg_rate);
    EXPECT_DOUBLE_EQ(result.coded_rate, param.coded_rate);
    EXPECT_EQ(result.frame_rate_code, param.code);
    const auto message = flow::text::message(*result.failure);
    EXPECT_NE(message.find("plays it at " + param.dpg_words + " FPS"), std::string::npos) << message;
    EXPECT_NE(message.find("says " + param.coded_words + " FPS"), std::string::npos) << message;
    // The refusal must also name the container that can hold the file.
    EXPECT_NE(message.find("Matroska (.mkv)"), std::string::npos) << message;
    EXPECT_EQ(velmux_test::read_file(output), old);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), before);
}

// In the first case the rate and the code are both 12 by coincidence. The other two change only
// the header, to 24 over a stream coded as 25 and to 25 over one coded as 15, so the video itself
// stays whole.
INSTANTIATE_TEST_SUITE_P(
    rates, mpeg_refusal_test,
    testing::Values(refusal_case{"fps12_5CodedAs12", "fps12_5_stereo", 0, 12.5, 12, 12, "12.5", "12"},
                    refusal_case{"header24Over25", "fps25_stereo", 24, 24, 25, 3, "24", "25"},
                    refusal_case{"header25OverUnofficial15", "fps15_mono", 25, 25, 15, 13, "25", "15"}),
    [](const auto& info) { return info.param.name; });

TEST(remux, containerFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(media::container_for_path("/a/b.mkv"), media::container::matroska);
    EXPECT_EQ(media::container_for_path("B.MKV"), media::container::matroska);
    EXPECT_EQ(media::container_for_path("c.mpg"), media::container::mpeg_program_stream);
    EXPECT_EQ(media::container_for_path("d.MPEG"), media::container::mpeg_program_stream);
    EXPECT_EQ(media::container_for_path("e.avi"), std::nullopt);
    // A name that merely spells the extension, without a dot, chooses no container.
    EXPECT_EQ(media::container_for_path("mkv"), std::nullopt);
}

// The first argument is the header's Fps in 1/256 units, the second the video's frame rate code.
// They match when the field is the nearest value to the code's rate, not when the two rates are
// mathematically equal.
TEST(remux, mpegCarriesTheHeadersRateWhenTheVideosCodeNamesIt)
{
    EXPECT_TRUE(media::mpeg_can_carry(25 * 256, 3));
    // 30000 / 1001 * 256 is 7672.33, which the field can hold only as 7672. In the same way 24000
    // / 1001 * 256 is 6137.86 and becomes 6138.
    EXPECT_TRUE(media::mpeg_can_carry(7672, 4));  // 29.97 as near as Fps holds it
    EXPECT_TRUE(media::mpeg_can_carry(6138, 1));  // 23.976
    // 7680 lies 8 units from 7672, more than rounding explains, so the two rates are told apart.
    EXPECT_FALSE(media::mpeg_can_carry(7680, 4)); // 30 over a 29.97 code
    // Both 13 and 9 name 15 FPS, and either is accepted.
    EXPECT_TRUE(media::mpeg_can_carry(15 * 256, 13));
    EXPECT_TRUE(media::mpeg_can_carry(15 * 256, 9));
    EXPECT_TRUE(media::mpeg_can_carry(10 * 256, 11));
    EXPECT_FALSE(media::mpeg_can_carry(10 * 256, 12));
    EXPECT_FALSE(media::mpeg_can_carry(3200, 12)); // 12.5 has no code
    // Codes 0 and 14 lie just outside the range of 1 to 13 and name no rate, so no header can
    // match them.
    EXPECT_FALSE(media::mpeg_can_carry(25 * 256, 0));
    EXPECT_FALSE(media::mpeg_can_carry(25 * 256, 14));
}

TEST(remux, riffBlockBeforeTheVideoIsLeftOut)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    auto recipe = media_test::dpg_recipe(c);
    recipe.video = velmux_test::avi_header_block(1, 15);
    recipe.video.insert(recipe.video.end(), c.video.begin(), c.video.end());
    // The block counts as part of the video's size, so the header's range covers the block and the
    // stream after it.
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto source = write_dpg(dir, "riff.dpg", recipe);
    const auto file = open_or_fail(source);
    // Makes sure the block was recognised when the file was opened; otherwise the test would not
    // be about such a file at all.
    ASSERT_EQ(file.video_header_kind, 1);

    const auto output = dir.file("riff.mkv");
    ASSERT_TRUE(media::remux(file, output, media::container::matroska, io::existing_file::replace).ok());
    // The bare clip's hashes are the measure: a single byte of the block left in the first packet
    // would change that packet's hash.
    EXPECT_EQ(packets(output, "v", "data_hash"), packets(c.video_path, "v", "data_hash"));
}

TEST(remux, emptyAudioGivesAVideoOnlyFile)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    auto recipe = media_test::dpg_recipe(c);
    recipe.audio.clear();
    recipe.fields.audio_size = 0;
    // Without sound the video follows the 36 byte header directly, so its offset has to move back
    // along with the audio size.
    recipe.fields.video_offset = 36;
    const auto source = write_dpg(dir, "clip.dpg", recipe);
    const auto output = dir.file("clip.mkv");
    const auto result =
        media::remux(open_or_fail(source), output, media::container::matroska, io::existing_file::replace);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.audio_packets, 0);
    const auto probed = probe(output);
    // The sound track must be absent, not present and empty, so the list has one codec.
    EXPECT_EQ(probed.codecs, std::vector<std::string>{"mpeg1video"});
    EXPECT_EQ(probed.video_hashes, packets(c.video_path, "v", "data_hash"));
}

// The console cannot play MPEG-2 video, which the check says; a PC can, so the remux writes it, as what
// it is.
TEST(remux, mpeg2VideoIsDeclaredAsMpeg2)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    const auto video = dir.file("m2.m2v");
    // Encoded here because the shared clips are MPEG-1. The sound stays that of the shared clip.
    media_test::encode_video(video, "15", 1, {"-c:v", "mpeg2video", "-f", "mpeg2video"});
    auto recipe = media_test::dpg_recipe(c);
    recipe.video = velmux_test::read_file(video);
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto source = write_dpg(dir, "m2.dpg", recipe);
    const auto output = dir.file("m2.mkv");
    const auto result =
        media::remux(open_or_fail(source), output, media::container::matroska, io::existing_file::replace);
    ASSERT_TRUE(result.ok());
    // FFmpeg's parser finds MPEG-2 whatever the container says; other players go by its CodecID.
    const auto written = velmux_test::read_file(output);
    // Searches the raw file, as Matroska stores a codec ID as plain ASCII text. Both names are
    // checked, so a file that declared the two at once would fail.
    const auto declares = [&](std::string_view codec_id) {
        return std::search(written.begin(), written.end(), codec_id.begin(), codec_id.end()) != written.end();
    };
    EXPECT_TRUE(declares("V_MPEG2"));
    EXPECT_FALSE(declares("V_MPEG1"));
    const auto probed = probe(output);
    EXPECT_EQ(probed.codecs, (std::vector<std::string>{"mpeg2video", "mp2"}));
    EXPECT_EQ(probed.video_hashes, packets(video, "v", "data_hash"));
}

// Records each progress call and checks the sequence afterwards: it must never run backwards and
// must end exactly at the total.
TEST(remux, progressCountsBothStreamsToTheirEnd)
{
    const auto& c = shared_clip("fps25_stereo");
    velmux_test::temp_dir dir;
    const auto source = write_dpg(dir, "clip.dpg", media_test::dpg_recipe(c));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const auto result = media::remux(open_or_fail(source), dir.file("clip.mkv"), media::container::matroska,
                                     io::existing_file::replace, [&](std::int64_t done, std::int64_t total) {
                                         calls.emplace_back(done, total);
                                         // True lets the remux go on; the cancel test below
                                         // returns false from the same callback.
                                         return true;
                                     });
    ASSERT_TRUE(result.ok());
    ASSERT_FALSE(calls.empty());
    // The total is the bytes of the two streams, without the DPG header, so it is smaller than the
    // source file.
    const auto total = static_cast<std::int64_t>(c.video.size() + c.audio.size());
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    for (std::size_t i = 1; i < calls.size(); ++i) {
        // Equal neighbours are allowed, since a call may report no new bytes.
        EXPECT_LE(calls[i - 1].first, calls[i].first);
    }
}

// The parameter says whether a file is already at the output path, as a cancel has to keep that
// file or leave the path empty.
class remux_cancel_test : public testing::TestWithParam<bool> {};

TEST_P(remux_cancel_test, cancelLeavesNothing)
{
    const bool output_exists = GetParam();
    const auto& c = shared_clip("fps25_stereo");
    velmux_test::temp_dir dir;
    const auto source = write_dpg(dir, "clip.dpg", media_test::dpg_recipe(c));
    const auto output = dir.file("clip.mkv");
    const velmux_test::bytes old{'k', 'e', 'p', 't'};
    if (output_exists) {
        velmux_test::write_file(output, old);
    }
    const auto before = velmux_test::folder_entries(dir.path());
    // The callback says stop the first time it is asked, so the remux is cancelled at its earliest
    // report of progress.
    const auto result = media::remux(open_or_fail(source), output, media::container::matroska,
                                     io::existing_file::replace, [](std::int64_t, std::int64_t) { return false; });
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, outcomes::kind::cancelled);
    // The same comparison serves both cases: no new output, no temporary file, and the old output
    // still listed if there was one.
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), before);
    if (output_exists) {
        EXPECT_EQ(velmux_test::read_file(output), old);
    }
}

INSTANTIATE_TEST_SUITE_P(outputs, remux_cancel_test, testing::Bool(),
                         [](const auto& info) { return info.param ? "overExistingFile" : "toNewFile"; });

TEST(remux, existingOutputIsReplacedWhole)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    const auto source = write_dpg(dir, "clip.dpg", media_test::dpg_recipe(c));
    const auto output = dir.file("clip.mkv");
    // The old file is 1 MiB, longer than the remuxed clip. Writing over it in place without
    // cutting it would leave its tail, and the size check below would find 1 MiB still there.
    velmux_test::write_file(output, velmux_test::pattern(1 << 20, 3));
    ASSERT_TRUE(
        media::remux(open_or_fail(source), output, media::container::matroska, io::existing_file::replace).ok());
    const auto written = velmux_test::read_file(output);
    ASSERT_LT(written.size(), std::size_t{1} << 20);
    EXPECT_EQ(packets(output, "v", "data_hash"), packets(c.video_path, "v", "data_hash"));
    // The two names are all the folder may hold, so a temporary file that outlived the replacement
    // would show.
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"clip.dpg", "clip.mkv"}));
}

// The file is opened, then rewritten on disk, then remuxed from what was read at opening. The
// remux must notice, because the offsets it holds may no longer fit the file.
TEST(remux, fileChangedSinceOpenedIsRefused)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    const auto recipe = media_test::dpg_recipe(c);
    const auto source = write_dpg(dir, "clip.dpg", recipe);
    const auto file = open_or_fail(source);
    auto changed = velmux_test::build_dpg(recipe);
    // One more byte at the end leaves both streams where they were, so the streams alone would
    // still remux. The length differs, so the change does not depend on how finely the disk keeps
    // its times.
    changed.push_back(0);
    velmux_test::write_file(source, changed);

    const auto output = dir.file("clip.mkv");
    const auto result = media::remux(file, output, media::container::matroska, io::existing_file::replace);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, outcomes::kind::changed_on_disk);
    // The failure has to point at the source, not at the output.
    EXPECT_EQ(result.failure->path, source);
    EXPECT_FALSE(std::filesystem::exists(output));
}

struct remux_broken_case {
    std::string name;
    outcomes::kind failure;
    // Empty for a failure that is not a refusal, and the test expects the result's code to be
    // empty then too.
    std::string fault_code; // with refused
};

class remux_broken_test : public testing::TestWithParam<remux_broken_case> {};

// The case's name picks the damage in the chain below. A name with no branch would leave a good
// file, and the test would fail at the check for a failure.
TEST_P(remux_broken_test, failsWithoutWriting)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    auto recipe = media_test::dpg_recipe(c);
    const auto& name = GetParam().name;
    std::string output = dir.file("out.mkv");
    if (name == "videoPastTheEnd") {
        // One byte too many is the smallest overrun, so this tests the exact edge of the range
        // check.
        recipe.fields.video_size += 1;
    } else if (name == "audioPastTheEnd") {
        // The sound now starts 10 bytes before the end of the video's range. Its size in the
        // header stays while its bytes are taken away, so the range runs past the end of the file.
        recipe.fields.audio_offset = recipe.fields.video_offset + recipe.fields.video_size - 10;
        recipe.audio.clear();
    } else if (name == "noSequenceHeader") {
        // The replacement has the length of the original, so the header's sizes still fit and the
        // contents are the one thing wrong. The sound below is treated the same way.
        recipe.video = velmux_test::pattern(c.video.size(), 0x40);
    } else if (name == "audioNotMpeg") {
        recipe.audio = velmux_test::pattern(c.audio.size(), 0x11);
    } else if (name == "noFrameRate") {
        // A picture's time is 256 / Fps, which has no value for zero.
        recipe.fields.fps = 0;
    } else if (name == "outputIsSource") {
        // The same path as the source written below. This is why the source's bytes are compared
        // at the end, since writing the output would destroy them.
        output = dir.file("clip.dpg");
    }
    const auto source = write_dpg(dir, "clip.dpg", recipe);
    const auto before = velmux_test::read_file(source);
    const auto entries = velmux_test::folder_entries(dir.path());
    const auto file = open_or_fail(source);
    const auto result = media::remux(file, output, media::container::matroska, io::existing_file::replace);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->kind, GetParam().failure);
    EXPECT_EQ(result.fault_code, GetParam().fault_code);
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), entries);
    EXPECT_EQ(velmux_test::read_file(source), before);
}

INSTANTIATE_TEST_SUITE_P(
    files, remux_broken_test,
    testing::Values(remux_broken_case{"videoPastTheEnd", outcomes::kind::refused, "video-range-outside-file"},
                    remux_broken_case{"audioPastTheEnd", outcomes::kind::refused, "audio-range-outside-file"},
                    remux_broken_case{"noSequenceHeader", outcomes::kind::refused, "video-no-sequence-header"},
                    remux_broken_case{"audioNotMpeg", outcomes::kind::refused, "audio-no-mpeg-frames"},
                    remux_broken_case{"noFrameRate", outcomes::kind::refused, "header-fps-not-positive"},
                    remux_broken_case{"outputIsSource", outcomes::kind::output_is_source, ""}),
    [](const auto& info) { return info.param.name; });

// Packets must not depend on where the reads happen to split the stream.
TEST(packetizers, packetsDoNotDependOnTheReadSize)
{
    const auto& c = shared_clip("fps25_mono_b");
    velmux_test::temp_dir dir;
    const auto path = dir.file("streams");
    // Both streams lie in one file, the sound right behind the video, so each reader must also
    // stop at the end of its own range and not run into its neighbour or past the file.
    auto both = c.video;
    both.insert(both.end(), c.audio.begin(), c.audio.end());
    velmux_test::write_file(path, both);
    io::input_file input;
    // The call gives back a failure when there is one, so a false value means the file is open.
    // The same holds for the packetizers' next.
    ASSERT_FALSE(input.open(path));
    const auto video_size = static_cast<std::int64_t>(c.video.size());
    const auto audio_size = static_cast<std::int64_t>(c.audio.size());

    const auto video_packets = [&](std::size_t buffer) {
        streams::range_reader reader(input, 0, video_size, buffer);
        streams::video_packetizer packetizer(reader);
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> packet;
        // Starts true to enter the loop. The packetizer sets it to false when the stream is used
        // up, and that last call adds no packet.
        for (bool got = true; got;) {
            EXPECT_FALSE(packetizer.next(packet, got));
            if (got) {
                out.push_back(packet);
            }
        }
        return out;
    };
    const auto audio_frames = [&](std::size_t buffer) {
        streams::range_reader reader(input, video_size, audio_size, buffer);
        streams::audio_packetizer packetizer(reader);
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> frame;
        streams::audio_frame_header header;
        for (bool got = true; got;) {
            EXPECT_FALSE(packetizer.next(frame, header, got));
            if (got) {
                out.push_back(frame);
            }
        }
        // The sound is whole frames from end to end, so any skipped byte would mean that a frame's
        // start was missed.
        EXPECT_EQ(packetizer.skipped_bytes(), 0);
        return out;
    };
    // The packets read with a 1 MiB buffer are the measure for the small ones. The counts are
    // checked first, because two empty lists would also compare as equal.
    const auto video = video_packets(std::size_t{1} << 20);
    ASSERT_EQ(video.size(), 50U);
    const auto audio = audio_frames(std::size_t{1} << 20);
    ASSERT_GT(audio.size(), 50U);
    // Sizes around the start code's four bytes, so that a code falls across every possible split.
    for (const std::size_t buffer : {1, 2, 3, 4, 5, 6, 7, 8, 9, 61, 4096}) {
        // Compared inside EXPECT_TRUE so that a mismatch prints the buffer size and not the bytes
        // of every packet.
        EXPECT_TRUE(video_packets(buffer) == video) << "video read " << buffer << " bytes at a time";
        EXPECT_TRUE(audio_frames(buffer) == audio) << "audio read " << buffer << " bytes at a time";
    }
}

// The clip with its bytes moved about where a packet boundary could go wrong: each GOP header twice,
// and user data between one picture's slices and the next sequence header.
velmux_test::bytes with_codes_between_pictures(const velmux_test::bytes& video)
{
    velmux_test::bytes out;
    // Everything before this offset is already in the output. It moves to each code handled, so
    // the code itself is copied on the next round or by the final insert.
    std::int64_t copied = 0;
    for (const auto& found : velmux_test::find_start_codes(video)) {
        // 0xB3 starts a sequence header and 0xB8 a GOP header. Other codes are passed over and
        // copied along with the bytes around them.
        if (found.code != 0xB3 && found.code != 0xB8) {
            continue;
        }
        out.insert(out.end(), video.begin() + copied, video.begin() + found.offset);
        copied = found.offset;
        // The first sequence header is left out because user data ahead of it would no longer let
        // the stream begin with its header.
        if (found.code == 0xB3 && found.offset > 0) {
            const velmux_test::bytes user_data{0x00, 0x00, 0x01, 0xB2, 'n', 'o', 't', 'e'};
            out.insert(out.end(), user_data.begin(), user_data.end());
        }
        if (found.code == 0xB8) {
            // A GOP header is 8 bytes, 4 of start code and 4 of fields. The copy goes in ahead of
            // the original, which follows with the next stretch copied.
            out.insert(out.end(), video.begin() + found.offset, video.begin() + found.offset + 8);
        }
    }
    out.insert(out.end(), video.begin() + copied, video.end());
    return out;
}

// A packet per picture, from where the tests' own reading of the stream says a decoder starts on it
// to where one starts on the next, so that every I picture's packet begins at its GOP list entry.
TEST(packetizers, packetsBeginWhereADecoderStartsOnTheirPicture)
{
    const auto& b_clip = shared_clip("fps25_mono_b").video;
    const auto moved = with_codes_between_pictures(b_clip);
    // At least two GOPs, each with its sequence header.
    ASSERT_GE(moved.size(), b_clip.size() + 2 * 8 + 8);
    for (const auto& [name, video] : {std::pair{"B pictures", b_clip}, std::pair{"codes between pictures", moved}}) {
        velmux_test::temp_dir dir;
        const auto path = dir.file("video");
        velmux_test::write_file(path, video);
        io::input_file input;
        ASSERT_FALSE(input.open(path));
        streams::range_reader reader(input, 0, static_cast<std::int64_t>(video.size()), 4096);
        streams::video_packetizer packetizer(reader);
        std::vector<std::int64_t> starts;
        std::vector<std::int64_t> key_starts;
        velmux_test::bytes joined;
        std::vector<std::uint8_t> packet;
        for (bool got = true; got;) {
            EXPECT_FALSE(packetizer.next(packet, got));
            if (got) {
                // The length joined so far is the packet's offset in the stream, provided the
                // packets leave no gap and do not overlap, which the comparison of the joined
                // bytes confirms at the end.
                starts.push_back(static_cast<std::int64_t>(joined.size()));
                // The picture is asked for right after next, while it still describes the packet
                // just given.
                if (packetizer.picture().type == dpg::picture_type::intra) {
                    key_starts.push_back(starts.back());
                }
                joined.insert(joined.end(), packet.begin(), packet.end());
            }
        }
        std::vector<std::int64_t> expected;
        for (const auto& picture : velmux_test::oracle_pictures(video)) {
            expected.push_back(picture.start);
        }
        std::vector<std::int64_t> entries;
        for (const auto& entry : velmux_test::oracle_gop_entries(video)) {
            entries.push_back(entry.offset);
        }
        EXPECT_EQ(starts, expected) << name;
        EXPECT_EQ(key_starts, entries) << name;
        EXPECT_TRUE(joined == video) << name << ": the packets are the stream's bytes in order";
    }
}

} // namespace
