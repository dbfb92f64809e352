#include "streams/make_dpg.h"
#include "streams/messages.h"
#include "streams/salvage.h"

#include "media/picture.h"

#include "dpg_fixture.h"
#include "fat_image.h"
#include "outcomes/words.h"
#include "shared_clips.h"
#include "start_codes.h"
#include "stream_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Rebuild of cut copies: a version 4 file of ffmpeg's streams cut at one offset after another, each
// result read back by the test's own reading of the header, the Layer II frames and the start codes
// (not by Velmux's readers), and its streams decoded by ffmpeg.
namespace {

using velmux_test::bytes;
using velmux_test::le32;

// ---- The test's own reading of what a rebuild wrote.

struct written_file {
    // What the header's ranges name.
    bytes audio;
    bytes video;
    bytes thumbnail;                                             // its tag and pixels
    std::vector<std::pair<std::int64_t, std::int64_t>> gop_list; // frame, offset
    std::int64_t gop_end = 0;
    std::int64_t file_size = 0;
    // The header's fields.
    char version = 0;
    std::int64_t frames_total = 0;
    std::int64_t fps = 0;
    std::int64_t sample_rate = 0;
    std::int64_t channels = 0;
};

written_file read_written(const bytes& file)
{
    written_file w;
    w.file_size = static_cast<std::int64_t>(file.size());
    w.version = static_cast<char>(file.at(3));
    w.frames_total = le32(file, 4);
    w.fps = file.at(8) | (file.at(9) << 8);
    w.sample_rate = le32(file, 12);
    w.channels = le32(file, 16);
    w.audio =
        velmux_test::slice(file, static_cast<std::size_t>(le32(file, 20)), static_cast<std::size_t>(le32(file, 24)));
    w.video =
        velmux_test::slice(file, static_cast<std::size_t>(le32(file, 28)), static_cast<std::size_t>(le32(file, 32)));
    const auto gop_offset = static_cast<std::size_t>(le32(file, 36));
    const auto gop_size = static_cast<std::size_t>(le32(file, 40));
    for (std::size_t at = gop_offset; at + 8 <= gop_offset + gop_size; at += 8) {
        w.gop_list.emplace_back(le32(file, at), le32(file, at + 4));
    }
    w.gop_end = static_cast<std::int64_t>(gop_offset + gop_size);
    w.thumbnail = velmux_test::slice(file, 48, 4 + 256 * 192 * 2);
    return w;
}

// The MPEG-1 Layer II frames of `audio` one after another from its first byte, as their headers'
// bit rate, sample rate and padding size them; the ends of the whole ones.
std::vector<std::size_t> layer2_frame_ends(const bytes& audio)
{
    constexpr int kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    constexpr int rates[] = {44100, 48000, 32000, 0};
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    while (at + 4 <= audio.size() && audio[at] == 0xFF && (audio[at + 1] & 0xFE) == 0xFC) {
        const int rate = rates[(audio[at + 2] >> 2) & 3];
        const int size = 144000 * kbps[audio[at + 2] >> 4] / rate + ((audio[at + 2] >> 1) & 1);
        if (size <= 0 || at + static_cast<std::size_t>(size) > audio.size()) {
            break;
        }
        at += static_cast<std::size_t>(size);
        ends.push_back(at);
    }
    return ends;
}

// What of a cut video stream a decoder shows: the pictures whose slices a start code of another kind
// ends within the bytes there are, as long as no picture shown earlier is missing; and where the
// last of them ends.
struct whole_part {
    std::int64_t pictures = 0;
    std::size_t end = 0;
};
whole_part whole_pictures_of(const bytes& there)
{
    const auto codes = velmux_test::find_start_codes(there);
    const auto pictures = velmux_test::oracle_pictures(there);
    whole_part part;
    std::int64_t highest = -1;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::optional<std::size_t> end;
        bool slice = false;
        for (const auto& code : codes) {
            if (code.offset <= pictures[i].offset) {
                continue;
            }
            if (code.code >= 0x01 && code.code <= 0xAF) {
                slice = true;
            } else if (slice && code.offset + 4 <= static_cast<std::int64_t>(there.size())) {
                end = static_cast<std::size_t>(code.offset);
                break;
            }
        }
        if (!end) {
            break;
        }
        highest = std::max(highest, pictures[i].display_number);
        if (highest == static_cast<std::int64_t>(i)) {
            part = {static_cast<std::int64_t>(i) + 1, *end};
        }
    }
    return part;
}

// ---- The cut copies.

struct cut_copy {
    velmux_test::temp_dir dir;
    const media_test::clip& clip;
    bytes original;
    std::size_t audio_offset = 0;
    std::size_t video_offset = 0;
    std::vector<velmux_test::oracle_picture> pictures;

    explicit cut_copy(const std::string& name)
        : clip(media_test::shared_clip(name)),
          original(media_test::build_dpg_with_gop_list(clip, media_test::gop_entries(clip.video), '4')),
          audio_offset(52 + 256 * 192 * 2), video_offset(audio_offset + clip.audio.size()),
          pictures(velmux_test::oracle_pictures(clip.video))
    {
    }

    std::string cut_at(std::size_t size) const
    {
        const auto path = dir.file("cut.dpg");
        velmux_test::write_file(path, velmux_test::slice(original, 0, size));
        return path;
    }
};

// The length of `pictures` in tenths of a second, cut down, as the sentence about a short copy gives it:
// "1.2 s", "2 s".
std::string tenths_text(std::int64_t pictures, std::int64_t rate_num, std::int64_t rate_den)
{
    const auto tenths = pictures * 10 * rate_den / rate_num;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

streams::making_outcome rebuild(const std::string& input, const std::string& output)
{
    streams::rebuild_request request;
    request.input = input;
    request.output = output;
    request.version = 4;
    request.overwrite = true;
    request.pictures = media::ffmpeg_pictures();
    return streams::rebuild_dpg(request);
}

std::string decoded_frames(const std::string& path)
{
    const auto probed = velmux_test::run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                          "stream=nb_read_frames", "-of", "default=noprint_wrappers=1", path});
    return probed.output;
}

// Where the cut lies, from the clip's layout and its pictures.
enum class where {
    header,
    extra_header,
    thumbnail,
    audio,
    video_start,
    first_sequence_header,
    picture,
    picture_start,
    after_picture_start_code,
    later_sequence_header,
    last_picture,
    gop_list
};

struct cut_case {
    const char* name;
    const char* clip;
    where at;
    std::int64_t kept;       // pictures, as counted by hand from the clip's picture types
    std::size_t picture = 0; // the picture the cut is about, in stream order
};

void PrintTo(const cut_case& c, std::ostream* out)
{
    *out << c.name;
}

std::size_t cut_offset(const cut_copy& f, const cut_case& c)
{
    const auto picture = [&](std::size_t i) { return f.pictures.at(i); };
    switch (c.at) {
    case where::header: return 20;
    case where::extra_header: return 45;
    case where::thumbnail: return 52 + 1000;
    case where::audio: return f.audio_offset + f.clip.audio.size() / 2;
    case where::video_start: return f.video_offset;
    case where::first_sequence_header: return f.video_offset + 6;
    case where::picture: return f.video_offset + static_cast<std::size_t>(picture(c.picture).offset) + 40;
    case where::picture_start: return f.video_offset + static_cast<std::size_t>(picture(c.picture).start);
    case where::after_picture_start_code:
        return f.video_offset + static_cast<std::size_t>(picture(c.picture).start) + 4;
    case where::later_sequence_header: return f.video_offset + static_cast<std::size_t>(picture(c.picture).start) + 6;
    case where::last_picture: return f.video_offset + static_cast<std::size_t>(f.pictures.back().offset) + 40;
    case where::gop_list: return f.original.size() - 3;
    }
    return 0;
}

class cut_copies : public testing::TestWithParam<cut_case> {};

// Every cut keeps what a decoder shows of the pictures there are, the sound to their length, and a
// header, a GOP list and the thumbnail that fit them; or, with no whole picture, writes nothing and
// says so.
TEST_P(cut_copies, keepEveryWholePictureAndTheSoundToTheirLength)
{
    const auto& c = GetParam();
    const cut_copy f(c.clip);
    if (c.at == where::later_sequence_header) {
        // The picture begins a GOP with a sequence header of its own.
        ASSERT_EQ(f.clip.video.at(static_cast<std::size_t>(f.pictures.at(c.picture).start) + 3), 0xB3);
    }
    const auto size = cut_offset(f, c);
    const auto input = f.cut_at(size);
    const auto output = f.dir.file("out.dpg");
    const auto outcome = rebuild(input, output);

    const auto fps = static_cast<double>(f.clip.recipe.rate_num) / f.clip.recipe.rate_den;
    const auto whole = static_cast<std::int64_t>(f.pictures.size());
    const bytes video_there =
        size > f.video_offset ? velmux_test::slice(f.clip.video, 0, size - f.video_offset) : bytes{};
    const auto expected = size >= f.video_offset + f.clip.video.size() ? whole_part{whole, f.clip.video.size()}
                                                                       : whole_pictures_of(video_there);
    const bool cut = size < f.video_offset + f.clip.video.size();
    EXPECT_EQ(expected.pictures, c.kept);

    if (c.at == where::header) {
        EXPECT_EQ(outcomes::line(*outcome.failure), input + ": ends inside its DPG header of 52 bytes");
    }
    if (expected.pictures == 0) {
        EXPECT_TRUE(outcome.failure && outcomes::is_input_fault(outcome.failure->kind));
        if (c.at != where::header) {
            EXPECT_EQ(outcomes::line(*outcome.failure),
                      input + ": cannot be rebuilt: 0 of " + std::to_string(whole) +
                          " pictures, 0 s of 2 s, are in the file; the rest of the copy is missing; "
                          "nothing was written");
        }
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    ASSERT_TRUE(outcome.ok()) << outcomes::line(*outcome.failure);
    EXPECT_EQ(outcome.salvaged.has_value(), cut);
    if (cut) {
        EXPECT_EQ(outcomes::line(*outcome.salvage_note),
                  input + ": " + std::to_string(expected.pictures) + " of " + std::to_string(whole) + " pictures, " +
                      tenths_text(expected.pictures, f.clip.recipe.rate_num, f.clip.recipe.rate_den) +
                      " of 2 s, are in the file; the rest of the copy is missing; " + output +
                      " holds the part that is there");
    }

    const auto w = read_written(velmux_test::read_file(output));
    EXPECT_EQ(w.version, '4');
    EXPECT_EQ(w.frames_total, expected.pictures);
    EXPECT_EQ(w.fps, f.clip.fps_field());
    EXPECT_EQ(w.sample_rate, f.clip.recipe.sample_rate);
    EXPECT_EQ(w.channels, 0);
    EXPECT_TRUE(w.video == velmux_test::slice(f.clip.video, 0, expected.end));
    // The sound's whole frames nearest to the pictures' length.
    const auto frame_ends = layer2_frame_ends(f.clip.audio);
    const auto wanted = std::min<std::size_t>(
        frame_ends.size(), static_cast<std::size_t>(std::llround(static_cast<double>(expected.pictures) / fps *
                                                                 f.clip.recipe.sample_rate / 1152.0)));
    const auto audio_end = cut ? frame_ends.at(wanted - 1) : f.clip.audio.size();
    EXPECT_TRUE(w.audio == velmux_test::slice(f.clip.audio, 0, audio_end)) << w.audio.size() << " bytes of audio";
    std::vector<std::pair<std::int64_t, std::int64_t>> entries;
    for (const auto& e : velmux_test::oracle_gop_entries(w.video)) {
        entries.emplace_back(e.frame, e.offset);
    }
    EXPECT_EQ(w.gop_list, entries);
    EXPECT_TRUE(w.thumbnail == velmux_test::slice(f.original, 48, w.thumbnail.size()));
    EXPECT_EQ(w.gop_end, w.file_size);

    // ffmpeg decodes every picture and every audio frame kept.
    const auto video = f.dir.file("kept.m1v");
    const auto audio = f.dir.file("kept.mp2");
    velmux_test::write_file(video, w.video);
    velmux_test::write_file(audio, w.audio);
    const auto probed = media_test::probe_pictures(video);
    EXPECT_EQ(probed.pictures, expected.pictures);
    EXPECT_EQ(decoded_frames(audio), "nb_read_frames=" + std::to_string(cut ? wanted : frame_ends.size()) + "\n");
    EXPECT_EQ(velmux_test::run({"ffmpeg", "-v", "error", "-xerror", "-i", video, "-i", audio, "-map", "0", "-map", "1",
                                "-f", "null", "-"})
                  .exit_code,
              0);
}

INSTANTIATE_TEST_SUITE_P(
    salvage, cut_copies,
    testing::Values(cut_case{"insideTheHeader", "fps25_stereo", where::header, 0},
                    cut_case{"insideTheExtraHeader", "fps25_stereo", where::extra_header, 0},
                    cut_case{"insideTheThumbnail", "fps25_stereo", where::thumbnail, 0},
                    cut_case{"insideTheAudio", "fps25_stereo", where::audio, 0},
                    cut_case{"atTheVideosStart", "fps25_stereo", where::video_start, 0},
                    cut_case{"insideTheFirstSequenceHeader", "fps25_stereo", where::first_sequence_header, 0},
                    cut_case{"insideAPicture", "fps25_stereo", where::picture, 20, 20},
                    cut_case{"atTheNextPicturesFirstByte", "fps25_stereo", where::picture_start, 19, 20},
                    cut_case{"afterTheNextPicturesStartCode", "fps25_stereo", where::after_picture_start_code, 20, 20},
                    cut_case{"insideALaterSequenceHeader", "fps25_stereo", where::later_sequence_header, 24, 24},
                    cut_case{"insideTheLastPicture", "fps25_stereo", where::last_picture, 49},
                    cut_case{"insideTheGopList", "fps25_stereo", where::gop_list, 50},
                    // Stream order I0 P3 B1 B2 P6 B4 B5 P9 B7 B8, then an open GOP: a P picture is kept only
                    // with the B pictures shown before it.
                    cut_case{"beforeTheBPicturesShownAheadOfAP", "fps25_mono_b", where::picture, 7, 8},
                    cut_case{"afterTheBPicturesShownAheadOfAP", "fps25_mono_b", where::picture, 4, 4},
                    cut_case{"insideALaterSequenceHeaderWithBPictures", "fps25_mono_b", where::later_sequence_header,
                             10, 10}),
    [](const testing::TestParamInfo<cut_case>& info) { return std::string(info.param.name); });

// A copy whose audio comes after its video, cut in its audio: every picture stays, the sound stops at its
// last whole frame, and the line says so; cut in its video, the pictures there stay without sound.
TEST(salvage, aCopyCutInItsSoundKeepsEveryPictureAndTheWholeFramesOfSound)
{
    velmux_test::temp_dir dir;
    const auto& clip = media_test::shared_clip("fps25_stereo");
    auto recipe = media_test::dpg_recipe(clip);
    recipe.fields.video_offset = 36;
    recipe.fields.audio_offset = 36 + static_cast<std::int32_t>(clip.video.size());
    auto file = velmux_test::build_dpg(recipe);
    const auto ends = layer2_frame_ends(clip.audio);
    const std::size_t cut = 36 + clip.video.size() + ends.at(30) + 100; // inside frame 31
    const auto input = dir.file("late_sound.dpg");
    const auto output = dir.file("out.dpg");

    const auto pictures = velmux_test::oracle_pictures(clip.video);
    struct cut_row {
        const char* where;
        std::size_t size;
        std::string said;
        std::int64_t frames;
        bytes video;
        bytes audio;
    };
    const std::vector<cut_row> rows{
        {"in the sound", cut, ": all 50 pictures, 2 s, are in the file, but the sound only up to 1.1 s", 50, clip.video,
         velmux_test::slice(clip.audio, 0, ends.at(30))},
        // The sound after the video is lost whole: the pictures there stay, without sound.
        {"in the video",
         36 + static_cast<std::size_t>(pictures.at(30).offset) + 40,
         ": 30 of 50 pictures, 1.2 s of 2 s, are in the file, and the sound only up to 0 s",
         30,
         velmux_test::slice(clip.video, 0, static_cast<std::size_t>(pictures.at(30).start)),
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        file.resize(row.size);
        velmux_test::write_file(input, file);
        const auto outcome = rebuild(input, output);
        ASSERT_TRUE(outcome.ok()) << outcomes::line(*outcome.failure);
        EXPECT_EQ(outcomes::line(*outcome.salvage_note),
                  input + row.said + "; the rest of the copy is missing; " + output + " holds the part that is there");
        const auto w = read_written(velmux_test::read_file(output));
        EXPECT_EQ(w.frames_total, row.frames);
        EXPECT_TRUE(w.video == row.video);
        EXPECT_TRUE(w.audio == row.audio);
    }
}

// The header's AudioSampleRate and AudioChannels come from the audio stream, as FramesTotal from the video,
// so that the check has nothing left to warn of.
TEST(salvage, theHeaderTakesTheSoundsRateAndChannelsFromItsFrames)
{
    velmux_test::temp_dir dir;
    const auto& clip = media_test::shared_clip("fps15_mono");
    auto recipe = media_test::dpg_recipe(clip);
    recipe.fields.audio_sample_rate = -44100;
    recipe.fields.audio_channels = 2;
    const auto input = dir.file("wrong.dpg");
    const auto output = dir.file("right.dpg");
    velmux_test::write_file(input, velmux_test::build_dpg(recipe));
    const auto outcome = rebuild(input, output);
    ASSERT_TRUE(outcome.ok()) << outcomes::line(*outcome.failure);
    const auto written = velmux_test::read_file(output);
    EXPECT_EQ(le32(written, 12), 32000);
    EXPECT_EQ(le32(written, 16), 0);
}

// What of a cut copy is there, in its sentence: a time of a minute or more in minutes and seconds, a
// shorter one in tenths of a second (else "0:00 of 0:06"), each cut down to what is there.
TEST(salvage, theSentenceGivesAShortCopysTimesInTenthsOfASecond)
{
    struct row {
        const char* name;
        std::int64_t pictures;
        std::int64_t pictures_whole;
        double fps;
        const char* said;
    };
    const std::vector<row> rows{
        {"three minutes", 2314, 4320, 24, "2,314 of 4,320 pictures, 1:36 of 3:00, are in the file"},
        {"one minute", 15, 1440, 24, "15 of 1,440 pictures, 0.6 s of 1:00, are in the file"},
        {"just under a minute", 1439, 1440, 24, "1,439 of 1,440 pictures, 59.9 s of 1:00, are in the file"},
        {"six seconds", 15, 144, 24, "15 of 144 pictures, 0.6 s of 6 s, are in the file"},
        {"nothing", 0, 10, 24, "0 of 10 pictures, 0 s of 0.4 s, are in the file"},
        {"a third of a second", 10, 30, 30, "10 of 30 pictures, 0.3 s of 1 s, are in the file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        streams::salvage_facts facts;
        facts.video_cut = true;
        facts.pictures = r.pictures;
        facts.pictures_whole = r.pictures_whole;
        facts.frames_total = r.pictures_whole;
        facts.fps = r.fps;
        EXPECT_EQ(streams::text::cut_copy(facts), std::string(r.said) + "; the rest of the copy is missing");
    }
}

// A real interrupted copy: cp onto a FAT card that is too small for the file stops at ENOSPC, and the
// part that reached the card (read back from the image by mtools) is what rebuild salvages from the
// mount.
TEST(salvage, aCopyThatFilledTheCardIsSalvagedFromTheCard)
{
    velmux_test::temp_dir dir;
    media_test::clip_recipe recipe;
    recipe.name = "card_clip";
    recipe.rate_num = 25;
    recipe.frames = 300;
    const auto clip = media_test::encode_clip(dir.path().string(), recipe);
    const auto movie = media_test::build_dpg_with_gop_list(clip, media_test::gop_entries(clip.video), '4');
    const auto source = dir.file("movie.dpg");
    velmux_test::write_file(source, movie);
    velmux_test::fat_image card(dir.path(), 320);
    if (!card.refusal().empty()) {
        GTEST_SKIP() << card.refusal();
    }
    ASSERT_GT(movie.size(), 340U * 1024U) << "the file must not fit on the card";

    const auto copied = velmux_test::run({"cp", source, card.file("movie.dpg")});
    EXPECT_NE(copied.exit_code, 0) << "cp filled the card";
    const auto output = dir.file("saved.dpg");
    const auto outcome = rebuild(card.file("movie.dpg"), output);
    ASSERT_TRUE(card.unmount());
    const auto there = card.bytes("movie.dpg");
    ASSERT_LT(there.size(), movie.size());
    ASSERT_TRUE(there == velmux_test::slice(movie, 0, there.size())) << "a copy cut short, not a changed one";

    const std::size_t video_offset = 52 + 256 * 192 * 2 + clip.audio.size();
    ASSERT_GT(there.size(), video_offset) << "the card holds part of the video";
    const auto expected = whole_pictures_of(velmux_test::slice(clip.video, 0, there.size() - video_offset));
    ASSERT_TRUE(expected.pictures > 0 && expected.pictures < 300) << expected.pictures;
    ASSERT_TRUE(outcome.ok()) << outcomes::line(*outcome.failure);
    ASSERT_TRUE(outcome.salvaged);
    EXPECT_EQ(outcome.salvaged->pictures, expected.pictures);
    EXPECT_EQ(outcome.salvaged->pictures_whole, 300);
    const auto w = read_written(velmux_test::read_file(output));
    EXPECT_EQ(w.frames_total, expected.pictures);
    EXPECT_TRUE(w.video == velmux_test::slice(clip.video, 0, expected.end));
    const auto video = dir.file("saved.m1v");
    velmux_test::write_file(video, w.video);
    EXPECT_EQ(media_test::probe_pictures(video).pictures, expected.pictures);
}

} // namespace
