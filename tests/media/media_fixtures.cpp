/*
 * Makes test clips by running ffmpeg and lays DPG files around them at offsets worked out here. A
 * clip keeps its streams both as files and as bytes; dpg_recipe turns the bytes into a version 0
 * layout, and build_dpg_with_gop_list moves that layout to make room for a longer header, a
 * thumbnail and a GOP list. Offsets in the header and the order in which the parts are joined must
 * agree, so a change to one needs the other changed too. File names come from the recipe's name,
 * so recipes encoded into one folder need different names.
 */
#include "media_fixtures.h"

#include "start_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace media_test {

namespace {

// One MPEG-1 video elementary stream of `frames` frames.
void encode_video(const clip_recipe& recipe, int frames, bool b_pictures, const std::string& path)
{
    // The rate is passed as a fraction so that one such as 30000/1001 stays exact.
    const std::string rate = std::to_string(recipe.rate_num) + "/" + std::to_string(recipe.rate_den);
    // MPEG-1 has a fixed table of frame rates, and ffmpeg's encoder refuses others, such as 15
    // fps, unless told to be less strict.
    std::vector<std::string> options{
        "-frames:v", std::to_string(frames), "-c:v", "mpeg1video", "-strict", "unofficial", "-q:v", "8", "-g", "12"};
    if (b_pictures) {
        options.insert(options.end(), {"-bf", "2"});
    }
    options.insert(options.end(), {"-f", "mpeg1video"});
    velmux_test::ffmpeg_encode("testsrc=size=256x192:rate=" + rate, options, path);
}

} // namespace

clip encode_clip(const std::string& folder, const clip_recipe& recipe)
{
    clip c;
    c.recipe = recipe;
    c.video_path = folder + "/" + recipe.name + ".m1v";
    c.audio_path = folder + "/" + recipe.name + ".mp2";
    // The cast comes first so that the division keeps its fraction: 30 frames at 15/1 last 2 s,
    // and 30 at 30000/1001 last 1.001 s.
    const double seconds = static_cast<double>(recipe.frames) * recipe.rate_den / recipe.rate_num;
    const double audio_seconds = recipe.audio_seconds > 0 ? recipe.audio_seconds : seconds;
    // plain_frames counts only together with b_pictures, and must be less than frames because the
    // second stream gets the difference: 150 of 200 leaves it 50.
    if (recipe.b_pictures && recipe.plain_frames > 0) {
        // Two streams one after the other, as an encoder that changed its settings midway writes them.
        const auto first = folder + "/" + recipe.name + "-plain.m1v";
        const auto second = folder + "/" + recipe.name + "-b.m1v";
        encode_video(recipe, recipe.plain_frames, false, first);
        encode_video(recipe, recipe.frames - recipe.plain_frames, true, second);
        auto both = velmux_test::read_file(first);
        const auto rest = velmux_test::read_file(second);
        both.insert(both.end(), rest.begin(), rest.end());
        velmux_test::write_file(c.video_path, both);
        std::filesystem::remove(first);
        std::filesystem::remove(second);
    } else {
        encode_video(recipe, recipe.frames, recipe.b_pictures, c.video_path);
    }
    velmux_test::encode_mp2_tone(c.audio_path, recipe.sample_rate, recipe.channels, audio_seconds);
    // Read back last, once the joined or single stream is in place, so the bytes held in memory
    // are those of the files.
    c.video = velmux_test::read_file(c.video_path);
    c.audio = velmux_test::read_file(c.audio_path);
    return c;
}

velmux_test::dpg_file_contents dpg_recipe(const clip& c)
{
    velmux_test::dpg_file_contents recipe;
    auto& f = recipe.fields;
    f.frames_total = c.recipe.frames;
    // The field holds the rate times 256, cut to a whole number: 15 fps is 3840, 30000/1001 is
    // 7672.
    f.fps = c.fps_field();
    f.audio_sample_rate = c.recipe.sample_rate;
    f.audio_channels = 0;
    // 36 bytes is the whole version 0 header. Audio of 1000 bytes would put the video at 1036.
    f.audio_offset = 36;
    f.audio_size = static_cast<std::int32_t>(c.audio.size());
    f.video_offset = f.audio_offset + f.audio_size;
    f.video_size = static_cast<std::int32_t>(c.video.size());
    recipe.audio = c.audio;
    recipe.video = c.video;
    return recipe;
}

std::vector<gop_entry> gop_entries(const velmux_test::bytes& video)
{
    std::vector<gop_entry> entries;
    for (const auto& entry : velmux_test::oracle_gop_entries(video)) {
        // Offsets count from the start of the video stream, not of the DPG file, as the oracle is
        // given the stream alone.
        entries.push_back({static_cast<std::uint32_t>(entry.frame), static_cast<std::uint32_t>(entry.offset)});
    }
    return entries;
}

velmux_test::bytes gop_list_bytes(const std::vector<gop_entry>& entries)
{
    // Each entry takes 8 bytes, frame then offset, both little-endian: {12, 900} becomes 0C 00 00
    // 00 84 03 00 00. No entries give no bytes.
    velmux_test::bytes out(entries.size() * 8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        velmux_test::put_le32(out, i * 8, entries[i].frame);
        velmux_test::put_le32(out, i * 8 + 4, entries[i].offset);
    }
    return out;
}

velmux_test::bytes test_thumbnail()
{
    velmux_test::bytes pixels(256 * 192 * 2);
    for (std::size_t i = 0; i < 256 * 192; ++i) {
        const auto x = static_cast<std::uint32_t>(i % 256);
        const auto y = static_cast<std::uint32_t>(i / 256);
        // Each term fits its own 5 bits, as 191 / 6, 255 / 8 and x % 32 all stop at 31. The pixel
        // at x = 9, y = 13 is 0x8000 | 2 << 10 | 1 << 5 | 9, which is 0x8829.
        velmux_test::put_le16(pixels, i * 2,
                              static_cast<std::uint16_t>(0x8000U | ((y / 6) << 10) | ((x / 8) << 5) | (x % 32)));
    }
    return pixels;
}

velmux_test::bytes build_dpg_with_gop_list(const clip& c, const std::vector<gop_entry>& entries, char version,
                                           const velmux_test::bytes& thumbnail)
{
    auto recipe = dpg_recipe(c);
    recipe.fields.version = version;
    // The version is the character, not the number: anything but '4' takes the 48-byte layout and
    // ignores the thumbnail.
    const std::int32_t header_size = version == '4' ? 52 : 48;
    const auto pixels = version == '4' ? (thumbnail.empty() ? test_thumbnail() : thumbnail) : velmux_test::bytes{};
    // dpg_recipe placed the streams behind a 36-byte header, so both offsets are set again. With
    // 256 x 192 pixels of 2 bytes, version 4 audio starts at 52 + 98304 = 98356.
    recipe.fields.audio_offset = header_size + static_cast<std::int32_t>(pixels.size());
    recipe.fields.video_offset = recipe.fields.audio_offset + recipe.fields.audio_size;
    const auto list = gop_list_bytes(entries);
    const auto gop_offset = static_cast<std::uint32_t>(recipe.fields.video_offset + recipe.fields.video_size);
    // These bytes follow the first 36, so index 0 here is byte 36 of the file and index 12 is byte
    // 48, where the tag goes.
    recipe.extra_header.assign(static_cast<std::size_t>(header_size - 36), 0);
    velmux_test::put_le32(recipe.extra_header, 0, gop_offset);
    velmux_test::put_le32(recipe.extra_header, 4, static_cast<std::uint32_t>(list.size()));
    if (version == '4') {
        const std::string tag = "THM0";
        std::copy(tag.begin(), tag.end(), recipe.extra_header.begin() + 12);
        // The pixels travel as part of the extra header, which puts them ahead of the audio as the
        // offset above expects.
        recipe.extra_header.insert(recipe.extra_header.end(), pixels.begin(), pixels.end());
    }
    auto out = velmux_test::build_dpg(recipe);
    // The list has to come directly after the video, because gop_offset was computed as the
    // video's end.
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

velmux_test::bytes build_dpg2(const clip& c, const std::vector<gop_entry>& entries)
{
    return build_dpg_with_gop_list(c, entries, '2');
}

} // namespace media_test
