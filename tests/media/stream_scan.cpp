#include "stream_scan.h"

#include "run_program.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace media_test {

naive_scan scan_start_codes(const velmux_test::bytes& video)
{
    naive_scan scan;
    std::int64_t sequence = -1; // a sequence header with only a GOP header after it so far
    std::int64_t group = -1;
    for (std::size_t i = 0; i + 5 < video.size(); ++i) {
        if (video[i] != 0 || video[i + 1] != 0 || video[i + 2] != 1) {
            continue;
        }
        const auto at = static_cast<std::int64_t>(i);
        switch (video[i + 3]) {
        case 0xB3:
            sequence = at;
            group = -1;
            break;
        case 0xB8: group = at; break;
        case 0xB2: // user data and extensions do not part a header from its picture
        case 0xB5: break;
        case 0x00:
            ++scan.pictures;
            if (((video[i + 5] >> 3) & 7) == 1) {
                scan.intra_entry_offsets.push_back(sequence >= 0 ? sequence : group >= 0 ? group : at);
            }
            sequence = -1;
            group = -1;
            break;
        default:
            sequence = -1;
            group = -1;
            break;
        }
    }
    return scan;
}

probed_pictures probe_pictures(const std::string& video_path)
{
    const auto probed = velmux_test::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_frames",
                                          "-show_entries", "frame=pict_type", "-of", "json", video_path});
    const auto frames = nlohmann::json::parse(probed.output).at("frames");
    probed_pictures pictures;
    for (const auto& frame : frames) {
        if (frame.at("pict_type") == "I") {
            pictures.intra_numbers.push_back(pictures.pictures);
        }
        ++pictures.pictures;
    }
    return pictures;
}

void encode_video(const std::string& path, const std::string& rate, double seconds,
                  const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments{"ffmpeg",
                                       "-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-nostdin",
                                       "-y",
                                       "-bitexact",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=256x192:rate=" + rate,
                                       "-t",
                                       std::to_string(seconds)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(path);
    if (velmux_test::run(arguments).exit_code != 0) {
        throw std::runtime_error("ffmpeg could not encode " + path);
    }
}

void encode_audio(const std::string& path, int sample_rate, int channels, double seconds)
{
    const std::vector<std::string> arguments{"ffmpeg",
                                             "-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-nostdin",
                                             "-y",
                                             "-bitexact",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:sample_rate=" + std::to_string(sample_rate) +
                                                 ":duration=" + std::to_string(seconds),
                                             "-ac",
                                             std::to_string(channels),
                                             "-c:a",
                                             "mp2",
                                             "-b:a",
                                             std::to_string(64 * channels) + "k",
                                             "-f",
                                             "mp2",
                                             path};
    if (velmux_test::run(arguments).exit_code != 0) {
        throw std::runtime_error("ffmpeg could not encode " + path);
    }
}

} // namespace media_test
