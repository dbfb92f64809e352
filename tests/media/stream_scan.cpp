#include "stream_scan.h"

#include "run_program.h"
#include "start_codes.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace media_test {

naive_scan scan_start_codes(const velmux_test::bytes& video)
{
    naive_scan scan;
    for (const auto& p : velmux_test::oracle_pictures(video)) {
        ++scan.pictures;
        if (p.type == 1) {
            scan.intra_entry_offsets.push_back(p.start);
        }
    }
    return scan;
}

probed_pictures probe_pictures(const std::string& video_path)
{
    // Only the picture type of each video frame is requested, which keeps the JSON small even for
    // long clips.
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
    std::vector<std::string> options{"-t", std::to_string(seconds)};
    options.insert(options.end(), extra.begin(), extra.end());
    velmux_test::ffmpeg_encode("testsrc2=size=256x192:rate=" + rate, options, path);
}

void encode_audio(const std::string& path, int sample_rate, int channels, double seconds)
{
    velmux_test::encode_mp2_tone(path, sample_rate, channels, seconds);
}

} // namespace media_test
