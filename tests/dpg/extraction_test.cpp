/*
 * Covers the extractions that go as intended: which bytes are copied, which name and filter the
 * save dialog proposes, and how an overwrite question or a cancelled dialog ends. Each test builds
 * a DPG file with known stream ranges, opens it, queues the answers and runs an extraction. The
 * result is compared with the same range of the source bytes, and the dialog trace shows the order
 * of the steps. The title confirmed in one dialog feeds the next proposal, so the order of the
 * commands within a test matters.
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
// Byte ranges

struct range_case {
    const char* name;
    // Describes the whole file, so the expected range is read from here and not from the header
    // that was parsed.
    velmux_test::dpg_file_contents recipe;
    bool video;
};

// Builds a file with its streams at arbitrary offsets, which allows gaps and a video stream ahead
// of the audio. The sizes must not be negative, since they are cast to std::size_t for the
// patterns.
velmux_test::dpg_file_contents with_ranges(std::int32_t audio_offset, std::int32_t audio_size,
                                           std::int32_t video_offset, std::int32_t video_size, std::size_t tail)
{
    velmux_test::dpg_file_contents recipe;
    recipe.fields.audio_offset = audio_offset;
    recipe.fields.audio_size = audio_size;
    recipe.fields.video_offset = video_offset;
    recipe.fields.video_size = video_size;
    // The two streams start from different pattern values, so bytes taken from the wrong one are
    // noticed.
    recipe.audio = velmux_test::pattern(static_cast<std::size_t>(audio_size), 0x10);
    recipe.video = velmux_test::pattern(static_cast<std::size_t>(video_size), 0x80);
    // Bytes behind the last stream; they reveal a copy that runs on to the end of the file.
    recipe.tail = tail;
    return recipe;
}

struct byte_range : extraction, testing::WithParamInterface<range_case> {};

TEST_P(byte_range, writesExactlyTheStreamsBytes)
{
    const auto& c = GetParam();
    open(c.recipe);
    const auto out = choose("out.bin");
    const auto offset = c.video ? c.recipe.fields.video_offset : c.recipe.fields.audio_offset;
    const auto size = c.video ? c.recipe.fields.video_size : c.recipe.fields.audio_size;
    if (c.video) {
        EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), 0);
        EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, out);
        // The expected trace of a successful run, in which the name is the proposal and not the
        // chosen "out.bin".
        EXPECT_EQ(dialogs.trace, written("movie_VideoStream.bin"));
        EXPECT_EQ(dialogs.messages.back().prompt, "Video Stream successfully extracted.");
    } else {
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(dialogs.trace, written("movie_AudioStream.mp2"));
        EXPECT_EQ(dialogs.messages.back().prompt, "Audio Stream successfully extracted.");
    }
    const auto got = velmux_test::read_file(out);
    ASSERT_EQ(got, stream(offset, size));
    // An empty result has no first or last byte, and calling front() or back() on it would be
    // undefined.
    if (size > 0) {
        EXPECT_EQ(got.front(), content[static_cast<std::size_t>(offset)]);
        // The last byte sits at offset + size - 1: for offset 36 and size 100 that is 135, while
        // 136 already belongs to the video.
        EXPECT_EQ(got.back(), content[static_cast<std::size_t>(offset + size - 1)]);
    }
    EXPECT_EQ(velmux_test::read_file(source), content);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "out.bin"}));
}

// The ranges vary the gap, the order and the end. Video at 400 follows audio that ends at 46, and
// 46 + 77 = 123 is the exact end of its file. The large stream has 1048579 bytes, an odd number,
// so no power-of-two buffer above one byte divides it and the last block is a partial one.
INSTANTIATE_TEST_SUITE_P(
    cases, byte_range,
    testing::Values(range_case{"audioAt36Size100", with_ranges(36, 100, 136, 50, 0), false},
                    range_case{"videoAt400Size50FileGoesOn", with_ranges(36, 10, 400, 50, 64), true},
                    range_case{"emptyAudio", with_ranges(36, 0, 36, 50, 8), false},
                    range_case{"emptyVideo", with_ranges(36, 50, 86, 0, 8), true},
                    range_case{"videoBeforeAudio", with_ranges(100, 30, 36, 64, 5), true},
                    range_case{"audioBehindVideo", with_ranges(100, 30, 36, 64, 5), false},
                    range_case{"streamEndsWithTheFile", with_ranges(36, 10, 46, 77, 0), true},
                    range_case{"streamLargerThanTheCopyBuffer", with_ranges(36, 10, 46, (1 << 20) + 3, 9), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Default names and filters

struct video_settings_case {
    const char* name;
    // The version as a digit character, '0' to '4', not as a number.
    char version;
    dpg::video_format start; // what the video stream begins with
    // Also the expected default extension, which the stream dialogs pass in the same "*.avi" form.
    std::string filter;
    std::string proposed;
};

struct video_settings : extraction, testing::WithParamInterface<video_settings_case> {};

TEST_P(video_settings, followVersionThenProbe)
{
    const auto& c = GetParam();
    const bool riff = c.start == dpg::video_format::riff_avi;
    // The RIFF file carries equal rates, 15 in the header and 15 / 1 in the stream, so the rate
    // plays no part here.
    auto recipe = riff ? riff_file(15 * 256, 1, 15, c.version) : plain_file();
    recipe.fields.version = c.version;
    if (c.start == dpg::video_format::mpeg1) {
        // These four bytes at the start of the stream are enough for the open to report mpeg1, as
        // asserted below.
        recipe.video[0] = 0x00;
        recipe.video[1] = 0x00;
        recipe.video[2] = 0x01;
        recipe.video[3] = 0xB3;
    }
    if (c.version >= '1' && c.version <= '4') {
        // Version 1 gets 4 more header bytes and versions 2 to 4 get 12. Both offsets move by the
        // same amount, so an audio stream at 36 lands at 48 for version 2. Without the shift the
        // streams would no longer start where the header says.
        recipe.extra_header = bytes(c.version == '1' ? 4 : 12, 0);
        recipe.fields.audio_offset += static_cast<std::int32_t>(recipe.extra_header.size());
        recipe.fields.video_offset += static_cast<std::int32_t>(recipe.extra_header.size());
    }
    open(recipe);
    // Checks that the open classified the stream as the case intends, because the filter below
    // depends on it.
    ASSERT_EQ(dpg.CurrentDpg.VideoHeaderKind, riff ? 1 : -1);
    ASSERT_EQ(dpg.CurrentDpg.VideoFormat, c.start);
    dialogs.file_answers.push_back("");
    // No output is needed: the settings are recorded when the dialog opens, so the run may end
    // there with -1.
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    const auto& settings = dialogs.file_dialogs[0].settings;
    EXPECT_TRUE(dialogs.file_dialogs[0].save);
    EXPECT_EQ(settings.filter, c.filter);
    EXPECT_EQ(settings.default_extension, c.filter);
    EXPECT_EQ(settings.initial_file_name, c.proposed);
}

using dpg::video_format;
INSTANTIATE_TEST_SUITE_P(
    cases, video_settings,
    testing::Values(
        video_settings_case{"version0Riff", '0', video_format::riff_avi, "*.avi", "movie_VideoStream.avi"},
        video_settings_case{"version1Riff", '1', video_format::riff_avi, "*.avi", "movie_VideoStream.avi"},
        video_settings_case{"version4RiffIsMpeg", '4', video_format::riff_avi, "*.mpg", "movie_VideoStream.mpg"},
        video_settings_case{"version4WithoutRiff", '4', video_format::unknown, "*.mpg", "movie_VideoStream.mpg"},
        video_settings_case{"version4Mpeg1IsMpeg", '4', video_format::mpeg1, "*.mpg", "movie_VideoStream.mpg"},
        video_settings_case{"version2WithoutRiff", '2', video_format::unknown, "*.bin", "movie_VideoStream.bin"},
        video_settings_case{"version0WithoutRiff", '0', video_format::unknown, "*.bin", "movie_VideoStream.bin"},
        video_settings_case{"version0Mpeg1", '0', video_format::mpeg1, "*.m1v", "movie_VideoStream.m1v"},
        video_settings_case{"version2Mpeg1", '2', video_format::mpeg1, "*.m1v", "movie_VideoStream.m1v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(extraction, defaultNamesFollowTheLastConfirmedTitle)
{
    open(riff_file(15 * 256, 1, 15));
    // Confirming this name makes it the title from which the next proposals are built.
    choose("movie_AudioStream.mp2");
    dpg.DPG_Extract_AudioStream(source);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    EXPECT_EQ(dialogs.file_dialogs[0].settings.initial_file_name, "movie_AudioStream.mp2");
    EXPECT_EQ(dialogs.file_dialogs[0].settings.filter, "*.mp2");
    EXPECT_EQ(dialogs.file_dialogs[0].settings.default_extension, "*.mp2");

    // A cancelled dialog leaves the last title, so the proposal stays the same.
    dialogs.file_answers.push_back("");
    dialogs.file_answers.push_back("");
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    ASSERT_EQ(dialogs.file_dialogs.size(), 3U);
    // The last four characters, ".mp2", are dropped from the confirmed title and
    // "_VideoStream.avi" is added, so the earlier suffix stays in the name.
    EXPECT_EQ(dialogs.file_dialogs[1].settings.initial_file_name, "movie_AudioStream_VideoStream.avi");
    EXPECT_EQ(dialogs.file_dialogs[2].settings.initial_file_name, "movie_AudioStream_VideoStream.avi");

    // The header export names its file after the opened file, not after the last title.
    dialogs.file_answers.push_back("");
    dpg.extract_video_header();
    ASSERT_EQ(dialogs.file_dialogs.size(), 4U);
    EXPECT_EQ(dialogs.file_dialogs[3].settings.initial_file_name, "movie_VideoHeader.bin");
    EXPECT_EQ(dialogs.file_dialogs[3].settings.filter, "*.hdr");
    // Given without the "*." that the stream dialogs use, and the proposed name ends in .bin
    // although the filter is *.hdr.
    EXPECT_EQ(dialogs.file_dialogs[3].settings.default_extension, "hdr");
}

TEST_F(extraction, headerExportDropsFourCharactersOfATitleWithoutExtension)
{
    // The name has no dot, so the cut goes by length alone: "clip1234" loses "1234" and "clip"
    // remains.
    open(riff_file(15 * 256, 1, 15), "clip1234");
    dialogs.file_answers.push_back("");
    dpg.extract_video_header();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    EXPECT_EQ(dialogs.file_dialogs[0].settings.initial_file_name, "clip_VideoHeader.bin");
}

// ---------------------------------------------------------------------------------------------------
// Overwrite question and cancel

TEST_F(extraction, overwriteAcceptedLeavesExactlyTheStream)
{
    // The audio stream has 4 bytes and the old file 10, so a write without truncation would leave
    // six old bytes at the end.
    open(plain_file(4, 50));
    const auto out = choose("old.mp2");
    velmux_test::write_file(out, velmux_test::pattern(10, 0x55));
    dialogs.message_answers.push_back(answer::yes);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(velmux_test::read_file(out), stream(36, 4));
    // The question falls between "disable" and "enable", so the main window stays locked until it
    // is answered. The closing message comes after the window is free again.
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "ask:" + overwrite_title, "enable",
                                    "tell:" + closing_title}));
    const auto& question = dialogs.messages.at(0);
    EXPECT_EQ(question.prompt, "File already existing. Do you want to overwrite ?");
    EXPECT_EQ(question.shown, flow::buttons::yes_no);
    EXPECT_EQ(question.kind, flow::icon::none);
    EXPECT_FALSE(question.main_window_enabled);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.mp2"}));
}

TEST_F(extraction, overwriteDeclinedKeepsEveryByte)
{
    open(plain_file());
    // A value from an earlier run, to show whether the declined extraction replaces it.
    dpg.CurrentDpg.VideoOutputPath = "earlier.bin";
    const auto out = choose("old.bin");
    const auto old = velmux_test::pattern(10, 0x55);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::no);
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    EXPECT_EQ(velmux_test::read_file(out), old);
    // The path is stored once the dialog is confirmed, before the overwrite question, so declining
    // does not bring back the earlier one.
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, out);
    // Declining ends the command without a message, as the user already knows why nothing was
    // written.
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "ask:" + overwrite_title, "enable"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.bin"}));
}

TEST_F(extraction, emptyExistingFileIsWrittenWithoutQuestion)
{
    open(plain_file());
    const auto out = choose("empty.mp2");
    // The file exists but has no content to lose, so the question is left out.
    velmux_test::write_file(out, {});
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(velmux_test::read_file(out), stream(36, 100));
    EXPECT_EQ(dialogs.trace, written("movie_AudioStream.mp2"));
}

TEST_F(extraction, cancelledSaveDialogWritesNothing)
{
    open(plain_file());
    dpg.CurrentDpg.VideoOutputPath = "earlier.bin";
    dialogs.file_answers.push_back("");
    EXPECT_EQ(velmux_test::extract_video_stream(dpg, source), -1);
    // A cancelled dialog leaves the stored path alone, unlike a declined overwrite.
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, "earlier.bin");
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "enable"}));
    EXPECT_FALSE(dialogs.main_window_enabled_during_dialog);
    // The title from the open is still the last one, so the next proposal starts from "movie"
    // again.
    EXPECT_EQ(dialogs.last_title(), "movie.dpg");

    dialogs.file_answers.push_back("");
    dpg.DPG_Extract_AudioStream(source);
    // The cancel path has to enable the window again, or the user would be left with a locked
    // program.
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

} // namespace
