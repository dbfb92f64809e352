#pragma once

#include <filesystem>
#include <string>

// A folder of DPG files as a collection grows: every version made from tests/data/clip, a broken GOP
// list, a rate above the console's, a file cut inside its header, an empty file, a text file named
// .dpg, a subfolder, a link loop, two links to one folder outside and a dangling link (links not on
// Windows).
//
// tests/data/clip: 10 pictures of 256x192 at 24 fps, one I picture; 4032 bytes of 32 kHz mono MP2 and
// 3518 bytes of video. Versions 0, 1, 2 and 4 put 36, 40, 48 and 52 + 98304 bytes before them; 2 and 4
// one GOP list entry after.
namespace velmux_test {

// `outside` receives far/far.dpg, which two links of the tree lead to.
void make_collection_tree(const std::filesystem::path& root, const std::filesystem::path& outside,
                          const std::string& data_dir);

// A DPG file of `version` from tests/data/clip.
void mux_clip(const std::string& output, int version, const std::string& data_dir);
// An MPEG-1 video stream and a Layer II audio stream put into `output` by mux; a failure throws.
void mux_files(const std::string& output, const std::string& video, const std::string& audio, int version);

} // namespace velmux_test
