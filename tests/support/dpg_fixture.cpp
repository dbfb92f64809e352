/*
 * Assembles DPG and AVI header bytes in memory and moves them to and from disk. build_dpg starts
 * from dpg_header, which writes its numbers through the little-endian helpers, then lays the
 * streams over it and ends with pattern bytes. Offsets and sizes in the header are taken as given,
 * never computed from the content, so a test can describe a file that contradicts itself. temp_dir
 * supplies the folder such files can live in.
 */
#include "dpg_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace velmux_test {

// The low byte goes first: 0x1E00 is stored as 00 1E. at() throws when the field does not fit,
// because these helpers never grow the buffer.
void put_le16(bytes& out, std::size_t offset, std::uint16_t value)
{
    out.at(offset) = static_cast<std::uint8_t>(value & 0xFFU);
    out.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(bytes& out, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        out.at(offset + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
    }
}

std::int32_t le32(const bytes& content, std::size_t offset)
{
    // Collected unsigned so that shifting the top byte by 24 cannot overflow a signed int; FF FF
    // FF FF comes back as -1.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(content.at(offset + i)) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// The caller must keep offset + size within content, as the iterators are not checked.
bytes slice(const bytes& content, std::size_t offset, std::size_t size)
{
    return bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                 content.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

bytes hex(const std::string& text)
{
    bytes out;
    // Each step skips two digits and a separator. The bound i + 1 lets the last number go without
    // its space and makes empty text give no bytes.
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

bytes dpg_header(const dpg_fields& f)
{
    bytes out(36, 0);
    // A magic shorter than three characters leaves zeros, and a longer one is cut before the
    // version byte.
    for (std::size_t i = 0; i < 3 && i < f.magic.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(f.magic[i]);
    }
    out[3] = static_cast<std::uint8_t>(f.version);
    put_le32(out, 4, static_cast<std::uint32_t>(f.frames_total));
    put_le16(out, 8, static_cast<std::uint16_t>(f.fps));
    put_le16(out, 10, f.reserved);
    put_le32(out, 12, static_cast<std::uint32_t>(f.audio_sample_rate));
    put_le32(out, 16, static_cast<std::uint32_t>(f.audio_channels));
    put_le32(out, 20, static_cast<std::uint32_t>(f.audio_offset));
    put_le32(out, 24, static_cast<std::uint32_t>(f.audio_size));
    put_le32(out, 28, static_cast<std::uint32_t>(f.video_offset));
    put_le32(out, 32, static_cast<std::uint32_t>(f.video_size));
    return out;
}

bytes pattern(std::size_t count, std::uint8_t seed)
{
    bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The sum wraps at 256: seed 0xE1 gives E1 E8 EF F6 FD 04. As 7 is odd, values repeat only
        // after 256 bytes.
        out[i] = static_cast<std::uint8_t>(seed + i * 7U);
    }
    return out;
}

bytes avi_header_block(std::int32_t scale, std::int32_t rate)
{
    // The pattern goes in first and the tags overwrite it, so chunk sizes such as bytes 4 to 7
    // hold pattern values, not real lengths.
    bytes out = pattern(160, 0x31);
    const auto tag = [&](std::size_t offset, const char* text) {
        for (std::size_t i = 0; i < 4; ++i) {
            out[offset + i] = static_cast<std::uint8_t>(text[i]);
        }
    };
    tag(0, "RIFF");
    tag(8, "AVI ");
    tag(12, "LIST");
    tag(20, "hdrl");
    tag(24, "avih");
    tag(88, "LIST");
    tag(100, "strh");
    tag(108, "vids");
    tag(112, "mpg1");
    put_le32(out, 128, static_cast<std::uint32_t>(scale));
    put_le32(out, 132, static_cast<std::uint32_t>(rate));
    return out;
}

bytes build_dpg(const dpg_file_contents& recipe)
{
    bytes out = dpg_header(recipe.fields);
    out.insert(out.end(), recipe.extra_header.begin(), recipe.extra_header.end());
    const auto place = [&](std::int32_t offset, const bytes& content) {
        // Tested before the offset, so a header may name a negative offset as long as that stream
        // has no content.
        if (content.empty()) {
            return;
        }
        if (offset < 0) {
            throw std::invalid_argument("stream content at a negative offset");
        }
        const auto start = static_cast<std::size_t>(offset);
        // Grows only when needed and fills gaps with zeros: 10 bytes at offset 40 after a bare
        // 36-byte header give 50 bytes, with 36 to 39 zero. Content placed inside existing bytes
        // replaces them, so video wins where it overlaps audio.
        if (out.size() < start + content.size()) {
            out.resize(start + content.size(), 0);
        }
        std::copy(content.begin(), content.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    };
    place(recipe.fields.audio_offset, recipe.audio);
    place(recipe.fields.video_offset, recipe.video);
    const auto tail = pattern(recipe.tail, 0xE1);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

temp_dir::temp_dir()
{
    std::random_device entropy;
    for (;;) {
        auto candidate = std::filesystem::temp_directory_path() / ("velmux-test-" + std::to_string(entropy()));
        // False means the name is already taken, so another number is tried; other failures throw
        // and end the loop.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // Restores the owner's access to the top folder in case a test took it away, which could block
    // the removal. The error_code overloads keep filesystem errors from throwing out of the
    // destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const bytes& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers both opening
    // and writing.
    if (!out) {
        throw std::runtime_error("cannot write fixture " + path);
    }
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Stream buffer iterators skip no whitespace, so every byte is kept; an empty file gives an
    // empty vector.
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace velmux_test
