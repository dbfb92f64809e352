/*
 * Muxes and rebuilds DPG files from one shared clip in a temporary folder, then checks the
 * outcome, its wording and the bytes left on disk. The window's rebuild is driven through a
 * request that carries the input's identity and a progress callback whose return value can cancel
 * it. The mux and rebuild functions underneath are also called directly, with and without a
 * picture decoder. Where a run is refused or cancelled, the folder's content counts as much as the
 * error, so the tests compare what was there before with what is there after.
 */
#include "streams/make_dpg.h"

#include "flow/media_rebuild.h"

#include "dpg/dpg_file.h"
#include "dpg/gop_list.h"
#include "dpg/thumbnail.h"
#include "media/picture.h"

#include "dpg_fixture.h"
#include "outcomes/words.h"
#include "shared_clips.h"

#include <gtest/gtest.h>

// Rebuild as the window runs it: the media library's work behind the window's rebuild function, with
// its progress, its Cancel and its report of what was made right.
namespace {

using velmux_test::bytes;

// The folder has to stay the first member: members are initialised in the order they are declared,
// and both paths are built from it.
struct old_file {
    velmux_test::temp_dir dir;
    const media_test::clip& clip = media_test::shared_clip("fps15_mono");
    std::string input = dir.file("old.dpg");
    std::string output = dir.file("new.dpg");

    // A version 0 file whose FramesTotal is wrong.
    old_file()
    {
        auto recipe = media_test::dpg_recipe(clip);
        // The clip holds 30 pictures, so 5 gives the rebuild a count to correct and the report a
        // sentence to tell.
        recipe.fields.frames_total = 5;
        velmux_test::write_file(input, velmux_test::build_dpg(recipe));
    }

    flow::rebuild_request request(int version) const
    {
        flow::rebuild_request asked;
        asked.input = input;
        asked.output = output;
        asked.version = version;
        // The identity is read from disk at each call, so a request describes the file as it is at
        // that moment. The input must open as a DPG file, since the result is used unchecked.
        asked.expected = dpg::open_dpg(input).file->identity;
        return asked;
    }
};

TEST(window_rebuild, tellsWhatWasMadeRightWithProgressOverBothStreams)
{
    const old_file f;
    // Starting below zero lets a first report of 0 pass the check that progress never goes back.
    std::int64_t last_done = -1;
    std::int64_t last_total = -1;
    const auto outcome = flow::media_rebuild()(f.request(4), [&](std::int64_t done, std::int64_t total) {
        // Equal values are allowed: a report may repeat the last figure but not fall behind it.
        EXPECT_GE(done, last_done);
        last_done = done;
        last_total = total;
        // True lets the work go on; false is how the caller cancels.
        return true;
    });
    ASSERT_TRUE(outcome.ok()) << outcomes::line(*outcome.error);
    // Progress is counted in stream bytes, audio and video together, so the header, the GOP list
    // and the thumbnail are not part of the total.
    EXPECT_EQ(last_total, static_cast<std::int64_t>(f.clip.audio.size() + f.clip.video.size()));
    EXPECT_EQ(last_done, last_total);
    // The vectors are compared whole, so a missing, extra or reordered sentence fails as well.
    EXPECT_EQ(outcome.done,
              (std::vector<std::string>{"Version 0 made 4", "FramesTotal corrected from 5 to 30",
                                        "GOP list made from the video stream", "Thumbnail taken from the video"}));
    const auto written = dpg::open_dpg(f.output);
    ASSERT_TRUE(written.file);
    EXPECT_EQ(written.file->header.FramesTotal, 30);
}

TEST(window_rebuild, cancelOrAChangedFileLeavesNothing)
{
    const old_file f;
    const auto before = velmux_test::read_file(f.input);
    // The callback says yes while nothing is done and no at the first report above 0, so the
    // cancel arrives with the copy already begun.
    const auto cancelled =
        flow::media_rebuild()(f.request(2), [](std::int64_t done, std::int64_t) { return done == 0; });
    EXPECT_TRUE(cancelled.cancelled);
    // A cancel is an outcome of its own and carries no error to show.
    EXPECT_FALSE(cancelled.error);

    auto request = f.request(2);
    // One nanosecond on the expected time is enough to make the file count as changed. The file
    // itself is not touched, so its bytes can still be compared below.
    request.expected->modified_ns += 1;
    const auto changed = flow::media_rebuild()(request, {});
    EXPECT_FALSE(changed.ok());
    ASSERT_TRUE(changed.error);
    EXPECT_EQ(changed.error->kind, outcomes::kind::changed_on_disk);

    // Both attempts name the same output, so this one look at the folder covers both: no new.dpg
    // and no partial file under another name.
    EXPECT_EQ(velmux_test::folder_entries(f.dir.path()), (std::vector<std::string>{"old.dpg"}));
    EXPECT_EQ(velmux_test::read_file(f.input), before);
}

// The outcome the command line and the window both tell from, for streams the scan refuses only once
// it has read them: the copy made so far goes, an existing output keeps every byte.
TEST(make_dpg, refusalsFoundByTheScanLeaveTheOutputAsItWas)
{
    velmux_test::temp_dir dir;
    const auto& clip = media_test::shared_clip("fps15_mono");
    const auto output = dir.file("out.dpg");
    velmux_test::write_file(output, bytes{1, 2, 3});
    // A sequence header, then nothing that is a picture.
    const auto no_pictures = dir.file("np.m1v");
    // Twelve bytes are the start code's four and the eight fixed bytes of an MPEG-1 sequence
    // header.
    velmux_test::write_file(no_pictures, velmux_test::slice(clip.video, 0, 12));

    streams::mux_request request;
    request.video = no_pictures;
    request.audio = clip.audio_path;
    request.output = output;
    // With overwriting allowed, the existing output is no reason to refuse, and the run gets as
    // far as reading the video.
    request.overwrite = true;
    const auto outcome = streams::mux_streams(request);
    EXPECT_TRUE(outcome.failure && outcomes::is_input_fault(outcome.failure->kind));
    EXPECT_EQ(outcomes::line(*outcome.failure),
              no_pictures + ": holds no picture in its video stream; nothing was written");
    EXPECT_EQ(velmux_test::read_file(output), (bytes{1, 2, 3}));
    EXPECT_EQ(velmux_test::folder_entries(dir.path()), (std::vector<std::string>{"np.m1v", "out.dpg"}));
}

// Both calls return something that tests false on success. The checks are EXPECT because ASSERT
// returns without a value and cannot stand in a function that returns one. A file without a
// thumbnail gives an empty vector.
std::vector<std::uint8_t> thumbnail_of(const std::string& path)
{
    io::input_file file;
    std::optional<std::vector<std::uint8_t>> packed;
    EXPECT_FALSE(file.open(path));
    EXPECT_FALSE(dpg::read_thumbnail(file, packed));
    return packed.value_or(std::vector<std::uint8_t>{});
}

// A build without FFmpeg passes no decoding: a thumbnail from the video is black and says why, an image
// is refused before anything is written, and a version 4 file that stays version 4 keeps its own.
TEST(make_dpg, withoutDecodersTheThumbnailIsBlackAnImageRefusedAndAFilesOwnKept)
{
    velmux_test::temp_dir dir;
    const auto& clip = media_test::shared_clip("fps15_mono");
    streams::mux_request mux;
    mux.video = clip.video_path;
    mux.audio = clip.audio_path;
    mux.output = dir.file("black.dpg");
    const auto black = streams::mux_streams(mux);
    ASSERT_TRUE(black.ok()) << outcomes::line(*black.failure);
    ASSERT_EQ(black.warnings.size(), 1U);
    EXPECT_EQ(outcomes::line(black.warnings[0]), clip.video_path +
                                                     ": no picture for the thumbnail (this build of Velmux has no "
                                                     "picture decoder); the thumbnail is black");
    EXPECT_EQ(black.frames_total, 30);
    EXPECT_EQ(thumbnail_of(mux.output), dpg::black_thumbnail());

    mux.output = dir.file("image.dpg");
    // The video's path will do as the image, because the refusal comes from the lack of a decoder
    // and not from what the file holds.
    mux.thumbnail = clip.video_path;
    const auto refused = streams::mux_streams(mux);
    EXPECT_TRUE(refused.failure && outcomes::is_input_fault(refused.failure->kind));
    EXPECT_EQ(outcomes::line(*refused.failure),
              clip.video_path + ": this build of Velmux has no picture decoder; nothing was written");
    EXPECT_FALSE(std::filesystem::exists(mux.output));

    mux.output = dir.file("picture.dpg");
    // Dropping the image makes the thumbnail come from the video again, this time with a decoder
    // to draw it.
    mux.thumbnail.reset();
    mux.pictures = media::ffmpeg_pictures();
    ASSERT_TRUE(streams::mux_streams(mux).ok());
    const auto own = thumbnail_of(mux.output);
    // Were this thumbnail black too, the comparison at the end could not tell a kept one from a
    // new black one.
    EXPECT_NE(own, dpg::black_thumbnail());
    streams::rebuild_request rebuild;
    rebuild.input = mux.output;
    rebuild.output = dir.file("rebuilt.dpg");
    // The request sets neither a version nor a decoder, so the picture in the result can come from
    // nowhere but the input file.
    const auto kept = streams::rebuild_dpg(rebuild);
    ASSERT_TRUE(kept.ok()) << outcomes::line(*kept.failure);
    EXPECT_TRUE(kept.thumbnail_kept);
    EXPECT_TRUE(kept.warnings.empty());
    EXPECT_EQ(thumbnail_of(rebuild.output), own);
}

} // namespace
