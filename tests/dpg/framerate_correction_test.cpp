/*
 * Checks the offer to bring a video stream's frame rate into line with the DPG header's when the
 * video is extracted. Each test opens a DPG file built from a header rate and the stream's Scale
 * and Rate, queues the dialog answers, then runs the extraction or calls the patch step directly.
 * The question comes first, the save dialog and the copy follow, and only after a successful copy
 * may a Yes rewrite Scale and Rate in the output. The tests therefore compare both the order of
 * dialogs in the trace and the bytes left on disk.
 */
#include "extraction_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using namespace extraction_support;
using flow::answer;
using velmux_test::bytes;

// ---------------------------------------------------------------------------------------------------
// Frame-rate correction

struct rate_case {
    const char* name;
    // Fixed point with 256 steps per frame: 15 * 256 is 15 FPS, and the low byte holds the
    // fraction.
    std::int16_t fps;
    // The stream's own frame rate is rate / scale, so scale 4 with rate 125 means 31.25 FPS.
    std::int32_t scale;
    std::int32_t rate;
    bool riff;
    // Decimal separator expected in the title's numbers, so that 31.25 can also read 31,25.
    char separator;
    std::string title; // empty: no question
    // Whole DPG rate expected in the output's Rate field; unused in the cases without a question,
    // whose test returns before the patch check.
    std::int32_t patched_rate;
};

struct framerate : extraction, testing::WithParamInterface<rate_case> {};

TEST_P(framerate, questionAndPatchFollowTheRates)
{
    // The title is read before the extraction runs, and the later comparison covers the entire
    // trace, so working out the title may not itself show a dialog.
    const auto& c = GetParam();
    auto recipe = riff_file(c.fps, c.scale, c.rate);
    if (!c.riff) {
        // One changed byte at the start is enough for the stream to be no longer taken for an AVI,
        // which also turns the proposed extension into .bin.
        recipe.video[0] = 'r';
    }
    open(recipe);
    if (!c.riff) {
        // Values left from an earlier file must not bring the question back.
        dpg.AviStreamHeader.Scale = c.scale;
        dpg.AviStreamHeader.Rate = c.rate;
    }
    dialogs.separator = c.separator;
    const auto out = choose("out.avi");
    const auto proposed = c.riff ? "movie_VideoStream.avi" : "movie_VideoStream.bin";
    EXPECT_EQ(dpg.framerate_question_title(), c.title);
    if (c.title.empty()) {
        dpg.extract_video();
        EXPECT_EQ(dialogs.trace, written(proposed));
        EXPECT_EQ(velmux_test::read_file(out), video());
        return;
    }
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    auto expected = written(proposed);
    // The title starts with a space, so the joined entry reads "ask: Correct ...".
    expected.insert(expected.begin(), "ask:" + c.title);
    EXPECT_EQ(dialogs.trace, expected);
    // Yes: Scale 1 and Rate the DPG rate, every other byte as extracted.
    auto patched = video();
    velmux_test::put_le32(patched, 128, 1);
    velmux_test::put_le32(patched, 132, static_cast<std::uint32_t>(c.patched_rate));
    const auto got = velmux_test::read_file(out);
    EXPECT_EQ(got, patched);
    EXPECT_EQ(le32(got, 128), 1);
    EXPECT_EQ(le32(got, 132), c.patched_rate);
}

// 29 + 248/256 = 29.96875 FPS, the nearby value for 29.97 whose fraction must be dropped to give
// 29.
constexpr std::int16_t fps_2997 = 29 * 256 + 248;

// The first five cases must stay silent: rates equal after truncation, a zero scale that allows no
// division, a negative DPG rate, and no RIFF header. The others differ in either direction, such
// as 125/4 = 31.25 above 30 and 25/2 = 12.5 below 15. With 300 (0x012C) the old Rate fills two
// bytes, so writing only the low byte for 29 would leave 0x011D, which is 285.
INSTANTIATE_TEST_SUITE_P(cases, framerate,
                         testing::Values(rate_case{"equalRates", 15 * 256, 1, 15, true, '.', "", 0},
                                         rate_case{"dpgRateTruncatedTo29", fps_2997, 1, 29, true, '.', "", 0},
                                         rate_case{"scaleZero", 30 * 256, 0, 125, true, '.', "", 0},
                                         rate_case{"negativeDpgRate", -30 * 256, 1, 30, true, '.', "", 0},
                                         rate_case{"noRiffHeader", 30 * 256, 4, 125, false, '.', "", 0},
                                         rate_case{"quarterRate", 30 * 256, 4, 125, true, '.',
                                                   " Correct Framerate Difference of 31.25 to 30 FPS ?", 0x1E},
                                         rate_case{"commaSeparator", 30 * 256, 4, 125, true, ',',
                                                   " Correct Framerate Difference of 31,25 to 30 FPS ?", 0x1E},
                                         rate_case{"dpgRate2997Names29", fps_2997, 1, 30, true, '.',
                                                   " Correct Framerate Difference of 30 to 29 FPS ?", 29},
                                         rate_case{"rateAboveOneByte", 29 * 256, 1, 300, true, '.',
                                                   " Correct Framerate Difference of 300 to 29 FPS ?", 29},
                                         rate_case{"ntscScale1001", 30 * 256, 1001, 30000, true, '.',
                                                   " Correct Framerate Difference of 29.97002997003 to 30 FPS ?", 30},
                                         rate_case{"slowerStream", 15 * 256, 2, 25, true, '.',
                                                   " Correct Framerate Difference of 12.5 to 15 FPS ?", 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(extraction, framerateQuestionComesBeforeTheSaveDialog)
{
    open(riff_file(30 * 256, 4, 125));
    dialogs.message_answers.push_back(answer::no);
    const auto out = choose("out.avi");
    dpg.extract_video();
    const auto& question = dialogs.messages.at(0);
    EXPECT_EQ(question.prompt, "The Framerate used by the Video Stream differs from the\r\n"
                               "Framerate that was specified in DPG Header. Do want to \r\n"
                               "correct the Framerate ?");
    EXPECT_EQ(question.title, " Correct Framerate Difference of 31.25 to 30 FPS ?");
    EXPECT_EQ(question.shown, flow::buttons::yes_no);
    EXPECT_EQ(question.kind, flow::icon::none);
    // The main window is disabled only after this question, which is why the save dialog is entry
    // 2 of the trace and not entry 1.
    EXPECT_TRUE(question.main_window_enabled);
    EXPECT_EQ(dialogs.trace.at(0), "ask: Correct Framerate Difference of 31.25 to 30 FPS ?");
    EXPECT_EQ(dialogs.trace.at(2), "save:movie_VideoStream.avi");
    // No: the plain stream, byte 132 included.
    EXPECT_EQ(velmux_test::read_file(out), video());
}

TEST_F(extraction, framerateYesThenCancelWritesNothing)
{
    open(riff_file(30 * 256, 4, 125));
    dialogs.message_answers.push_back(answer::yes);
    dialogs.file_answers.push_back("");
    dpg.extract_video();
    EXPECT_EQ(dialogs.trace.back(), "enable");
    // Yes alone must not create a file; the folder still holds just the source.
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, framerateYesThenDeclinedOverwriteKeepsEveryByte)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("old.avi");
    // At 200 bytes the old file reaches past both fields (128 to 135), so a patch made despite the
    // declined overwrite would have room to land in it.
    const auto old = velmux_test::pattern(200, 0x44);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::yes);
    // Answers are used in order: Yes to the frame rate, then No to the overwrite.
    dialogs.message_answers.push_back(answer::no);
    dpg.extract_video();
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(dialogs.trace.back(), "enable");
}

TEST_F(extraction, framerateYesThenFailedExtractionPatchesNothing)
{
    open(riff_file(30 * 256, 4, 125));
    // The folder "missing" is never created, so the output cannot be either.
    const auto out = dir.file("missing/out.avi");
    dialogs.file_answers.push_back(out);
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);
    // The question and one error; a third message would mean the patch was still tried after the
    // failed copy.
    EXPECT_EQ(dialogs.messages.size(), 2U);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, framerateOfAStreamTooShortForTheRateIsNotPatched)
{
    // The block is probed from the file, which goes on behind the 100-byte stream.
    auto recipe = riff_file(30 * 256, 4, 125);
    // Scale and Rate lie at bytes 128 to 135, beyond the end of a 100-byte output.
    recipe.fields.video_size = 100;
    open(recipe);
    ASSERT_EQ(dpg.CurrentDpg.VideoHeaderKind, 1);
    const auto out = choose("short.avi");
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(velmux_test::read_file(out), video());
    // The copy counts as finished, so its closing message comes before the error about the patch.
    EXPECT_EQ(dialogs.trace,
              (trace{"ask: Correct Framerate Difference of 31.25 to 30 FPS ?", "disable", "save:movie_VideoStream.avi",
                     "enable", "tell:" + closing_title, "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out +
                  "\r\nis too short to hold the frame rate of a video stream header.\r\n\r\n"
                  "The extracted file was kept as written, without the frame-rate correction.");
}

struct patch_length_case {
    std::size_t length;
    bool patched;
};

TEST_F(extraction, patchNeverExtendsAFile)
{
    // The patch step takes its target rate from the opened DPG file, so a file has to be open even
    // though nothing is extracted here.
    open(riff_file(30 * 256, 4, 125));
    // Rate ends at byte 135, which makes 136 the shortest length that can be patched. At 132 Scale
    // would fit whole and at 135 a single byte is lacking, yet neither file may be changed, not
    // even in Scale alone.
    for (const auto c : {patch_length_case{0, false}, patch_length_case{132, false}, patch_length_case{135, false},
                         patch_length_case{136, true}, patch_length_case{160, true}}) {
        SCOPED_TRACE(c.length);
        const auto path = dir.file("patch-" + std::to_string(c.length));
        const auto before = velmux_test::pattern(c.length, 0x01);
        velmux_test::write_file(path, before);
        // Cleared for each length, so the count below belongs to this file alone.
        dialogs.messages.clear();
        dpg.DPG_Correct_Framerate(path);
        auto expected = before;
        if (c.patched) {
            velmux_test::put_le32(expected, 128, 1);
            velmux_test::put_le32(expected, 132, 30);
        }
        EXPECT_EQ(velmux_test::read_file(path), expected);
        EXPECT_EQ(dialogs.messages.size(), c.patched ? 0U : 1U);
    }
}

TEST_F(extraction, patchOfAVanishedFileIsReported)
{
    open(riff_file(30 * 256, 4, 125));
    const auto path = dir.file("gone.avi");
    dpg.DPG_Correct_Framerate(path);
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].title, io_error_title);
    EXPECT_EQ(dialogs.messages[0].prompt,
              "The file\r\n" + path +
                  "\r\ncould not be opened:\r\nNo such file or directory.\r\n\r\n"
                  "The extracted file was kept as written, without the frame-rate correction.");
    // Opening for the patch must not create the absent file.
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

} // namespace
