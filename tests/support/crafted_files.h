#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Hostile DPG files, each made to break one bound: the tests of every command over them and the
// memory benchmark of bench/crafted.sh make them here. Most are sparse: gigabytes of zeros that take
// no room on the disk (zeros hold no start code). Needs ffmpeg. POSIX only.
namespace velmux_test {

struct crafted_file {
    std::string name; // a word for it: "picture_270mib", ...
    std::string path;
};

// Written into `folder`:
// - picture_270mib: version 4, whose first picture runs on for 270 MiB without a start code;
// - sparse_gop_list: version 2 of 2 GiB whose header names a GOP list of nearly all of it (zeros);
// - no_start_codes: version 0 with 300 MB of video that holds no start code at all;
// - mpeg2_video: version 2 with an MPEG-2 video stream and its GOP list;
// - empty_gop_list: version 2 whose GOP list has the size 0;
// - first_gop_undecodable: version 2 whose first sequence header gives the width 0, so that no
//   decoder can decode the first GOP; the GOP list names every I picture.
std::vector<crafted_file> write_crafted_files(const std::filesystem::path& folder);

} // namespace velmux_test
