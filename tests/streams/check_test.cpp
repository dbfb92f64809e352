/*
 * Builds small DPG files from shared clips, spoils many of them in a chosen way, and tests which
 * findings the check reports, at what severity and with which numbers. A case starts as a recipe
 * (audio, video and header fields), becomes bytes through a builder, and goes through check_bytes
 * to a list of findings that is searched by code. When a case changes the length of a stream, it
 * also corrects the header fields that describe it, unless that mismatch is the fault under test.
 * The separate tests at the end cover agreement with scan and rebuild, a file altered after
 * opening, and the JSON output.
 */
#include "dpg_fixture.h"
#include "findings.h"
#include "media_fixtures.h"
#include "shared_clips.h"
#include "stream_scan.h"

#include "dpg/dpg_file.h"
#include "outcomes/words.h"
#include "streams/check.h"
#include "streams/check_json.h"
#include "streams/collection_scan.h"
#include "streams/make_dpg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using media_test::find;
using media_test::listing;
using media_test::value;

using media_test::shared_clip;
using streams::severity;
using velmux_test::bytes;

// Names no player, unlike the player tests, so the cases here see what the check reports without
// that argument.
std::vector<streams::finding> check_bytes(const bytes& content)
{
    return media_test::check_of_bytes(content).findings;
}

// A version-2 file with the clip's own GOP list, as an encoder writes it.
bytes clean_dpg2(const media_test::clip& c)
{
    return media_test::build_dpg2(c, media_test::gop_entries(c.video));
}

// A file that must pass without errors, and the exact warnings it may still give.
struct clean_case {
    std::string name;
    // A function rather than ready bytes, so the file is built inside the test that uses it and
    // not while the parameter list is made.
    std::function<bytes()> build;
    // Codes in the order the check reports them; empty means that a single warning fails the case.
    std::vector<std::string> console_warnings;
};

class clean_check_test : public testing::TestWithParam<clean_case> {};

// Compares the whole list of warning codes, not just their presence, so an extra, missing,
// repeated or reordered warning fails. For fps25_stereo the list must be exactly
// console-frame-rate; the other three cases must give none.
TEST_P(clean_check_test, wellMadeFileWarnsOnlyOfTheConsolesLimits)
{
    const auto findings = check_bytes(GetParam().build());
    std::vector<std::string> warnings;
    for (const auto& f : findings) {
        // EXPECT rather than ASSERT lets the loop go on, so the warnings are still collected and
        // compared after an error turns up.
        EXPECT_NE(f.level, severity::error) << listing(findings);
        if (f.level == severity::warning) {
            warnings.push_back(f.code);
        }
    }
    EXPECT_EQ(warnings, GetParam().console_warnings) << listing(findings);
    // The comparisons are reported also when they come out right.
    for (const auto* code : {"video-stream", "video-frame-rate-vs-header", "video-frames-vs-header", "audio-stream",
                             "audio-sample-rate-vs-header", "audio-video-drift"}) {
        EXPECT_NE(find(findings, code), nullptr) << code << "\n" << listing(findings);
    }
}

// The last argument turns each case's name into part of the test's name, which GoogleTest limits
// to letters, digits and underscores and requires to be unique; hence fps12_5 and not fps12.5.
INSTANTIATE_TEST_SUITE_P(
    clips, clean_check_test,
    testing::Values(
        clean_case{
            "fps15_mono", [] { return velmux_test::build_dpg(media_test::dpg_recipe(shared_clip("fps15_mono"))); }, {}},
        clean_case{"fps12_5_stereo",
                   [] { return velmux_test::build_dpg(media_test::dpg_recipe(shared_clip("fps12_5_stereo"))); },
                   {}},
        clean_case{"fps25_stereo",
                   [] { return velmux_test::build_dpg(media_test::dpg_recipe(shared_clip("fps25_stereo"))); },
                   {"console-frame-rate"}},
        clean_case{"fps15_mono_version2", [] { return clean_dpg2(shared_clip("fps15_mono")); }, {}}),
    [](const auto& info) { return info.param.name; });

// A spoiled file and the one finding it must lead to. Other findings may come with it, since the
// test looks up this code alone.
struct broken_case {
    std::string name;
    std::function<bytes()> build;
    std::string code;
    severity level;
    // May hold fewer numbers than the finding carries, or none; names left out here are not
    // compared.
    std::vector<std::pair<std::string, double>> numbers; // compared exactly, except drift_ms (within a frame)
};

class broken_check_test : public testing::TestWithParam<broken_case> {};

// Looks up the expected code among all findings, then compares its severity and the listed
// numbers. A fault that also triggers further findings still passes, so a case does not prove that
// its fault is reported alone.
TEST_P(broken_check_test, findsWhatIsWrong)
{
    const auto& param = GetParam();
    const auto findings = check_bytes(param.build());
    const auto* f = find(findings, param.code);
    // Has to stop the test here, because the lines below dereference f.
    ASSERT_NE(f, nullptr) << listing(findings);
    EXPECT_EQ(f->level, param.level) << listing(findings);
    EXPECT_FALSE(f->message.empty());
    for (const auto& [name, expected] : param.numbers) {
        if (name == "drift_ms") {
            // One picture at 15 frames per second lasts 66.7 ms, so 70 allows the sound to end up
            // to a picture away from the round figure: an expected 2000 accepts 1930 to 2070.
            EXPECT_NEAR(value(*f, name), expected, 70.0);
        } else {
            EXPECT_DOUBLE_EQ(value(*f, name), expected) << name;
        }
    }
}

// Returns the recipe by value, so a caller can edit its fields and streams without touching the
// shared clip that other tests read.
velmux_test::dpg_file_contents recipe_of(const std::string& clip)
{
    return media_test::dpg_recipe(shared_clip(clip));
}

// Nothing in the recipe is altered: the fault lies in the clip itself, whose sound runs about 4 s
// over 2 s of video. The drift counts as positive when the audio is the longer one.
bytes with_audio_longer_by_two_seconds()
{
    return velmux_test::build_dpg(recipe_of("long_audio"));
}

// Builds a version-2 file whose GOP list was edited by `change` while the video stays as it was,
// so the list and the stream disagree. Swapping the first two entries, for example, puts frame 12
// ahead of frame 0, and the check then names entry 1 (counted from 0) with frame 0 and
// previous_frame 12.
bytes with_gop_entries(const std::function<void(std::vector<media_test::gop_entry>&)>& change)
{
    const auto& c = shared_clip("fps15_mono");
    auto entries = media_test::gop_entries(c.video);
    change(entries);
    return media_test::build_dpg2(c, entries);
}

// A function and not a stored recipe: each call gives a fresh copy, so the edits of one case
// cannot reach the next.
const auto fps15 = [] { return recipe_of("fps15_mono"); };

// The build functions run inside the tests, but the expected numbers are computed while this list
// is made. Cases that call shared_clip among their numbers therefore need the clip at that point,
// before the tests run.
INSTANTIATE_TEST_SUITE_P(
    files, broken_check_test,
    testing::Values(broken_case{"truncatedVideo",
                                [] {
                                    auto content = velmux_test::build_dpg(fps15());
                                    // The video is the last part of this file, so the cut falls
                                    // into it while the header still declares the full size. The
                                    // finding must give that declared size, not the bytes that are
                                    // left.
                                    content.resize(content.size() - 2000);
                                    return content;
                                },
                                "video-range-outside-file",
                                severity::error,
                                {{"size", static_cast<double>(shared_clip("fps15_mono").video.size())}}},
                    broken_case{"wrongFramesTotal",
                                [] {
                                    auto recipe = fps15();
                                    // The clip has 30 pictures, so 40 contradicts the stream
                                    // without changing a byte of it.
                                    recipe.fields.frames_total = 40;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-frames-vs-header",
                                severity::warning,
                                {{"pictures", 30}, {"frames_total", 40}}},
                    broken_case{"headerSampleRateUnlikeTheStreams",
                                [] {
                                    auto recipe = fps15();
                                    // Changes the header alone; the audio frames go on stating
                                    // 32000 Hz, and the finding must carry both rates.
                                    recipe.fields.audio_sample_rate = 44100;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-sample-rate-vs-header",
                                severity::warning,
                                {{"stream_sample_rate", 32000}, {"header_sample_rate", 44100}}},
                    broken_case{"header15FpsOver25FpsStream",
                                [] {
                                    auto recipe = recipe_of("fps25_stereo");
                                    // The field holds frames per second times 256, so 15 is stored
                                    // as 3840. The stream keeps its own rate, where
                                    // frame_rate_code 3 is MPEG-1's code for 25 frames per second.
                                    recipe.fields.fps = 15 * 256;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-frame-rate-vs-header",
                                severity::warning,
                                {{"header_fps", 15}, {"coded_fps", 25}, {"frame_rate_code", 3}}},
                    broken_case{"audioLongerByTwoSeconds",
                                with_audio_longer_by_two_seconds,
                                "audio-video-drift",
                                severity::warning,
                                {{"video_seconds", 2}, {"drift_ms", 2000}}},
                    broken_case{"bPicturesTheConsoleDoesNotPlay",
                                [] { return velmux_test::build_dpg(recipe_of("fps25_mono_b")); },
                                "console-b-pictures",
                                severity::warning,
                                {}},
                    broken_case{"audioAtARateTheConsoleDoesNotPlay",
                                [] { return velmux_test::build_dpg(recipe_of("fps15_48k")); },
                                "console-sample-rate",
                                severity::warning,
                                {{"sample_rate", 48000}, {"console_sample_rate", 32000}}},
                    broken_case{"gopListEmpty",
                                [] {
                                    auto content = clean_dpg2(shared_clip("fps15_mono"));
                                    // In a version-2 header the GOP list's offset is the
                                    // little-endian number at byte 36 and its size the one at byte
                                    // 40. Setting the size to 0 leaves the list's bytes in the
                                    // file but declares none of them.
                                    velmux_test::put_le32(content, 40, 0);
                                    return content;
                                },
                                "gop-list-empty",
                                severity::warning,
                                {{"gop_list_size", 0}}},
                    broken_case{"gopListOutsideTheFile",
                                [] {
                                    auto content = clean_dpg2(shared_clip("fps15_mono"));
                                    // The list would start 4 bytes before the end of the file, and
                                    // with its size unchanged it runs past that end.
                                    velmux_test::put_le32(content, 36, static_cast<std::uint32_t>(content.size() - 4));
                                    return content;
                                },
                                "gop-list-range-outside-file",
                                severity::error,
                                {}},
                    broken_case{"gopEntryOutsideTheVideo",
                                [] {
                                    return with_gop_entries([](auto& entries) {
                                        // Offsets count from the start of the video, so its size
                                        // is the first value outside: a video of 1000 bytes has
                                        // offsets 0 to 999. Changing the last entry alone makes
                                        // entries_affected 1.
                                        entries.back().offset =
                                            static_cast<std::uint32_t>(shared_clip("fps15_mono").video.size());
                                    });
                                },
                                "gop-list-offset-outside-video",
                                severity::error,
                                {{"entries_affected", 1}}},
                    broken_case{
                        "gopFramesNotIncreasing",
                        [] { return with_gop_entries([](auto& entries) { std::swap(entries[0], entries[1]); }); },
                        "gop-list-not-sorted",
                        severity::warning,
                        {{"entry", 1}, {"frame", 0}, {"previous_frame", 12}, {"offset", 0}}},
                    broken_case{"audioOverlapsVideo",
                                [] {
                                    auto recipe = fps15();
                                    // The video offset stays put, so the declared audio range now
                                    // ends 100 bytes inside the video.
                                    recipe.fields.audio_size += 100;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-video-overlap",
                                severity::error,
                                {{"audio_offset", 36},
                                 {"video_offset", 36 + static_cast<double>(shared_clip("fps15_mono").audio.size())}}},
                    broken_case{"videoWithoutSequenceHeader",
                                [] {
                                    auto recipe = fps15();
                                    // The same length keeps the declared video range right, so the
                                    // contents are what is at fault and not the range.
                                    recipe.video = velmux_test::pattern(recipe.video.size(), 0x40);
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-no-sequence-header",
                                severity::error,
                                {}},
                    broken_case{"audioWithoutFrames",
                                [] {
                                    auto recipe = fps15();
                                    // audio_channels keeps the recipe's value here. The same bytes
                                    // under a value of 2 give a different code, audio-not-mpeg, as
                                    // a later case shows.
                                    recipe.audio = velmux_test::pattern(recipe.audio.size(), 0x11);
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-no-mpeg-frames",
                                severity::error,
                                {}},
                    broken_case{"mpegAudioUnderWaveChannels",
                                [] {
                                    auto recipe = fps15();
                                    // The frames remain MPEG audio with one channel, so this is a
                                    // warning about the header and not the error for audio that is
                                    // no MPEG.
                                    recipe.fields.audio_channels = 2;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-channels-vs-header",
                                severity::warning,
                                {{"stream_channels", 1}, {"header_channels", 2}}},
                    broken_case{"bytesBetweenAudioFrames",
                                [] {
                                    auto recipe = fps15();
                                    // 64 kbit/s at 32 kHz: frames of 288 bytes.
                                    recipe.audio.insert(recipe.audio.begin() + 288, {0, 0, 0});
                                    // The video follows the audio, so three more audio bytes also
                                    // move its start. With audio_size alone raised, the two ranges
                                    // would overlap by 3 bytes and bring an error of their own.
                                    recipe.fields.audio_size += 3;
                                    recipe.fields.video_offset += 3;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-bytes-outside-frames",
                                severity::warning,
                                {{"bytes", 3}}},
                    broken_case{"bytesBeforeTheSequenceHeader",
                                [] {
                                    auto recipe = fps15();
                                    // A start code begins with the bytes 00 00 01, which a run of
                                    // 0x55 cannot form, so the first sequence header is found at
                                    // offset 10.
                                    recipe.video.insert(recipe.video.begin(), 10, 0x55);
                                    recipe.fields.video_size += 10;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-data-before-sequence-header",
                                severity::warning,
                                {{"sequence_header_offset", 10}}},
                    broken_case{"sequenceHeaderCutShort",
                                [] {
                                    auto recipe = fps15();
                                    // Nine bytes are the 4 of the start code and 5 of the 8 that
                                    // the check needs after it, hence bytes 5 and bytes_needed 8.
                                    recipe.video.resize(9);
                                    recipe.fields.video_size = 9;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-sequence-header-short",
                                severity::error,
                                {{"sequence_header_offset", 0}, {"bytes", 5}, {"bytes_needed", 8}}},
                    broken_case{"zeroWidth",
                                [] {
                                    auto recipe = fps15();
                                    recipe.video[4] = 0;
                                    // The width takes 12 bits: byte 4 and the upper half of byte
                                    // 5. The lower half belongs to the height, so the mask keeps
                                    // it and the height still reads as 192.
                                    recipe.video[5] &= 0x0F;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-picture-size-zero",
                                severity::error,
                                {{"width", 0}, {"height", 192}}},
                    broken_case{"pictureRunsIntoZeros",
                                [] {
                                    auto recipe = fps15();
                                    recipe.video.resize(recipe.video.size() - 4 + (std::size_t{5} << 20), 0);
                                    // The header must declare the grown size, or the added zeros
                                    // would lie outside the video range and not be read as part of
                                    // it. The limit they have to exceed is 4 << 20, or 4194304
                                    // bytes.
                                    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-picture-too-large",
                                severity::error,
                                {{"max_picture_bytes", 4 << 20}}},
                    broken_case{"waveChannelsOverNoMpegAudio",
                                [] {
                                    auto recipe = fps15();
                                    recipe.audio = velmux_test::pattern(recipe.audio.size(), 0x11);
                                    // This field decides the code: under 2 channels, audio without
                                    // MPEG frames is reported as audio-not-mpeg with
                                    // header_channels, and not as audio-no-mpeg-frames.
                                    recipe.fields.audio_channels = 2;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-not-mpeg",
                                severity::error,
                                {{"header_channels", 2}}},
                    broken_case{"audioRangeInHeader",
                                [] {
                                    auto recipe = fps15();
                                    recipe.audio.clear();
                                    // Declares bytes 30 to 39, which begin 6 bytes before the
                                    // 36-byte header ends.
                                    recipe.fields.audio_offset = 30;
                                    recipe.fields.audio_size = 10;
                                    return velmux_test::build_dpg(recipe);
                                },
                                "audio-range-in-header",
                                severity::error,
                                {{"offset", 30}, {"header_size", 36}}},
                    broken_case{"gopListInHeader",
                                [] {
                                    auto content = clean_dpg2(shared_clip("fps15_mono"));
                                    // Offset 40 and size 8 declare bytes 40 to 47, all within the
                                    // 48 bytes of a version-2 header, which is 12 longer than the
                                    // 36 of the other files here.
                                    velmux_test::put_le32(content, 36, 40);
                                    velmux_test::put_le32(content, 40, 8);
                                    return content;
                                },
                                "gop-list-range-in-header",
                                severity::error,
                                {{"offset", 40}, {"header_size", 48}}},
                    broken_case{"riffBlockBeforeTheVideo",
                                [] {
                                    auto recipe = fps15();
                                    // Copied first, because the next line replaces recipe.video
                                    // with the block that has to come before it. The block is 160
                                    // bytes long, which is where the sequence header is then
                                    // found.
                                    const auto video = recipe.video;
                                    recipe.video = velmux_test::avi_header_block(1, 15);
                                    recipe.video.insert(recipe.video.end(), video.begin(), video.end());
                                    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
                                    return velmux_test::build_dpg(recipe);
                                },
                                "video-riff-block",
                                severity::info,
                                {{"sequence_header_offset", 160}}}),
    [](const auto& info) { return info.param.name; });

// The console plays MPEG-1 video only: MPEG-2 is an error of the check and of the quick scan, in the
// words with which rebuild refuses it.
TEST(check, mpeg2VideoIsAnErrorThatTheScanAndRebuildAgreeOn)
{
    // Real files are needed here, since the scan and rebuild take a path and not bytes.
    velmux_test::temp_dir dir;
    const auto video = dir.file("m2.m2v");
    media_test::encode_video(video, "24", 1, {"-c:v", "mpeg2video", "-f", "mpeg2video"});
    auto recipe = fps15();
    recipe.video = velmux_test::read_file(video);
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    // The header is made to fit the new stream, 24 pictures at 24 frames per second (stored as
    // 6144), so that rate and picture count give no findings of their own to compete with the
    // MPEG-2 error.
    recipe.fields.fps = 24 * 256;
    recipe.fields.frames_total = 24;
    const auto path = dir.file("m2.dpg");
    velmux_test::write_file(path, velmux_test::build_dpg(recipe));

    // Opening succeeds although the video cannot be played: the kind of video is judged by the
    // check, not by open_dpg.
    const auto opened = dpg::open_dpg(path);
    ASSERT_TRUE(opened.file);
    const auto findings = streams::check_file(*opened.file).findings;
    const auto* mpeg2 = find(findings, "video-not-mpeg1");
    ASSERT_NE(mpeg2, nullptr) << listing(findings);
    EXPECT_EQ(mpeg2->level, severity::error);
    // Kept in one place because the rebuild's message below is made from it; a change of wording
    // in one of the two must show up as a failure.
    const std::string sentence = "The video stream is MPEG-2 video (a sequence extension follows its sequence "
                                 "header); the console plays MPEG-1 video only.";
    EXPECT_EQ(mpeg2->message, sentence);
    const auto* stream = find(findings, "video-stream");
    ASSERT_NE(stream, nullptr) << listing(findings);
    EXPECT_TRUE(stream->message.starts_with("MPEG-2 video of 256x192 pixels")) << stream->message;

    // Reads the file again by its path. Its worst finding must be the same code that the full
    // check gave.
    const auto row = streams::scan_file(path);
    EXPECT_EQ(row.health(), streams::health::error);
    ASSERT_NE(row.worst_finding(), nullptr);
    EXPECT_EQ(row.worst_finding()->code, "video-not-mpeg1");

    // Rebuild must refuse the file as a fault of the input. Its line is the path, "cannot be
    // rebuilt", the check's sentence without its full stop, and the note that nothing was written.
    streams::rebuild_request request;
    request.input = path;
    request.output = dir.file("out.dpg");
    const auto outcome = streams::rebuild_dpg(request);
    EXPECT_TRUE(outcome.failure && outcomes::is_input_fault(outcome.failure->kind));
    EXPECT_EQ(outcomes::line(*outcome.failure),
              path + ": cannot be rebuilt: " + sentence.substr(0, sentence.size() - 1) + "; nothing was written");
}

// The table's case for this block looks for one code and would miss others. This test demands that
// no finding at all is above info, and that the 30 pictures behind the block are still counted.
TEST(check, riffBlockAloneIsNoFault)
{
    auto recipe = fps15();
    const auto video = recipe.video;
    recipe.video = velmux_test::avi_header_block(1, 15);
    recipe.video.insert(recipe.video.end(), video.begin(), video.end());
    recipe.fields.video_size = static_cast<std::int32_t>(recipe.video.size());
    const auto findings = check_bytes(velmux_test::build_dpg(recipe));
    for (const auto& f : findings) {
        EXPECT_EQ(f.level, severity::info) << listing(findings);
    }
    const auto frames = find(findings, "video-frames-vs-header");
    ASSERT_NE(frames, nullptr) << listing(findings);
    EXPECT_EQ(value(*frames, "pictures"), 30);
}

// The check must notice that the file on disk is no longer the one that was opened. It then
// reports that alone: the usual findings, such as video-stream, which even a clean file gets, must
// be absent.
TEST(check, fileChangedSinceOpenedIsOneError)
{
    velmux_test::temp_dir dir;
    const auto path = dir.file("clip.dpg");
    auto content = velmux_test::build_dpg(fps15());
    velmux_test::write_file(path, content);
    const auto opened = dpg::open_dpg(path);
    ASSERT_TRUE(opened.file);
    // One more byte gives the rewritten file another length than the opened one had.
    content.push_back(0);
    velmux_test::write_file(path, content);
    const auto findings = streams::check_file(*opened.file).findings;
    // Must hold before findings[0] is read, which would be out of range in an empty list.
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].code, "file-changed-on-disk");
    EXPECT_EQ(findings[0].level, severity::error);
    EXPECT_TRUE(streams::has_errors(findings));
}

TEST(check, jsonOfAPathThatIsNoUtf8ReplacesTheBadBytes)
{
    const auto clean = check_bytes(velmux_test::build_dpg(fps15()));
    // In UTF-8 the byte E9 opens a sequence of three, but a full stop follows, so it stands for
    // nothing. It must come out as the replacement character U+FFFD, the bytes EF BF BD. Were it
    // passed through unchanged, parse would throw on it.
    const auto json = nlohmann::json::parse(streams::check_to_json({{"caf\xE9.dpg", clean}}));
    EXPECT_EQ(json[0]["path"], "caf\xEF\xBF\xBD.dpg");
}

TEST(check, jsonHasOneObjectPerFileWithNumbersUnderTheirNames)
{
    const auto clean = check_bytes(velmux_test::build_dpg(fps15()));
    auto recipe = fps15();
    // One more than the clip's 30 pictures, so the second file has a warning whose two numbers
    // differ and cannot be mixed up unnoticed.
    recipe.fields.frames_total = 31;
    const auto wrong = check_bytes(velmux_test::build_dpg(recipe));
    const auto json = nlohmann::json::parse(streams::check_to_json({{"a.dpg", clean}, {"dir/b.dpg", wrong}}));

    ASSERT_TRUE(json.is_array());
    // Has to hold before json[0] and json[1] are read. The objects keep the order in which the
    // files were passed.
    ASSERT_EQ(json.size(), 2U);
    EXPECT_EQ(json[0]["path"], "a.dpg");
    EXPECT_EQ(json[1]["path"], "dir/b.dpg");
    ASSERT_EQ(json[1]["findings"].size(), wrong.size());
    for (const auto& f : json[1]["findings"]) {
        // Severities are written as words and not as the enum's numbers, so a new level would have
        // to be added here too.
        ASSERT_TRUE(f["severity"] == "error" || f["severity"] == "warning" || f["severity"] == "info") << f;
        EXPECT_TRUE(f["code"].is_string());
        EXPECT_TRUE(f["message"].is_string());
    }
    const auto frames = std::find_if(json[1]["findings"].begin(), json[1]["findings"].end(),
                                     [](const auto& f) { return f["code"] == "video-frames-vs-header"; });
    ASSERT_NE(frames, json[1]["findings"].end());
    EXPECT_EQ((*frames)["severity"], "warning");
    EXPECT_EQ((*frames)["pictures"], 30);
    EXPECT_EQ((*frames)["frames_total"], 31);
    // The comparison with 30 above would also accept 30.0, since nlohmann compares numbers by
    // value; this line makes sure that a count is written without a fraction.
    EXPECT_TRUE((*frames)["pictures"].is_number_integer());
    // Searched in the clean file's findings, because the drift is reported there too although
    // nothing is wrong.
    const auto drift = std::find_if(json[0]["findings"].begin(), json[0]["findings"].end(),
                                    [](const auto& f) { return f["code"] == "audio-video-drift"; });
    ASSERT_NE(drift, json[0]["findings"].end());
    // The exact drift depends on how the clip's sound was encoded, so the type alone is tested.
    EXPECT_TRUE((*drift)["drift_ms"].is_number());
}

} // namespace
