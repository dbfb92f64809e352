#pragma once

#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dpg::text {

// The value texts of the details window; tags the program does not know read "? (TAG)".
inline constexpr std::string_view video_stream_type_text = "Video";
inline constexpr std::string_view mpeg1_handler_text = "Mpeg Layer-1 (Video)";
inline constexpr std::string_view unknown_tag_start = "? (";
inline constexpr std::string_view unknown_tag_end = ")";
inline constexpr std::string_view no_quotient = "?";

} // namespace dpg::text

// The texts of the details window's value labels, from the video header block as it stands.
namespace dpg {

struct video_header_texts {
    // AVI_MAIN_HEADER
    std::string video_format; // FormType
    std::string file_size;    // RiffSize
    std::string microseconds_per_frame;
    std::string mbps;
    std::string total_frames;
    std::string ifr;
    std::string s;
    std::string sbs;
    std::string w;
    std::string h;
    // AVI_STREAM_HEADER
    std::string str_st;
    std::string str_sf;
    std::string str_lang;
    std::string str_fr;
    std::string str_ifr;
    std::string str_s;
    std::string str_r;
    std::string str_sd;
    std::string str_len;
    std::string str_sbs;
    std::string str_q;
    std::string str_ss;
};

video_header_texts describe_video_header(const AVI_MAIN_HEADER& main, const AVI_STREAM_HEADER& stream);

// "Video" for the tag vids, else "? (" + the tag upper-cased + ")".
std::string stream_type_text(const tag4& stream_type);
// "Mpeg Layer-1 (Video)" for the tag mpg1, else "? (" + the tag upper-cased + ")".
std::string stream_format_text(const tag4& handler);
// Rate divided by Scale, truncated toward zero, and " FPS"; "? FPS" for a Scale of 0.
std::string frame_rate_text(std::int32_t rate, std::int32_t scale);

} // namespace dpg
