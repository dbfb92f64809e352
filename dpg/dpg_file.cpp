/*
 * Decodes the start of a DPG file into a dpg_file and works out where its parts lie. open_dpg
 * reads the header block once, checks the magic, the version and the length in that order, then
 * has probe_video_stream look at the first bytes of the video stream. The range functions at the
 * end read nothing: they turn offsets already decoded into byte ranges, which are not checked
 * against the file's size here.
 */
#include "dpg_file.h"

#include "mpeg1_video.h"

#include <algorithm>
#include <array>

namespace dpg {
namespace {

constexpr tag3 dpg_magic{'D', 'P', 'G'};
constexpr tag4 riff_tag{'R', 'I', 'F', 'F'};

template <class Record> bool read_record(io::input_file& file, std::int64_t offset, Record& record)
{
    std::array<std::uint8_t, Record::size> bytes{};
    std::size_t got = 0;
    if (file.read_at(offset, bytes, got) || got != bytes.size()) {
        return false;
    }
    record = decode<Record>(bytes);
    return true;
}

} // namespace

open_result open_dpg(const std::string& path)
{
    io::input_file file;
    // The input_file lives only for this call; a caller that wants to go on reading opens it first
    // and uses the other overload.
    if (auto failure = file.open(path)) {
        open_result result;
        result.failure = std::move(failure);
        return result;
    }
    return open_dpg(file);
}

open_result open_dpg(io::input_file& file)
{
    open_result result;
    const auto& path = file.path();
    // One read covers the header of every version, version 4's thumbnail tag too; a short file leaves
    // the missing bytes zero.
    std::array<std::uint8_t, largest_dpg_header_size> bytes{};
    std::size_t got = 0;
    if (auto failure = file.read_at(0, bytes, got)) {
        result.failure = std::move(failure);
        return result;
    }
    const std::span<const std::uint8_t> read(bytes);
    // Decoded before any check, so that a refused file still hands its header bytes back in
    // result.header.
    result.header = decode<DPG_HEADER>(read.first<DPG_HEADER::size>());
    const auto& header = result.header;
    // The magic is tested before the length: an empty file, all zeros in the buffer, is not_dpg,
    // while ten bytes that begin with "DPG2" are a short_header.
    if (header.Magic != dpg_magic || version_value(header.Version) < 0) {
        result.failure = outcomes::failure(outcomes::kind::not_dpg, path);
        return result;
    }
    // Version "4" read no extra header as first written, so a file of its 36 bytes alone is one; the
    // records it ends before stay absent. The others refuse a file that ends inside the header they read.
    const bool whole = got >= DPG_HEADER::size + extra_header_size(header.Version);
    if (got < DPG_HEADER::size || (!whole && !has_thumbnail(header.Version))) {
        result.failure = outcomes::failure(outcomes::kind::short_header, path);
        // Gives the caller's message the length the header should have had for this version.
        result.failure->total = static_cast<std::int64_t>(dpg_header_size(header.Version));
        return result;
    }

    dpg_file opened;
    opened.path = path;
    opened.header = header;
    const auto extra = read.subspan<DPG_HEADER::size>();
    opened.header_cut_short = !whole;
    // A header cut short takes the none branch, so zero padding is never decoded as an extra
    // record. A version "4" file of 40 bytes opens with neither dpg2 nor thumbnail.
    switch (whole ? extra_header_of(header.Version) : extra_header::none) {
    case extra_header::dpg1: opened.dpg1 = decode<DPG1_HEADER>(extra.first<DPG1_HEADER::size>()); break;
    case extra_header::dpg2: opened.dpg2 = decode<DPG2_HEADER>(extra.first<DPG2_HEADER::size>()); break;
    case extra_header::none: break;
    }
    if (whole && has_thumbnail(header.Version)) {
        constexpr auto at = DPG_HEADER::size + DPG2_HEADER::size;
        // The tag needs its own length test because whole covers only the records before it: with
        // 50 bytes the 48 of the two headers are there, but the tag would end at 52. dpg2 is then
        // set, thumbnail is not, and the header counts as cut short.
        if (got >= at + DPG4_THUMBNAIL_HEADER::size) {
            opened.thumbnail = decode<DPG4_THUMBNAIL_HEADER>(read.subspan<at, DPG4_THUMBNAIL_HEADER::size>());
        } else {
            opened.header_cut_short = true;
        }
    }
    // The probe cannot fail the open: a video offset that is negative or cannot be read only
    // leaves the format unknown.
    opened.video = probe_video_stream(file, header, opened.avi_main, opened.avi_stream);
    opened.video_header_kind = opened.video == video_format::riff_avi ? 1 : -1;
    // Kept so that a later extraction, which opens the path again, can tell whether it is still
    // this file.
    opened.identity = file.identity();
    opened.file_size = file.size();
    // Set only here, after the last refusal, so a result holds either a file or a failure.
    result.file = std::move(opened);
    return result;
}

video_format probe_video_stream(io::input_file& file, const DPG_HEADER& header, AVI_MAIN_HEADER& main,
                                AVI_STREAM_HEADER& stream)
{
    // One read of the whole block: a stream that begins with "RIFF" but has fewer than 160 bytes
    // behind its offset counts as no header, so no half-read block is ever shown or exported.
    std::array<std::uint8_t, video_header_block_size> block{};
    std::size_t got = 0;
    if (header.VideoStreamOffset < 0 || file.read_at(header.VideoStreamOffset, block, got)) {
        return video_format::unknown;
    }
    // "RIFF" with too few bytes behind it falls through to the MPEG-1 test, which its first letter
    // fails, and ends as unknown with both records untouched.
    if (got == block.size() && std::equal(riff_tag.begin(), riff_tag.end(), block.begin())) {
        const std::span<const std::uint8_t> bytes(block);
        main = decode<AVI_MAIN_HEADER>(bytes.first<AVI_MAIN_HEADER::size>());
        stream = decode<AVI_STREAM_HEADER>(bytes.subspan<AVI_MAIN_HEADER::size, AVI_STREAM_HEADER::size>());
        return video_format::riff_avi;
    }
    const std::array<std::uint8_t, 4> sequence_start{0x00, 0x00, 0x01, sequence_header_code};
    // Both lengths count: the header must claim at least 4 bytes of video and the file must really
    // hold them. A claimed size of 3 is unknown even when the bytes would match.
    if (header.VideoStreamSize >= 4 && got >= sequence_start.size() &&
        std::equal(sequence_start.begin(), sequence_start.end(), block.begin())) {
        return video_format::mpeg1;
    }
    return video_format::unknown;
}

byte_range stream_range(const DPG_HEADER& header, stream_kind stream)
{
    return stream == stream_kind::audio ? byte_range{header.AudioStreamOffset, header.AudioStreamSize}
                                        : byte_range{header.VideoStreamOffset, header.VideoStreamSize};
}

std::optional<byte_range> gop_list_range(const dpg_file& file)
{
    // Goes by the record, not the version digit: a version "4" file cut short before the record
    // has no list range either.
    if (!file.dpg2) {
        return std::nullopt;
    }
    return byte_range{file.dpg2->GopListOffset, file.dpg2->GopListSize};
}

std::optional<byte_range> thumbnail_range(const dpg_file& file)
{
    if (!file.thumbnail) {
        return std::nullopt;
    }
    // The offset comes from the version alone, 36 + 12 + 4 = 52 for version "4". Opening read just
    // the tag, so the pixels themselves may still lie beyond the end of the file.
    return byte_range{static_cast<std::int64_t>(dpg_header_size(file.header.Version)),
                      static_cast<std::int64_t>(thumbnail_size)};
}

} // namespace dpg
