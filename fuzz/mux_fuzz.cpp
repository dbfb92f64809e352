// Arbitrary bytes as the two streams of `velmux-cli mux`: the input's first byte picks the version,
// the next two give the video stream's length (little-endian), then come the video and the audio. Any crash,
// sanitizer report or leak stops the fuzzer, and so does a broken promise: a refused mux leaves no
// file; a DPG file made holds both streams byte for byte and the video's pictures as FramesTotal.
#include "dpg/dpg_file.h"
#include "media/library_log.h"
#include "media/picture.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

fs::path scratch(const std::string& name)
{
    static const fs::path folder = [] {
        const auto base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        auto path = base / ("velmux-mux-fuzz-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder / name;
}

void write(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read(const fs::path& path, std::int64_t offset, std::int64_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return bytes;
}

// The pictures of a stream counted apart from the code under test: every 00 00 01 00 byte by byte,
// which MPEG-1's syntax keeps out of every other place in a stream.
std::int64_t picture_start_codes(std::span<const std::uint8_t> stream)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i + 4 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0) {
            ++count;
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    media::quiet_library_log();
    if (size < 3) {
        return 0;
    }
    static constexpr int versions[] = {0, 1, 2, 4};
    const int version = versions[data[0] & 3];
    const std::span<const std::uint8_t> rest(data + 3, size - 3);
    const std::size_t video_size = std::min<std::size_t>(rest.size(), data[1] | (std::size_t{data[2]} << 8));
    const auto video = rest.first(video_size);
    const auto audio = rest.subspan(video_size);
    write(scratch("v.m1v"), video);
    write(scratch("a.mp2"), audio);
    const auto output = scratch("out.dpg");
    fs::remove(output);

    streams::mux_request request;
    request.video = scratch("v.m1v").string();
    request.audio = scratch("a.mp2").string();
    request.output = output.string();
    request.version = version;
    request.pictures = media::ffmpeg_pictures();
    const auto outcome = streams::mux_streams(request);
    if (!outcome.ok()) {
        require(!outcomes::happened(*outcome.failure).empty(), "a refusal without words");
        require(!fs::exists(output), "a refused mux left a file");
        return 0;
    }
    const auto opened = dpg::open_dpg(output.string());
    require(opened.file.has_value(), "the DPG file made does not open");
    const auto& header = opened.file->header;
    const auto audio_range = dpg::stream_range(header, dpg::stream_kind::audio);
    const auto video_range = dpg::stream_range(header, dpg::stream_kind::video);
    require(read(output, audio_range.offset, audio_range.size) == std::vector<std::uint8_t>(audio.begin(), audio.end()),
            "the audio stream was not copied byte for byte");
    require(read(output, video_range.offset, video_range.size) == std::vector<std::uint8_t>(video.begin(), video.end()),
            "the video stream was not copied byte for byte");
    require(header.FramesTotal == picture_start_codes(video), "FramesTotal is not the stream's pictures");
    require(header.Version == '0' + version, "another version was written");
    return 0;
}
