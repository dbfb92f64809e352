#pragma once

#include "io/file_io.h"
#include "records.h"

#include <cstdint>
#include <optional>
#include <string>

// Reading a DPG file without asking or telling the user anything: the records, where the streams
// lie, and what the file was when it was read. Callers turn the failures into their own texts.
namespace dpg {

// What the first bytes of the video stream show: the AVI header block ("RIFF"), an MPEG-1 sequence
// header (00 00 01 B3), or neither.
enum class video_format { unknown, riff_avi, mpeg1 };

// Everything an open reads: the header of the file's version and the 160-byte video header block,
// never the thumbnail itself (208 bytes at most; version 4, with its thumbnail's tag, 212).
struct dpg_file {
    std::string path;
    DPG_HEADER header{};
    std::optional<DPG1_HEADER> dpg1;                // present for version "1"
    std::optional<DPG2_HEADER> dpg2;                // present for versions "2", "3" and "4"
    std::optional<DPG4_THUMBNAIL_HEADER> thumbnail; // present for version "4"
    // The file ends before dpg_header_size(Version): only version "4" opens so, without the records it
    // ends before.
    bool header_cut_short = false;
    // 1: the video stream begins with "RIFF" and the block below was read from it; -1: it does not.
    std::int16_t video_header_kind = -1;
    video_format video = video_format::unknown;
    AVI_MAIN_HEADER avi_main{};
    AVI_STREAM_HEADER avi_stream{};
    io::file_identity identity;
    std::int64_t file_size = 0;
};

struct open_result {
    std::optional<dpg_file> file; // set when the file is a DPG file
    // Else why not: a file that does not open or cannot be read, outcomes::kind::not_dpg (the first bytes
    // are not "DPG" and a version digit) or short_header (the file ends inside its 36 bytes, or inside the
    // extra header of version "1", "2" or "3").
    outcomes::status failure;
    DPG_HEADER header{}; // the header bytes that were read, whether the file was accepted or not
};

open_result open_dpg(const std::string& path);
// The same for a file that is open already, which stays open for the caller's further reads.
open_result open_dpg(io::input_file& file);

// Reads the first bytes of the video stream, and the video header block when they are "RIFF" followed
// by at least 160 bytes; otherwise the records stay as they were.
video_format probe_video_stream(io::input_file& file, const DPG_HEADER& header, AVI_MAIN_HEADER& main,
                                AVI_STREAM_HEADER& stream);

// A byte range of the DPG file.
struct byte_range {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};
enum class stream_kind { audio, video };
byte_range stream_range(const DPG_HEADER& header, stream_kind stream);
// The list of group-of-pictures entries of versions 2, 3 and 4.
std::optional<byte_range> gop_list_range(const dpg_file& file);
// Version 4's thumbnail: the pixels after the tag, whatever the tag says.
std::optional<byte_range> thumbnail_range(const dpg_file& file);

} // namespace dpg
