#pragma once

#include "dpg_fixture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// A DPG file that velmux-cli create wrote, read by the tests' own offsets and by ffmpeg's tools, which
// know nothing of DPG: the header's fields at their places (the version's digit at 3, FramesTotal 4,
// Fps 8, audio 20/24, video 28/32), the streams cut out into files of their own.
namespace velmux_test {

struct created_dpg {
    bytes file;
    char version = 0;
    std::int32_t frames = 0;
    double fps = 0;
    bytes audio;
    bytes video;
};

inline created_dpg read_created(const std::string& path)
{
    created_dpg c;
    c.file = read_file(path);
    if (c.file.size() < 36) {
        ADD_FAILURE() << path << " is too short for a DPG header";
        return c;
    }
    c.version = static_cast<char>(c.file[3]);
    c.frames = le32(c.file, 4);
    c.fps = le32(c.file, 8) / 256.0;
    c.audio = slice(c.file, le32(c.file, 20), le32(c.file, 24));
    c.video = slice(c.file, le32(c.file, 28), le32(c.file, 32));
    return c;
}

// ffmpeg's encoding of lavfi sources (and their filters) into `output`, as the test's source.
inline void make_source(const std::vector<std::string>& arguments, const std::string& output)
{
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(output);
    ASSERT_EQ(run(all).exit_code, 0) << "ffmpeg could not make " << output;
}

// The size of each picture of a video stream as ffprobe's MPEG-1 parser cuts it: a picture with the
// headers before it.
inline std::vector<std::int64_t> picture_sizes(const bytes& video, const temp_dir& dir)
{
    const auto path = dir.file("sizes.m1v");
    write_file(path, video);
    std::istringstream lines(
        run({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", path}).output);
    std::vector<std::int64_t> sizes;
    for (std::int64_t size = 0; lines >> size;) {
        sizes.push_back(size);
    }
    return sizes;
}

// The most bytes any `in_a_second` pictures in a row take.
inline std::int64_t largest_second(const std::vector<std::int64_t>& sizes, std::size_t in_a_second)
{
    std::int64_t largest = 0;
    for (std::size_t first = 0; first < sizes.size(); ++first) {
        std::int64_t sum = 0;
        for (std::size_t i = first; i < std::min(sizes.size(), first + in_a_second); ++i) {
            sum += sizes[i];
        }
        largest = std::max(largest, sum);
    }
    return largest;
}

// Picture `number` of a video file as 8-bit grey, `width` x `height`, decoded by ffmpeg; `filters`
// come before the scaling to that size.
inline bytes grey_picture(const std::string& path, std::int64_t number, int width = 256, int height = 192,
                          const std::string& seek = {})
{
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error"};
    if (!seek.empty()) {
        arguments.insert(arguments.end(), {"-ss", seek});
    }
    arguments.insert(arguments.end(),
                     {"-i", path, "-vf",
                      (seek.empty() ? "select=eq(n\\," + std::to_string(number) + ")," : std::string()) +
                          "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=lanczos",
                      "-frames:v", "1", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
    const auto output = run(arguments).output;
    return bytes(output.begin(), output.end());
}

// The mean difference of two pictures of the same size, per pixel.
inline double mean_difference(const bytes& a, const bytes& b)
{
    if (a.size() != b.size() || a.empty()) {
        ADD_FAILURE() << "pictures of " << a.size() << " and " << b.size() << " bytes";
        return 1e9;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

// Integrated loudness (LUFS) and the highest true peak (dBTP) of a sound file, by ffmpeg's ebur128.
struct loudness {
    double integrated = 0;
    double true_peak = 0;
};
inline loudness measured_loudness(const std::string& path, const temp_dir& dir)
{
    const auto log = dir.file("r128.txt");
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-af",
         "ebur128=peak=true:metadata=1,ametadata=print:file=" + log, "-f", "null", "-"});
    std::istringstream lines(std::string(reinterpret_cast<const char*>(read_file(log).data()), read_file(log).size()));
    loudness measured{-99, -99};
    double peak = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const std::string& key) { return std::stod(line.substr(key.size())); };
        if (line.starts_with("lavfi.r128.I=")) {
            measured.integrated = value("lavfi.r128.I=");
        } else if (line.starts_with("lavfi.r128.true_peak=")) {
            peak = std::max(peak, value("lavfi.r128.true_peak="));
        }
    }
    measured.true_peak = peak > 0 ? 20 * std::log10(peak) : -99;
    return measured;
}

} // namespace velmux_test
