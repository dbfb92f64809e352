#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Builds DPG files byte by byte for the tests. Everything a test does not set is zero.
namespace velmux_test {

struct dpg_fields {
    std::string magic = "DPG";
    char version = '0';
    std::int32_t frames_total = 0;
    std::int16_t fps = 0;
    std::uint16_t reserved = 0;
    std::int32_t audio_sample_rate = 0;
    std::int32_t audio_channels = 0;
    std::int32_t audio_offset = 0;
    std::int32_t audio_size = 0;
    std::int32_t video_offset = 0;
    std::int32_t video_size = 0;
};

using bytes = std::vector<std::uint8_t>;

void put_le16(bytes& out, std::size_t offset, std::uint16_t value);
void put_le32(bytes& out, std::size_t offset, std::uint32_t value);
std::int32_t le32(const bytes& content, std::size_t offset);

// Bytes written as two-digit hex numbers, each followed by one space: "44 50 47 34 ".
bytes hex(const std::string& text);

// `size` bytes of `content` from `offset` on.
bytes slice(const bytes& content, std::size_t offset, std::size_t size);

// The 36 header bytes.
bytes dpg_header(const dpg_fields& fields);

// A 160-byte AVI header block with "RIFF", "AVI ", the usual tags and the given Scale and Rate;
// every other byte is a distinct pattern so that misplaced fields show.
bytes avi_header_block(std::int32_t scale, std::int32_t rate);

// `count` bytes of a pattern that starts at `seed`, so that ranges off by one byte show.
bytes pattern(std::size_t count, std::uint8_t seed);

// What a fixture DPG file holds: header, optional extra bytes right after it, then audio and video at the
// offsets the fields name (the file grows as needed), then `tail` trailing bytes.
struct dpg_file_contents {
    dpg_fields fields;
    bytes extra_header;
    bytes audio;
    bytes video;
    std::size_t tail = 0;
};
bytes build_dpg(const dpg_file_contents& recipe);

// A fresh folder under the system's temporary folder, removed with the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const bytes& content);

// The names in a folder, sorted: a temporary file left behind shows here.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);
bytes read_file(const std::string& path);

} // namespace velmux_test
