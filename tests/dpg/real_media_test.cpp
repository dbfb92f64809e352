/*
 * Extracts the audio and video streams of a real clip through flow::mod_dpg and scripted dialogs,
 * then holds the results against the encoder's own files. One test compares bytes; the other has
 * ffprobe decode each stream and count its frames. Both start from extract_clip, which works on a
 * copy in a temporary folder.
 */
#include "dpg_fixture.h"
#include "run_program.h"
#include "scripted_dialogs.h"

#include "dpg/file_title.h"
#include "flow/mod_dpg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// clip.dpg holds the streams that tests/data/make_fixture.sh had ffmpeg encode, clip.mp2 and clip.m1v.
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = VELMUX_TEST_DATA_DIR;

#ifndef _WIN32
using velmux_test::run;

// What ffprobe makes of a file after decoding every frame of its one stream.
std::string probe(const std::string& path)
{
    // Without section wrappers the output is plain key=value lines, which the test compares as one
    // string.
    const auto result = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                             "stream=codec_name,nb_read_frames", "-of", "default=noprint_wrappers=1", path});
    if (result.exit_code == 127) {
        // ADD_FAILURE doesn't stop the test, so the caller's comparison still runs on whatever
        // output there is.
        ADD_FAILURE() << "ffprobe is not installed; scripts/setup.sh installs it with ffmpeg";
    } else if (result.exit_code != 0) {
        ADD_FAILURE() << "ffprobe rejected " << path << " (exit code " << result.exit_code << ")";
    }
    return result.output;
}
#endif

// Paths of the extracted files, not their contents. It is filled through a reference because
// ASSERT macros need a function returning void.
struct extracted_clip {
    std::string audio;
    std::string video;
};

// Opens clip.dpg as the window does and extracts both streams into `dir`.
void extract_clip(const velmux_test::temp_dir& dir, extracted_clip& clip)
{
    const auto source = dir.file("clip.dpg");
    fs::copy_file(data_dir / "clip.dpg", source);

    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg dpg{dialogs};
    dialogs.file_answers.push_back(source);
    ASSERT_TRUE(dialogs.open_dialog({"*.dpg", "*.dpg", "*.dpg"}).confirmed);
    io::io_status failure;
    ASSERT_EQ(dpg.DPG_Open(source, failure), 0);
    dpg.DPG_Get_OptionalHeader();
    EXPECT_EQ(dpg.DPG_Get_VideoHeader(), -1); // an MPEG stream, no AVI header
    dpg.DPG_Close();
    // extract_video takes no path, so the current file is set here by hand; the header records
    // remain usable after the close.
    dpg.CurrentDpg.CurrentFilePath = source;
    dpg.CurrentDpg.CurrentFileTitle = dpg::Get_FileTitle(source);

    const auto audio = dir.file("clip_AudioStream.mp2");
    const auto video = dir.file("clip_VideoStream.m1v");
    dialogs.file_answers.push_back(audio);
    dpg.DPG_Extract_AudioStream(source);
    dialogs.file_answers.push_back(video);
    dpg.extract_video();

    // Checked fatally, since the next lines index both messages.
    ASSERT_EQ(dialogs.messages.size(), 2U);
    EXPECT_EQ(dialogs.messages[0].prompt, "Audio Stream successfully extracted.");
    EXPECT_EQ(dialogs.messages[1].prompt, "Video Stream successfully extracted.");
    clip = {audio, video};
}

TEST(real_media, extractedStreamsAreTheEncodersOwn)
{
    velmux_test::temp_dir dir;
    extracted_clip clip;
    // A fatal failure inside the helper only leaves the helper; this macro ends the test too,
    // before empty paths are read.
    ASSERT_NO_FATAL_FAILURE(extract_clip(dir, clip));
    EXPECT_EQ(velmux_test::read_file(clip.audio), velmux_test::read_file((data_dir / "clip.mp2").string()));
    EXPECT_EQ(velmux_test::read_file(clip.video), velmux_test::read_file((data_dir / "clip.m1v").string()));
}

TEST(real_media, extractedStreamsDecodeWhole)
{
#ifdef _WIN32
    // probe isn't compiled on Windows, so its calls must stay in the other branch.
    GTEST_SKIP() << "ffprobe is a Linux program here, which a Windows test cannot start";
#else
    velmux_test::temp_dir dir;
    extracted_clip clip;
    ASSERT_NO_FATAL_FAILURE(extract_clip(dir, clip));
    EXPECT_EQ(probe(clip.audio), "codec_name=mp2\nnb_read_frames=14\n");
    EXPECT_EQ(probe(clip.video), "codec_name=mpeg1video\nnb_read_frames=10\n");
#endif
}

} // namespace
