/*
 * Builds a folder of DPG files, good and damaged, for tests that walk a collection. The sound
 * files are muxed from one clip, and the damaged ones are copies of them with a few bytes patched
 * or cut off. The muxed files therefore have to exist before the copies are taken. A failed mux
 * throws, so a test does not go on with half a tree.
 */
#include "collection_tree.h"

#include "outcomes/words.h"

#include "dpg_fixture.h"

#include "streams/make_dpg.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace velmux_test {
namespace {

namespace fs = std::filesystem;

void patch(const std::string& path, std::size_t offset, std::initializer_list<std::uint8_t> values)
{
    // The bytes are replaced in place and the length stays the same, so offset plus the number of
    // values must lie within the file.
    auto content = read_file(path);
    std::copy(values.begin(), values.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    write_file(path, content);
}

} // namespace

void mux_clip(const std::string& output, int version, const std::string& data_dir)
{
    mux_files(output, data_dir + "/clip.m1v", data_dir + "/clip.mp2", version);
}

void mux_files(const std::string& output, const std::string& video, const std::string& audio, int version)
{
    streams::mux_request request;
    request.video = video;
    request.audio = audio;
    request.output = output;
    request.version = version;
    request.overwrite = true;
    const auto outcome = streams::mux_streams(request);
    if (!outcome.ok()) {
        throw std::runtime_error(outcomes::line(*outcome.failure));
    }
}

void make_collection_tree(const fs::path& root, const fs::path& outside, const std::string& data_dir)
{
    const auto at = [&](const std::string& name) { return (root / name).string(); };
    for (const int version : {0, 1, 2, 4}) {
        mux_clip(at("v" + std::to_string(version) + ".dpg"), version, data_dir);
    }
    // Byte 3 follows the three magic bytes and holds the version digit. The copy throws if its
    // target exists, so the root has to be fresh.
    fs::copy_file(at("v2.dpg"), at("v3.dpg"));
    patch(at("v3.dpg"), 3, {'3'});
    fs::copy_file(at("v2.dpg"), at("badgop.dpg"));
    // The one entry's offset (after 48 + 4032 + 3518 bytes and its frame) points inside the sequence
    // header.
    patch(at("badgop.dpg"), 48 + 4032 + 3518 + 4, {5, 0, 0, 0});
    fs::copy_file(at("v0.dpg"), at("fast.dpg"));
    patch(at("fast.dpg"), 8, {0x00, 0x1E}); // Fps: 30 * 256
    // Thirty bytes end inside the 36-byte base header.
    write_file(at("cut.dpg"), slice(read_file(at("v4.dpg")), 0, 30));
    write_file(at("empty.dpg"), {});
    write_file(at("NotReally.DPG"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    write_file(at("readme.txt"), {'x'});
    fs::create_directories(root / "nested" / "inner");
    fs::copy_file(at("v0.dpg"), at("nested/deeper.dpg"));
    // Creates one level only, so the outside folder must already exist.
    fs::create_directory(outside / "far");
    fs::copy_file(at("v2.dpg"), outside / "far" / "far.dpg");
#ifndef _WIN32
    // The target resolves from the link's own folder, so nested/loop leads back to the root.
    fs::create_directory_symlink("..", root / "nested" / "loop");
    fs::create_directory_symlink(outside / "far", root / "nested" / "out1");
    fs::create_directory_symlink(outside / "far", root / "out2");
    fs::create_symlink("nowhere.dpg", root / "dangling.dpg");
#endif
}

} // namespace velmux_test
