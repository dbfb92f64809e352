/*
 * Makes DPG files that each strain one limit of a reader, such as a huge picture, a huge GOP list
 * or a missing start code. ffmpeg encodes a short tone and a short clip once, and most cases wrap
 * these in a header whose sizes or bytes are then bent. The large cases write only their real
 * bytes and extend the file with a hole. Header fields and file length are computed separately, so
 * a change to one layout has to be carried through both.
 */
#include "crafted_files.h"

#include "dpg_fixture.h"
#include "run_program.h"
#include "start_codes.h"

#include <fstream>
#include <stdexcept>

namespace velmux_test {
namespace {

// The rate is fixed point with eight fraction bits, so 15 pictures a second is stored as 3840.
constexpr std::int16_t fps_15 = 15 * 256;

// A DPG file of `size` bytes: `content` first, zeros (a hole) up to `size`, then `tail` at `tail_at`.
void write_sparse(const std::string& path, const bytes& content, std::uint64_t size, const bytes& tail = {},
                  std::uint64_t tail_at = 0)
{
    write_file(path, content);
    // Extending leaves a hole that reads as zeros. A size below the content's length would cut the
    // content instead.
    std::filesystem::resize_file(path, size);
    if (!tail.empty()) {
        // Opening for both reading and writing keeps what is there; an output-only stream would
        // truncate the file. The tail has to end within the size, or the file grows past it.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(tail_at));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
}

bytes list_bytes(const std::vector<oracle_entry>& entries)
{
    // Each entry takes eight bytes, the frame number and then the offset, both little-endian.
    bytes out(entries.size() * 8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put_le32(out, i * 8, static_cast<std::uint32_t>(entries[i].frame));
        put_le32(out, i * 8 + 4, static_cast<std::uint32_t>(entries[i].offset));
    }
    return out;
}

// Version 2 (or 4, with a plain thumbnail) around `audio` and `video`, the GOP list after the video:
// `list_size` bytes of it, of which `list` is the start.
bytes with_gop_list(char version, const bytes& audio, const bytes& video, std::int64_t frames, std::int64_t video_size,
                    const bytes& list, std::int64_t list_size)
{
    dpg_file_contents recipe;
    auto& f = recipe.fields;
    f.version = version;
    f.frames_total = static_cast<std::int32_t>(frames);
    f.fps = fps_15;
    f.audio_sample_rate = 32000;
    const std::int32_t header = version == '4' ? 52 : 48;
    // Two bytes a pixel make 98304 bytes, so the audio of a version 4 file starts at 52 + 98304 =
    // 98356.
    const std::int32_t thumbnail = version == '4' ? 256 * 192 * 2 : 0;
    f.audio_offset = header + thumbnail;
    f.audio_size = static_cast<std::int32_t>(audio.size());
    f.video_offset = f.audio_offset + f.audio_size;
    f.video_size = static_cast<std::int32_t>(video_size);
    // The extra header starts at file byte 36, so its positions 0, 4 and 12 are file bytes 36, 40
    // and 48. It is 12 bytes long for version 2 and 16 for version 4.
    recipe.extra_header.assign(static_cast<std::size_t>(header - 36), 0);
    put_le32(recipe.extra_header, 0, static_cast<std::uint32_t>(f.video_offset + video_size));
    put_le32(recipe.extra_header, 4, static_cast<std::uint32_t>(list_size));
    if (version == '4') {
        const std::string tag = "THM0";
        std::copy(tag.begin(), tag.end(), recipe.extra_header.begin() + 12);
        // The thumbnail is carried as part of the extra header, which puts it between the header
        // and the audio. The fill gives every pixel the same value.
        recipe.extra_header.resize(recipe.extra_header.size() + static_cast<std::size_t>(thumbnail), 0x80);
    }
    recipe.audio = audio;
    recipe.video = video;
    auto out = build_dpg(recipe);
    // The list can follow directly only when the whole video is present. When video_size promises
    // more, the caller has to extend the video first and place the list itself.
    if (static_cast<std::int64_t>(video.size()) == video_size) {
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

bytes encoded(const std::filesystem::path& folder, const std::string& name, const std::string& source,
              const std::vector<std::string>& options)
{
    const auto path = (folder / name).string();
    ffmpeg_encode(source, options, path);
    return read_file(path);
}

} // namespace

std::vector<crafted_file> write_crafted_files(const std::filesystem::path& folder)
{
    // Three seconds of sound match the 45 pictures at the 15 a second that the headers state, and
    // the sample rate equals their 32000.
    const auto audio = encoded(folder, "tone.mp2", "sine=frequency=440:sample_rate=32000:duration=3",
                               {"-ac", "1", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2"});
    // A GOP has at most 12 pictures, so the 45 pictures give at least four of them.
    const std::vector<std::string> mpeg1{"-frames:v", "45", "-c:v", "mpeg1video", "-q:v", "4",
                                         "-g",        "12", "-bf",  "2",          "-f",   "mpeg1video"};
    const auto video = encoded(folder, "clip.m1v", "testsrc=size=256x192:rate=25", mpeg1);
    const auto path = [&](const std::string& name) { return (folder / (name + ".dpg")).string(); };
    std::vector<crafted_file> files;

    // The first picture, then zeros: its last slice runs on.
    const auto codes = find_start_codes(video);
    // Start code 0x00 opens a picture. Cutting at the second one keeps the sequence header and all
    // of the first picture, with no later start code to end its last slice.
    std::int64_t second_picture = 0;
    int pictures = 0;
    for (const auto& code : codes) {
        if (code.code == 0x00 && ++pictures == 2) {
            second_picture = code.offset;
            break;
        }
    }
    const auto first_picture = slice(video, 0, static_cast<std::size_t>(second_picture));
    constexpr std::int64_t mib = std::int64_t{1} << 20;
    {
        const std::int64_t size = 270 * mib;
        const auto head = with_gop_list('4', audio, first_picture, 1, size, {}, 8);
        // The head ends with the real bytes of the first picture, so these are taken off before
        // the full video size is added. The result equals the list offset in the header. The eight
        // zero bytes written there are one entry, frame 0 at offset 0.
        const auto list_at =
            static_cast<std::uint64_t>(head.size()) + static_cast<std::uint64_t>(size) - first_picture.size();
        write_sparse(path("picture_270mib"), head, list_at + 8, bytes(8, 0), list_at);
        files.push_back({"picture_270mib", path("picture_270mib")});
    }
    {
        const auto head = with_gop_list('2', audio, video, 45, static_cast<std::int64_t>(video.size()), {}, 0);
        const auto list_at = static_cast<std::int64_t>(head.size());
        // The largest multiple of eight that keeps the end of the file within a signed 32-bit
        // offset. With the list at 100000, 2147383647 is rounded down to 2147383640.
        const std::int64_t list_size = (INT32_MAX - list_at) / 8 * 8;
        auto header = head;
        // The list size depends on the length of the head, so the head is built with size 0 and
        // byte 40 is filled in afterwards.
        put_le32(header, 40, static_cast<std::uint32_t>(list_size));
        write_sparse(path("sparse_gop_list"), header, static_cast<std::uint64_t>(list_at + list_size));
        files.push_back({"sparse_gop_list", path("sparse_gop_list")});
    }
    {
        dpg_file_contents recipe;
        // 4500 pictures at 15 a second claim five minutes of video.
        recipe.fields.frames_total = 4500;
        recipe.fields.fps = fps_15;
        recipe.fields.audio_sample_rate = 32000;
        recipe.fields.audio_offset = 36;
        recipe.fields.audio_size = static_cast<std::int32_t>(audio.size());
        recipe.fields.video_offset = recipe.fields.audio_offset + recipe.fields.audio_size;
        recipe.fields.video_size = 300'000'000;
        recipe.audio = audio;
        const auto head = build_dpg(recipe);
        // No video goes into the recipe, so the hole after the audio stands for all of it.
        write_sparse(path("no_start_codes"), head, head.size() + 300'000'000);
        files.push_back({"no_start_codes", path("no_start_codes")});
    }
    {
        const auto mpeg2 =
            encoded(folder, "clip.m2v", "testsrc=size=256x192:rate=25",
                    {"-frames:v", "45", "-c:v", "mpeg2video", "-q:v", "4", "-g", "12", "-bf", "2", "-f", "mpeg2video"});
        // The list is taken from this very stream, so the codec is the only unusual thing about
        // the file.
        const auto list = list_bytes(oracle_gop_entries(mpeg2));
        write_file(path("mpeg2_video"), with_gop_list('2', audio, mpeg2, 45, static_cast<std::int64_t>(mpeg2.size()),
                                                      list, static_cast<std::int64_t>(list.size())));
        files.push_back({"mpeg2_video", path("mpeg2_video")});
    }
    {
        write_file(path("empty_gop_list"),
                   with_gop_list('2', audio, video, 45, static_cast<std::int64_t>(video.size()), {}, 0));
        files.push_back({"empty_gop_list", path("empty_gop_list")});
    }
    {
        auto damaged = video;
        for (const auto& code : codes) {
            if (code.code == 0xB3) {
                // 12 bits of width, then 12 of height: the width 0.
                const auto at = static_cast<std::size_t>(code.offset) + 4;
                // A 256x192 header stores these three bytes as 10 00 C0. The width ends in the
                // upper half of the second byte, so the mask clears that half and keeps the top
                // four bits of the height. Stopping at the first sequence header leaves any later
                // ones intact.
                damaged[at] = 0;
                damaged[at + 1] &= 0x0F;
                break;
            }
        }
        const auto list = list_bytes(oracle_gop_entries(damaged));
        write_file(path("first_gop_undecodable"),
                   with_gop_list('2', audio, damaged, 45, static_cast<std::int64_t>(damaged.size()), list,
                                 static_cast<std::int64_t>(list.size())));
        files.push_back({"first_gop_undecodable", path("first_gop_undecodable")});
    }
    return files;
}

} // namespace velmux_test
