// Writes the fuzzer's seed corpus from the tests' own fixture builders: one file per kind of DPG file
// the reader distinguishes.
#include "dpg_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    using namespace velmux_test;

    const auto seed = [&](const std::string& name, const bytes& content) {
        write_file((folder / name).string(), content);
    };
    const auto avi = avi_header_block(4, 125);

    for (char version : {'0', '1', '2', '3', '4'}) {
        dpg_fields fields;
        fields.version = version;
        fields.fps = 30 * 256;
        // Versions 3 and 4 carry version 2's extra header; version 4 adds its thumbnail's tag.
        const std::size_t extra = version == '1' ? 4 : version == '4' ? 16 : version == '0' ? 0 : 12;
        fields.audio_offset = static_cast<std::int32_t>(36 + extra);
        fields.audio_size = 40;
        fields.video_offset = fields.audio_offset + fields.audio_size;
        fields.video_size = 200;
        auto video = avi;
        video.resize(200, 0x55);
        seed(std::string("riff-v") + version, build_dpg({fields, pattern(extra, 9), pattern(40, 1), video, 16}));
        seed(std::string("plain-v") + version, build_dpg({fields, pattern(extra, 9), pattern(40, 1), pattern(200, 3), 0}));
    }
    dpg_fields past_end;
    past_end.audio_offset = 36;
    past_end.audio_size = 1000;
    past_end.video_offset = -4;
    past_end.video_size = 8;
    seed("past-end", build_dpg({past_end, {}, pattern(10, 1), {}, 0}));
    seed("header-only", dpg_header(dpg_fields{}));
    return 0;
}
