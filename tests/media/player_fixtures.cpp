/*
 * Runs the ffmpeg program to make test streams and reference pictures. Decoding goes through a raw
 * file in a temporary folder, which is read back whole and cut into planes; the two encoders build
 * option lists and hand them to one shared helper.
 */
#include "player_fixtures.h"

#include <filesystem>
#include <stdexcept>

namespace media_test {

std::vector<yuv_picture> ffmpeg_pictures(const std::string& m1v, int width, int height)
{
    // A folder of its own: tests running side by side decode the same shared clip.
    const velmux_test::temp_dir folder;
    const auto raw = folder.file("pictures.yuv");
    // passthrough: every decoded picture once, none doubled or dropped for a constant rate.
    if (run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", m1v, "-fps_mode", "passthrough",
             "-f", "rawvideo", "-pix_fmt", "yuv420p", raw})
            .exit_code != 0) {
        throw std::runtime_error("ffmpeg could not decode " + m1v);
    }
    const auto bytes = velmux_test::read_file(raw);
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    // Chroma halves both sides, rounding up: a 5x3 picture has 15 luma bytes and 3 * 2 = 6 in each
    // chroma plane.
    const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    std::vector<yuv_picture> pictures;
    // The raw file has no header, so width and height must be the clip's own or the planes shift
    // unnoticed. An incomplete last picture is left out.
    for (std::size_t at = 0; at + luma + 2 * chroma <= bytes.size(); at += luma + 2 * chroma) {
        pictures.push_back({velmux_test::slice(bytes, at, luma), velmux_test::slice(bytes, at + luma, chroma),
                            velmux_test::slice(bytes, at + luma + chroma, chroma)});
    }
    return pictures;
}

void encode_m1v(const std::string& path, const std::string& source, int frames, const std::vector<std::string>& extra)
{
    // "-strict unofficial" lets the encoder take rates outside MPEG-1's table, such as 15 fps.
    std::vector<std::string> options{"-frames:v", std::to_string(frames), "-c:v", "mpeg1video", "-strict",
                                     "unofficial"};
    options.insert(options.end(), extra.begin(), extra.end());
    options.insert(options.end(), {"-f", "mpeg1video"});
    velmux_test::ffmpeg_encode(source, options, path);
}

void encode_mp2(const std::string& path, const std::string& source, double seconds, int sample_rate)
{
    velmux_test::ffmpeg_encode(source,
                               {"-t", std::to_string(seconds), "-ar", std::to_string(sample_rate), "-ac", "1", "-c:a",
                                "mp2", "-b:a", "96k", "-f", "mp2"},
                               path);
}

} // namespace media_test
