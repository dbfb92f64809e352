#include "dpg_fixture.h"
#include "open_flow.h"
#include "scripted_dialogs.h"

#include "dpg/mod_dpg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using dpg::answer;
using velmux_test::bytes;

const std::string closing_title = " GBA\\NDS-MPEG, DPG - Decompiler";
const std::string io_error_title = " I\\O Error ";
const std::string overwrite_title = " Overwrite ?";
const std::string nothing_written = "\r\n\r\nNothing was written; an existing file keeps every byte.";

// Every dialog, message box and change of the main window in one sequence, so that the order of a
// command's steps shows: "disable", "save:<proposed name>", "ask:<title>", "tell:<title>", "enable".
struct traced_dialogs : velmux_test::scripted_dialogs {
    std::vector<std::string> trace;

    answer message_box(const std::string& prompt, const std::string& title, dpg::buttons shown, dpg::icon kind) override
    {
        trace.push_back((shown == dpg::buttons::yes_no ? "ask:" : "tell:") + title);
        return scripted_dialogs::message_box(prompt, title, shown, kind);
    }
    void set_main_window_enabled(bool enabled) override
    {
        trace.emplace_back(enabled ? "enable" : "disable");
        scripted_dialogs::set_main_window_enabled(enabled);
    }

protected:
    std::string run_file_dialog(file_dialog_kind kind, const dpg::file_dialog_settings& settings) override
    {
        trace.push_back((kind == file_dialog_kind::save ? "save:" : "open:") + settings.initial_file_name);
        return scripted_dialogs::run_file_dialog(kind, settings);
    }
};

using trace = std::vector<std::string>;

trace written(const std::string& proposed)
{
    return {"disable", "save:" + proposed, "enable", "tell:" + closing_title};
}

bytes slice(const bytes& content, std::size_t offset, std::size_t size)
{
    return bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                 content.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

std::int32_t le32(const bytes& content, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(content.at(offset + i)) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// Audio at 36, video right behind it; every byte a pattern that shows a range off by one.
velmux_test::dpg_file_spec plain_file(std::size_t audio_size = 100, std::size_t video_size = 50)
{
    velmux_test::dpg_file_spec spec;
    spec.fields.audio_offset = 36;
    spec.fields.audio_size = static_cast<std::int32_t>(audio_size);
    spec.fields.video_offset = static_cast<std::int32_t>(36 + audio_size);
    spec.fields.video_size = static_cast<std::int32_t>(video_size);
    spec.audio = velmux_test::pattern(audio_size, 0x10);
    spec.video = velmux_test::pattern(video_size, 0x80);
    return spec;
}

// A video stream that begins with an AVI header block with this Scale and Rate, 40 bytes of data behind it.
velmux_test::dpg_file_spec riff_file(std::int16_t fps, std::int32_t scale, std::int32_t rate, char version = '0')
{
    auto spec = plain_file(20, 200);
    spec.fields.version = version;
    spec.fields.fps = fps;
    spec.video = velmux_test::avi_header_block(scale, rate);
    const auto data = velmux_test::pattern(40, 0xA0);
    spec.video.insert(spec.video.end(), data.begin(), data.end());
    return spec;
}

struct extraction : testing::Test {
    velmux_test::temp_dir dir;
    traced_dialogs dialogs;
    dpg::mod_dpg dpg{dialogs};
    bytes content;
    std::string source;

    // The open flow as the main window runs it: the open dialog, the reader, the state of the opened file.
    void open(const velmux_test::dpg_file_spec& spec, const std::string& name = "movie.dpg")
    {
        content = velmux_test::build_dpg(spec);
        source = dir.file(name);
        velmux_test::write_file(source, content);
        ASSERT_EQ(velmux_test::open_as_main_window_does(dpg, dialogs, source), 0);
        dialogs.trace.clear();
        dialogs.file_dialogs.clear();
        dialogs.main_window_states.clear();
    }

    std::string choose(const std::string& name)
    {
        auto path = dir.file(name);
        dialogs.file_answers.push_back(path);
        return path;
    }

    // The folder's entries: a temporary left behind would show here.
    std::vector<std::string> entries() const { return velmux_test::folder_entries(dir.path()); }

    bytes stream(std::int32_t offset, std::int32_t size) const
    {
        return slice(content, static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }
    bytes video() const { return stream(dpg.DpgHeader.VideoStreamOffset, dpg.DpgHeader.VideoStreamSize); }
};

// ---------------------------------------------------------------------------------------------------
// Byte ranges

struct range_case {
    const char* name;
    velmux_test::dpg_file_spec spec;
    bool video;
};

velmux_test::dpg_file_spec with_ranges(std::int32_t audio_offset, std::int32_t audio_size, std::int32_t video_offset,
                                       std::int32_t video_size, std::size_t tail)
{
    velmux_test::dpg_file_spec spec;
    spec.fields.audio_offset = audio_offset;
    spec.fields.audio_size = audio_size;
    spec.fields.video_offset = video_offset;
    spec.fields.video_size = video_size;
    spec.audio = velmux_test::pattern(static_cast<std::size_t>(audio_size), 0x10);
    spec.video = velmux_test::pattern(static_cast<std::size_t>(video_size), 0x80);
    spec.tail = tail;
    return spec;
}

struct byte_range : extraction, testing::WithParamInterface<range_case> {};

TEST_P(byte_range, writesExactlyTheStreamsBytes)
{
    const auto& c = GetParam();
    open(c.spec);
    const auto out = choose("out.bin");
    const auto offset = c.video ? c.spec.fields.video_offset : c.spec.fields.audio_offset;
    const auto size = c.video ? c.spec.fields.video_size : c.spec.fields.audio_size;
    if (c.video) {
        EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), 0);
        EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, out);
        EXPECT_EQ(dialogs.trace, written("movie_VideoStream.bin"));
        EXPECT_EQ(dialogs.messages.back().prompt, "Video Stream successfully extracted.");
    } else {
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(dialogs.trace, written("movie_AudioStream.mp2"));
        EXPECT_EQ(dialogs.messages.back().prompt, "Audio Stream successfully extracted.");
    }
    const auto got = velmux_test::read_file(out);
    ASSERT_EQ(got, stream(offset, size));
    if (size > 0) {
        EXPECT_EQ(got.front(), content[static_cast<std::size_t>(offset)]);
        EXPECT_EQ(got.back(), content[static_cast<std::size_t>(offset + size - 1)]);
    }
    EXPECT_EQ(velmux_test::read_file(source), content);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "out.bin"}));
}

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
    char version;
    bool riff;
    std::string filter;
    std::string proposed;
};

struct video_settings : extraction, testing::WithParamInterface<video_settings_case> {};

TEST_P(video_settings, followVersionThenProbe)
{
    const auto& c = GetParam();
    auto spec = c.riff ? riff_file(15 * 256, 1, 15, c.version) : plain_file();
    spec.fields.version = c.version;
    if (c.version == '1' || c.version == '2') {
        spec.extra_header = bytes(c.version == '1' ? 4 : 12, 0);
        spec.fields.audio_offset += static_cast<std::int32_t>(spec.extra_header.size());
        spec.fields.video_offset += static_cast<std::int32_t>(spec.extra_header.size());
    }
    open(spec);
    ASSERT_EQ(dpg.CurrentDpg.VideoHeaderKind, c.riff ? 1 : -1);
    dialogs.file_answers.push_back("");
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    const auto& settings = dialogs.file_dialogs[0].settings;
    EXPECT_TRUE(dialogs.file_dialogs[0].save);
    EXPECT_EQ(settings.filter, c.filter);
    EXPECT_EQ(settings.default_extension, c.filter);
    EXPECT_EQ(settings.initial_file_name, c.proposed);
}

INSTANTIATE_TEST_SUITE_P(
    cases, video_settings,
    testing::Values(video_settings_case{"version0Riff", '0', true, "*.avi", "movie_VideoStream.avi"},
                    video_settings_case{"version1Riff", '1', true, "*.avi", "movie_VideoStream.avi"},
                    video_settings_case{"version4RiffIsMpeg", '4', true, "*.mpg", "movie_VideoStream.mpg"},
                    video_settings_case{"version4WithoutRiff", '4', false, "*.mpg", "movie_VideoStream.mpg"},
                    video_settings_case{"version2WithoutRiff", '2', false, "*.bin", "movie_VideoStream.bin"},
                    video_settings_case{"version0WithoutRiff", '0', false, "*.bin", "movie_VideoStream.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(extraction, defaultNamesFollowTheLastConfirmedTitle)
{
    open(riff_file(15 * 256, 1, 15));
    choose("movie_AudioStream.mp2");
    dpg.DPG_Extract_AudioStream(source);
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    EXPECT_EQ(dialogs.file_dialogs[0].settings.initial_file_name, "movie_AudioStream.mp2");
    EXPECT_EQ(dialogs.file_dialogs[0].settings.filter, "*.mp2");
    EXPECT_EQ(dialogs.file_dialogs[0].settings.default_extension, "*.mp2");

    // A cancelled dialog leaves the last title, so the proposal stays the same.
    dialogs.file_answers.push_back("");
    dialogs.file_answers.push_back("");
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    ASSERT_EQ(dialogs.file_dialogs.size(), 3U);
    EXPECT_EQ(dialogs.file_dialogs[1].settings.initial_file_name, "movie_AudioStream_VideoStream.avi");
    EXPECT_EQ(dialogs.file_dialogs[2].settings.initial_file_name, "movie_AudioStream_VideoStream.avi");

    // The header export names its file after the opened file, not after the last title.
    dialogs.file_answers.push_back("");
    dpg.extract_video_header();
    ASSERT_EQ(dialogs.file_dialogs.size(), 4U);
    EXPECT_EQ(dialogs.file_dialogs[3].settings.initial_file_name, "movie_VideoHeader.bin");
    EXPECT_EQ(dialogs.file_dialogs[3].settings.filter, "*.hdr");
    EXPECT_EQ(dialogs.file_dialogs[3].settings.default_extension, "hdr");
}

TEST_F(extraction, headerExportDropsFourCharactersOfATitleWithoutExtension)
{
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
    open(plain_file(4, 50));
    const auto out = choose("old.mp2");
    velmux_test::write_file(out, velmux_test::pattern(10, 0x55));
    dialogs.message_answers.push_back(answer::yes);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(velmux_test::read_file(out), stream(36, 4));
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "ask:" + overwrite_title, "enable",
                                    "tell:" + closing_title}));
    const auto& question = dialogs.messages.at(0);
    EXPECT_EQ(question.prompt, "File already existing. Do you want to overwrite ?");
    EXPECT_EQ(question.shown, dpg::buttons::yes_no);
    EXPECT_EQ(question.kind, dpg::icon::none);
    EXPECT_FALSE(question.main_window_enabled);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.mp2"}));
}

TEST_F(extraction, overwriteDeclinedKeepsEveryByte)
{
    open(plain_file());
    dpg.CurrentDpg.VideoOutputPath = "earlier.bin";
    const auto out = choose("old.bin");
    const auto old = velmux_test::pattern(10, 0x55);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::no);
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, out);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "ask:" + overwrite_title, "enable"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.bin"}));
}

TEST_F(extraction, emptyExistingFileIsWrittenWithoutQuestion)
{
    open(plain_file());
    const auto out = choose("empty.mp2");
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
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, "earlier.bin");
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "enable"}));
    EXPECT_FALSE(dialogs.main_window_enabled_during_dialog);
    EXPECT_EQ(dialogs.last_title(), "movie.dpg");

    dialogs.file_answers.push_back("");
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_TRUE(dialogs.main_window_enabled);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

// ---------------------------------------------------------------------------------------------------
// Frame-rate correction

struct rate_case {
    const char* name;
    std::int16_t fps;
    std::int32_t scale;
    std::int32_t rate;
    bool riff;
    char separator;
    std::string title; // empty: no question
    std::int32_t patched_rate;
};

struct framerate : extraction, testing::WithParamInterface<rate_case> {};

TEST_P(framerate, questionAndPatchFollowTheRates)
{
    const auto& c = GetParam();
    auto spec = riff_file(c.fps, c.scale, c.rate);
    if (!c.riff) {
        spec.video[0] = 'r';
    }
    open(spec);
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

constexpr std::int16_t fps_2997 = 29 * 256 + 248;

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
    EXPECT_EQ(question.shown, dpg::buttons::yes_no);
    EXPECT_EQ(question.kind, dpg::icon::none);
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
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, framerateYesThenDeclinedOverwriteKeepsEveryByte)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("old.avi");
    const auto old = velmux_test::pattern(200, 0x44);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::yes);
    dialogs.message_answers.push_back(answer::no);
    dpg.extract_video();
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(dialogs.trace.back(), "enable");
}

TEST_F(extraction, framerateYesThenFailedExtractionPatchesNothing)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = dir.file("missing/out.avi");
    dialogs.file_answers.push_back(out);
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);
    EXPECT_EQ(dialogs.messages.size(), 2U);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, framerateOfAStreamTooShortForTheRateIsNotPatched)
{
    // The block is probed from the file, which goes on behind the 100-byte stream.
    auto spec = riff_file(30 * 256, 4, 125);
    spec.fields.video_size = 100;
    open(spec);
    ASSERT_EQ(dpg.CurrentDpg.VideoHeaderKind, 1);
    const auto out = choose("short.avi");
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(velmux_test::read_file(out), video());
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
    open(riff_file(30 * 256, 4, 125));
    for (const auto c : {patch_length_case{0, false}, patch_length_case{132, false}, patch_length_case{135, false},
                         patch_length_case{136, true}, patch_length_case{160, true}}) {
        SCOPED_TRACE(c.length);
        const auto path = dir.file("patch-" + std::to_string(c.length));
        const auto before = velmux_test::pattern(c.length, 0x01);
        velmux_test::write_file(path, before);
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
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

// ---------------------------------------------------------------------------------------------------
// Video header export

TEST_F(extraction, headerExportWritesTheBlockAsItWasRead)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("movie_VideoHeader.bin");
    const auto block = stream(dpg.DpgHeader.VideoStreamOffset, 160);
    // The DPG file is not read again: even its removal changes nothing.
    fs::remove(source);
    dpg.extract_video_header();
    const auto got = velmux_test::read_file(out);
    EXPECT_EQ(got, block);
    ASSERT_EQ(got.size(), 160U);
    for (const std::size_t at : {126, 127, 156, 157, 158, 159}) {
        EXPECT_EQ(got[at], block[at]) << "offset " << at;
    }
    EXPECT_EQ(dialogs.trace, (trace{"save:movie_VideoHeader.bin"}));
    EXPECT_EQ(dialogs.last_title(), "movie_VideoHeader.bin");
}

TEST_F(extraction, headerExportReplacesALongerFileWithoutQuestion)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = choose("old.hdr");
    choose("old.hdr");
    velmux_test::write_file(out, velmux_test::pattern(500, 0x09));
    dpg.extract_video_header();
    dpg.extract_video_header(); // the same 160 bytes every time
    EXPECT_EQ(velmux_test::read_file(out), stream(dpg.DpgHeader.VideoStreamOffset, 160));
    EXPECT_EQ(dialogs.messages.size(), 0U);
    EXPECT_TRUE(dialogs.main_window_states.empty());
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.hdr"}));
}

TEST_F(extraction, headerExportCancelledWritesNothing)
{
    open(riff_file(30 * 256, 4, 125));
    dialogs.file_answers.push_back("");
    dpg.extract_video_header();
    EXPECT_EQ(dialogs.trace, (trace{"save:movie_VideoHeader.bin"}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, headerExportIntoAMissingFolderIsReported)
{
    open(riff_file(30 * 256, 4, 125));
    const auto out = dir.file("missing/movie.hdr");
    dialogs.file_answers.push_back(out);
    dpg.extract_video_header();
    ASSERT_EQ(dialogs.messages.size(), 1U);
    EXPECT_EQ(dialogs.messages[0].title, io_error_title);
    EXPECT_EQ(dialogs.messages[0].prompt,
              "The file\r\n" + out + "\r\ncould not be created:\r\nNo such file or directory." + nothing_written);
}

// ---------------------------------------------------------------------------------------------------
// Refusals

struct out_of_range_case {
    const char* name;
    bool video;
    std::int32_t offset;
    std::int32_t size;
};

struct out_of_range : extraction, testing::WithParamInterface<out_of_range_case> {};

// The file of these cases holds 36 + 100 + 50 = 186 bytes.
TEST_P(out_of_range, isRefusedBeforeAnythingIsAsked)
{
    const auto& c = GetParam();
    auto spec = plain_file();
    open(spec);
    (c.video ? dpg.DpgHeader.VideoStreamOffset : dpg.DpgHeader.AudioStreamOffset) = c.offset;
    (c.video ? dpg.DpgHeader.VideoStreamSize : dpg.DpgHeader.AudioStreamSize) = c.size;
    if (c.video) {
        EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    } else {
        dpg.DPG_Extract_AudioStream(source);
    }
    EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.at(0).prompt, std::string("The ") + (c.video ? "Video" : "Audio") +
                                                 " Stream at offset " + std::to_string(c.offset) + " with a size of " +
                                                 std::to_string(c.size) + " bytes does not lie within the file\r\n" +
                                                 source + "\r\nof 186 bytes." + nothing_written);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

INSTANTIATE_TEST_SUITE_P(cases, out_of_range,
                         testing::Values(out_of_range_case{"negativeOffset", false, -1, 10},
                                         out_of_range_case{"negativeSize", false, 36, -1},
                                         out_of_range_case{"oneBytePastTheEnd", false, 36, 151},
                                         out_of_range_case{"offsetPastTheEnd", true, 187, 0},
                                         out_of_range_case{"startsAtTheEnd", true, 186, 1},
                                         out_of_range_case{"sumOverflows32Bits", true, 0x7FFFFFFF, 0x7FFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(extraction, streamEndingAtTheLastByteIsNotOutOfRange)
{
    open(plain_file());
    dpg.DpgHeader.VideoStreamOffset = 186;
    dpg.DpgHeader.VideoStreamSize = 0;
    const auto out = choose("empty.bin");
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), 0);
    EXPECT_EQ(velmux_test::read_file(out), bytes{});
}

enum class alias { same_path, dotted_path, hard_link, symbolic_link };

struct source_case {
    const char* name;
    alias kind;
};

struct source_as_output : extraction, testing::WithParamInterface<source_case> {};

TEST_P(source_as_output, isRefusedAndTheSourceKeepsEveryByte)
{
#ifdef _WIN32
    if (GetParam().kind == alias::symbolic_link) {
        GTEST_SKIP() << "symbolic links on Windows need a privilege (and Wine has none)";
    }
#endif
    open(riff_file(30 * 256, 4, 125));
    std::string chosen = source;
    switch (GetParam().kind) {
    case alias::same_path: break;
    case alias::dotted_path: chosen = (dir.path() / "." / "movie.dpg").string(); break;
    case alias::hard_link:
        chosen = dir.file("hard.avi");
        fs::create_hard_link(source, chosen);
        break;
    case alias::symbolic_link:
        chosen = dir.file("soft.avi");
        fs::create_symlink(source, chosen);
        break;
    }
    const auto before = entries();
    const auto refusal = "The chosen file\r\n" + chosen +
                         "\r\nis the opened DPG file itself, which is never overwritten." + nothing_written;

    dialogs.file_answers.push_back(chosen);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    dialogs.trace.clear();
    dialogs.file_answers.push_back(chosen);
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    EXPECT_EQ(dpg.CurrentDpg.VideoOutputPath, chosen);
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    dialogs.trace.clear();
    dialogs.file_answers.push_back(chosen);
    dialogs.message_answers.push_back(answer::yes);
    dpg.extract_video();
    EXPECT_EQ(dialogs.trace.back(), "tell:" + io_error_title);

    dialogs.file_answers.push_back(chosen);
    dpg.extract_video_header();
    EXPECT_EQ(dialogs.messages.back().prompt, refusal);

    EXPECT_EQ(velmux_test::read_file(source), content);
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(cases, source_as_output,
                         testing::Values(source_case{"samePath", alias::same_path},
                                         source_case{"dottedPath", alias::dotted_path},
                                         source_case{"hardLink", alias::hard_link},
                                         source_case{"symbolicLink", alias::symbolic_link}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Failing inputs and outputs

TEST_F(extraction, outputInAMissingFolderIsReported)
{
    open(plain_file());
    const auto out = dir.file("missing/out.bin");
    dialogs.file_answers.push_back(out);
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be created:\r\nNo such file or directory." + nothing_written);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
}

TEST_F(extraction, outputThatIsAFolderIsReported)
{
    open(plain_file());
    const auto out = dir.file("folder");
    fs::create_directory(out);
    dialogs.file_answers.push_back(out);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_AudioStream.mp2", "enable", "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be written:\r\nIs a directory." + nothing_written);
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(fs::is_empty(out));
}

std::vector<std::string> temporaries_in(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".velmux-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST_F(extraction, deviceAsOutputIsRefusedAndStaysADevice)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device files in a folder such as /dev/full";
#endif
    ASSERT_TRUE(fs::is_character_file("/dev/full"));
    open(plain_file());
    const auto link = dir.file("full.mp2");
    fs::create_symlink("/dev/full", link);
    // The second proposal comes from the title "full" that the first dialog confirmed.
    for (const auto& [chosen, proposed] :
         {std::pair{std::string("/dev/full"), "movie_AudioStream.mp2"}, std::pair{link, "_AudioStream.mp2"}}) {
        SCOPED_TRACE(chosen);
        dialogs.trace.clear();
        dialogs.file_answers.push_back(chosen);
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(dialogs.trace,
                  (trace{"disable", "save:" + std::string(proposed), "enable", "tell:" + io_error_title}));
        EXPECT_EQ(dialogs.messages.back().prompt,
                  "The file\r\n" + chosen +
                      "\r\nis not a regular file, so it cannot be replaced:\r\nOperation not supported." +
                      nothing_written);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(temporaries_in("/dev"), std::vector<std::string>{});
    }
}

#ifndef _WIN32
// Writes past `limit` bytes fail with "File too large", as on a file system that is full.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

#endif

// On Windows write_fault_tests make a write fail midway instead.
TEST_F(extraction, writeFailingMidwayKeepsTheExistingFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
#else
    open(plain_file(100, 3000));
    const auto out = choose("old.bin");
    const auto old = velmux_test::pattern(10, 0x55);
    velmux_test::write_file(out, old);
    dialogs.message_answers.push_back(answer::yes);
    std::int16_t result = 0;
    {
        const file_size_limit limit(1000);
        result = dpg.DPG_Extract_VideoStream(source);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(dialogs.trace, (trace{"disable", "save:movie_VideoStream.bin", "ask:" + overwrite_title, "enable",
                                    "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.back().prompt,
              "The file\r\n" + out + "\r\ncould not be written:\r\nFile too large." + nothing_written);
    EXPECT_EQ(velmux_test::read_file(out), old);
    EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg", "old.bin"}));
#endif
}

TEST_F(extraction, dpgFileRemovedSinceOpeningIsReported)
{
    open(plain_file());
    fs::remove(source);
    dpg.DPG_Extract_AudioStream(source);
    EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
    const auto report =
        "The file\r\n" + source + "\r\ncould not be opened:\r\nNo such file or directory." + nothing_written;
    EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title, "tell:" + io_error_title}));
    EXPECT_EQ(dialogs.messages.at(0).prompt, report);
    EXPECT_EQ(dialogs.messages.at(1).prompt, report);
    EXPECT_TRUE(dialogs.file_dialogs.empty());
    EXPECT_TRUE(entries().empty());
}

TEST_F(extraction, dpgFileChangedSinceOpeningIsRefusedBeforeAnyDialog)
{
    // Shortened, and replaced by another file under the same name (the sizes and times alike).
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "shortened");
        open(plain_file());
        if (replaced) {
            const auto other = dir.file("other.dpg");
            auto spec = plain_file();
            spec.audio = velmux_test::pattern(spec.audio.size(), 0x77);
            velmux_test::write_file(other, velmux_test::build_dpg(spec));
            fs::last_write_time(other, fs::last_write_time(source));
            fs::rename(other, source);
        } else {
            fs::resize_file(source, 150);
        }
        dialogs.trace.clear();
        dialogs.messages.clear();
        dpg.DPG_Extract_AudioStream(source);
        EXPECT_EQ(dpg.DPG_Extract_VideoStream(source), -1);
        EXPECT_EQ(dialogs.trace, (trace{"tell:" + io_error_title, "tell:" + io_error_title}));
        EXPECT_EQ(dialogs.messages.at(0).prompt,
                  "The file\r\n" + source +
                      "\r\nhas changed on disk since it was opened. Open it again to work with it as it is now." +
                      nothing_written);
        EXPECT_TRUE(dialogs.file_dialogs.empty());
        EXPECT_EQ(entries(), (std::vector<std::string>{"movie.dpg"}));
    }
}

} // namespace
