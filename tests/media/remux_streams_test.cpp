// The remux's stages on streams that show their faults: the order of the packets in the file, the
// video's sequence header and its pictures' sizes, and the low frame rates an MPEG file can carry.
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using media_test::open_or_fail;
using media_test::shared_clip;
using velmux_test::bytes;

// The largest gap, in seconds, between the latest times of the two streams while the file is read
// front to back, as a player reads it.
double max_interleave_distance(const std::string& path)
{
    // Starts as null so that avformat_open_input allocates the context itself. It is still null
    // after a failed open, so the early return has nothing to close.
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "libavformat cannot open " << path;
        // Far above the half second the caller allows, so a file that cannot be opened fails the
        // caller's bound as well as this check.
        return 1e9;
    }
    // Seconds by stream index. An entry appears with a stream's first timed packet, so a size of
    // two means both streams have begun, and begin() and rbegin() are then those two entries.
    std::map<int, double> latest;
    double distance = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        const auto* stream = context->streams[packet->stream_index];
        // The presentation time is preferred and the decoding time stands in for it. A packet with
        // neither leaves its stream's latest time as it was.
        const auto time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (time != AV_NOPTS_VALUE) {
            // The streams may count in different time bases, so their times can be compared only
            // once both are in seconds.
            latest[packet->stream_index] = static_cast<double>(time) * av_q2d(stream->time_base);
        }
        // Nothing is compared until both streams have given a time. With video at 0.0, 0.2 and 0.4
        // and then the first sound at 0.0, the first gap measured is 0.4.
        if (latest.size() == 2) {
            distance = std::max(distance, std::abs(latest.begin()->second - latest.rbegin()->second));
        }
        // Drops the packet's reference to its data before the next read fills the same structure;
        // without this each packet's buffer would leak.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return distance;
}

// Matroska's packets lie in the order the remux gives them; an MPEG program stream's muxer packs them
// by its own buffer model.
class interleave_test : public testing::TestWithParam<std::pair<std::string, media::container>> {};

// The clip is wrapped in a DPG, remuxed, and the result read back in file order. Had all the video
// of a 13 second clip been written ahead of its sound, the gap would come out near 13 seconds, not
// under 0.5.
TEST_P(interleave_test, packetsInFileOrderLieWithinHalfASecond)
{
    const auto& c = shared_clip(GetParam().first);
    velmux_test::temp_dir dir;
    const auto source = dir.file("clip.dpg");
    velmux_test::write_file(source, velmux_test::build_dpg(media_test::dpg_recipe(c)));
    const auto output = dir.file(std::string("clip") + std::string(media::extension_of(GetParam().second)));
    ASSERT_TRUE(media::remux(open_or_fail(source), output, GetParam().second, io::existing_file::replace).ok());
    EXPECT_LE(max_interleave_distance(output), 0.5);
}

INSTANTIATE_TEST_SUITE_P(clips, interleave_test,
                         testing::Values(std::pair{"fps5_13s", media::container::matroska},
                                         std::pair{"b_after_150", media::container::matroska}),
                         [](const auto& info) {
                             // The container is part of the name, so one clip can be listed under
                             // both containers without two tests sharing a name, which GoogleTest
                             // rejects.
                             return info.param.first +
                                    (info.param.second == media::container::matroska ? "_mkv" : "_mpg");
                         });

// The clip's video with its sequence header (the stream's first bytes) changed by `change`.
bytes with_sequence_header(const std::function<void(bytes&)>& change)
{
    // Plain auto makes a copy, so the change stays out of the shared clip that other tests read.
    auto video = shared_clip("fps15_mono").video;
    change(video);
    return video;
}

// Offset of the last picture start code: where the last picture's packet begins.
std::size_t last_picture(const bytes& video)
{
    // An empty list is checked first because back() on it would be undefined; a stream without
    // pictures gives 0.
    const auto pictures = velmux_test::oracle_pictures(video);
    return pictures.empty() ? 0 : static_cast<std::size_t>(pictures.back().offset);
}

// One damaged stream and the refusal it must bring. The video is a function, called in the test's
// body, while the mentions are finished strings by then; the last case therefore asks for the
// shared clip already while the list of cases is built.
struct video_fault_case {
    std::string name;
    std::function<bytes()> video;
    std::string code;
    std::vector<std::string> mentions; // in the refusal's message
};

class video_fault_test : public testing::TestWithParam<video_fault_case> {};

TEST_P(video_fault_test, isRefusedNamingWhatIsWrong)
{
    const auto& c = shared_clip("fps15_mono");
    velmux_test::temp_dir dir;
    auto recipe = media_test::dpg_recipe(c);
    recipe.video = GetParam().video();
    // The header has to follow the changed length. With the old size the video's range would no
    // longer match its bytes, and the remux could refuse the file for its range and not for the
    // fault under test.
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto source = dir.file("clip.dpg");
    velmux_test::write_file(source, velmux_test::build_dpg(recipe));
    const auto file = open_or_fail(source);
    // Each fault lies in the video stream, so both containers must refuse it with the same code
    // and the same words.
    for (const auto format : {media::container::matroska, media::container::mpeg_program_stream}) {
        const auto output = dir.file(std::string("out") + std::string(media::extension_of(format)));
        const auto result = media::remux(file, output, format, io::existing_file::replace);
        // An assertion, since the lines below read through the failure and there would be none to
        // read after a success.
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->kind, outcomes::kind::refused);
        EXPECT_EQ(result.fault_code, GetParam().code);
        const auto message = flow::text::message(*result.failure);
        for (const auto& mention : GetParam().mentions) {
            EXPECT_NE(message.find(mention), std::string::npos) << message << "\nlacks " << mention;
        }
        // Refusal must leave no output behind, also in the last case, where the stream is good up
        // to its last picture.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// The counts in the messages leave out the four bytes of the start code: a header cut to 9 bytes
// has 5 left. The file offset of the last case is the stream offset moved on by the 36 byte DPG
// header and the audio, which lies ahead of the video.
INSTANTIATE_TEST_SUITE_P(
    streams, video_fault_test,
    testing::Values(video_fault_case{"zeroWidth",
                                     [] {
                                         return with_sequence_header([](bytes& v) {
                                             // After the start code come 12 bits of width and 12
                                             // of height. The width is byte 4 and the upper half
                                             // of byte 5, so the mask 0x0F clears the rest of the
                                             // width and keeps the height's top bits: 256x192
                                             // becomes 0x192.
                                             v[4] = 0;
                                             v[5] &= 0x0F;
                                         });
                                     },
                                     "video-picture-size-zero",
                                     {"0x192", "width (horizontal_size)"}},
                    video_fault_case{"zeroHeight",
                                     [] {
                                         return with_sequence_header([](bytes& v) {
                                             // The mirror of the case above: the lower half of
                                             // byte 5 and all of byte 6 are the height, and the
                                             // upper half of byte 5 still belongs to the width of
                                             // 256.
                                             v[5] &= 0xF0;
                                             v[6] = 0;
                                         });
                                     },
                                     "video-picture-size-zero",
                                     {"256x0", "height (vertical_size)"}},
                    video_fault_case{"sequenceHeaderCutShort",
                                     [] { return velmux_test::slice(shared_clip("fps15_mono").video, 0, 9); },
                                     "video-sequence-header-short",
                                     {"cut short", "5 bytes"}},
                    video_fault_case{"matrixCutShort",
                                     [] {
                                         // load_intra_quantiser_matrix set: 64 more bytes are due, 20 follow.
                                         auto v = velmux_test::slice(shared_clip("fps15_mono").video, 0, 12);
                                         v[11] |= 0x02;
                                         // 32 bytes less the start code are the 28 in the message;
                                         // the 72 needed are 8 of fixed fields and 64 of matrix.
                                         // The filler is not zero, so no start code can form in
                                         // it.
                                         v.resize(32, 0x10);
                                         return v;
                                     },
                                     "video-sequence-header-short",
                                     {"28 bytes", "it needs 72"}},
                    video_fault_case{"zeroTailPastAnyPicture",
                                     [] {
                                         // The last picture runs on into 5 MiB of zeros: no start code ends it.
                                         auto v = shared_clip("fps15_mono").video;
                                         // The end code has to go first, or it would close the
                                         // last picture ahead of the zeros and the picture would
                                         // keep its normal size.
                                         v.resize(v.size() - 4); // the sequence end code
                                         v.resize(v.size() + (std::size_t{5} << 20), 0);
                                         return v;
                                     },
                                     "video-picture-too-large",
                                     {"stream offset " + std::to_string(last_picture(shared_clip("fps15_mono").video)),
                                      "file offset " + std::to_string(36 + shared_clip("fps15_mono").audio.size() +
                                                                      last_picture(shared_clip("fps15_mono").video))}}),
    [](const auto& info) { return info.param.name; });

// What ffprobe says of the video stream of a file: one "key=value" per line.
std::string probe_video(const std::string& path, const std::string& entries)
{
    return media_test::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=" + entries,
                            "-of", "default=noprint_wrappers=1", path})
        .output;
}

// The header is 12 bytes and the zeros are 102400. Codec data taken up to the next start code
// would be 102412 bytes long, so the size ffprobe reports tells the two readings apart.
TEST(remux, codecPrivateIsTheSequenceHeaderAlone)
{
    // A sequence header and 100 KiB of zeros after it before the next start code (then the clip's
    // pictures: a stream without any is refused).
    const auto& clip_video = shared_clip("fps15_mono").video;
    auto video = velmux_test::slice(clip_video, 0, 12);
    video.resize(video.size() + 100 * 1024, 0);
    // Goes on from byte 12, just past the header already copied, so that the header is not in the
    // stream twice at this point.
    video.insert(video.end(), clip_video.begin() + 12, clip_video.end());
    auto recipe = media_test::dpg_recipe(shared_clip("fps15_mono"));
    recipe.video = video;
    recipe.fields.video_size = static_cast<std::int32_t>(video.size());
    velmux_test::temp_dir dir;
    const auto source = dir.file("clip.dpg");
    velmux_test::write_file(source, velmux_test::build_dpg(recipe));
    const auto output = dir.file("clip.mkv");
    const auto result =
        media::remux(open_or_fail(source), output, media::container::matroska, io::existing_file::replace);
    // The text after << is evaluated only when the assertion fails, so the failure is read only
    // when there is one.
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    EXPECT_EQ(probe_video(output, "extradata_size"), "extradata_size=12\n");
}

// Streams at the low rates that only the unofficial codes 9 to 13 name.
struct low_rate_case {
    int fps;
    // The frame_rate_code expected in the encoded sequence header.
    int code;
};

class low_rate_test : public testing::TestWithParam<low_rate_case> {};

// Encodes a clip of its own at the low rate, since the code must come from a real encoder, then
// checks the rate in three places: the result's flag, the text shown to the user and ffprobe's
// reading of the file.
TEST_P(low_rate_test, mpegFileIsWrittenAtTheRateWithANote)
{
    const auto [fps, code] = GetParam();
    velmux_test::temp_dir dir;
    media_test::clip_recipe recipe{"low", fps, 1, 8, 1};
    const auto c = media_test::encode_clip(dir.path().string(), recipe);
    // Byte 7 of the stream holds the aspect ratio in its upper half and the frame rate code in its
    // lower half. Another code here would mean the rest of the test was checking a different case.
    ASSERT_EQ(c.video[7] & 0x0F, code) << "ffmpeg wrote another frame rate code";
    const auto source = dir.file("low.dpg");
    velmux_test::write_file(source, velmux_test::build_dpg(media_test::dpg_recipe(c)));
    const auto output = dir.file("low.mpg");
    const auto file = open_or_fail(source);
    const auto result = media::remux(file, output, media::container::mpeg_program_stream, io::existing_file::replace);
    ASSERT_TRUE(result.ok()) << outcomes::line(*result.failure);
    EXPECT_TRUE(result.unofficial_rate);
    EXPECT_NE(flow::text::remux_written(output, result).find("frame rate code " + std::to_string(code)),
              std::string::npos);
    EXPECT_EQ(probe_video(output, "r_frame_rate"), "r_frame_rate=" + std::to_string(fps) + "/1\n");
}

// Code 9 is not among the cases: it names 15 FPS as well, but the encoder is expected to write 13
// for that rate.
INSTANTIATE_TEST_SUITE_P(rates, low_rate_test,
                         testing::Values(low_rate_case{5, 10}, low_rate_case{10, 11}, low_rate_case{12, 12},
                                         low_rate_case{15, 13}),
                         [](const auto& info) { return "fps" + std::to_string(info.param.fps); });

TEST(remux, mpegRateOfTheStandardCodesHasNoNote)
{
    const auto& c = shared_clip("fps25_stereo");
    velmux_test::temp_dir dir;
    const auto source = dir.file("clip.dpg");
    velmux_test::write_file(source, velmux_test::build_dpg(media_test::dpg_recipe(c)));
    const auto output = dir.file("clip.mpg");
    const auto result =
        media::remux(open_or_fail(source), output, media::container::mpeg_program_stream, io::existing_file::replace);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result.unofficial_rate);
    // Compared whole, not searched as in the test above, so that a note added anywhere in the text
    // would fail.
    EXPECT_EQ(flow::text::remux_written(output, result), "The streams were remuxed into\r\n" + output);
}

} // namespace
