#pragma once

#include "dpg_file.h"
#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dpg::text {

// The names of the parts the window and velmux-cli extract, as their progress and rows show them.
inline constexpr std::string_view audio_stream_name = "Audio Stream";
inline constexpr std::string_view video_stream_name = "Video Stream";
inline constexpr std::string_view video_header_name = "Video Header";

// The value texts of the main window's header rows; a value label that shows nothing reads no_value.
inline constexpr std::string_view no_value = "-";
inline constexpr std::string_view version_fraction = ".0";
inline constexpr std::string_view fps_suffix = " FPS";
inline constexpr std::string_view mpeg_layer2_audio = "MPEG Layer-2 (Audio)";
inline constexpr std::string_view moonshell_wave_audio = "Moonshell Wave Format";
inline constexpr std::string_view riff_avi_video = "RIFF / AVI (Video)";
inline constexpr std::string_view mpeg1_video = "MPEG-1 Video";
inline constexpr std::string_view unknown_video = "unknown or unsupported";
inline constexpr std::string_view dpg1_pixel_format_caption = "Pixel File Format: ";
inline constexpr std::string_view gop_list_offset_caption = "GOP-List Offset : ";
inline constexpr std::string_view gop_list_size_caption = "GOP-List Size : ";
inline constexpr std::string_view dpg2_pixel_format_caption = "Pixel File Format : ";

} // namespace dpg::text

// The value texts of the main window's header rows, built from the records read at open.
namespace dpg {

// The version character, then ".0" unless its numeric value is 0: "0", "2.0".
std::string version_text(char version);

// Fps / 256 as a real number in real text, then " FPS".
std::string fps_text(std::int16_t fps, char decimal_separator);

// The format that AudioChannels implies: 0 marks an MPEG Layer-2 stream.
std::string audio_format_text(std::int32_t audio_channels);

// What the video stream begins with, as the probe found it.
std::string video_format_text(video_format format);

// Every row of the frame "DPG Header :" that the header itself gives (all but the video format).
struct dpg_header_texts {
    std::string version;
    std::string frames_total;
    std::string fps;
    std::string audio_format;
    std::string audio_sample_rate;
    std::string audio_channels;
    std::string audio_stream_offset;
    std::string audio_stream_size;
    std::string video_stream_offset;
    std::string video_stream_size;
};
dpg_header_texts header_texts(const DPG_HEADER& header, char decimal_separator);

// The shown rows of the additional header, top to bottom: one for version "1", three for the versions
// with version "2"'s extra header ("2", "3", "4"), none for any other version.
struct additional_header_row {
    std::string caption;
    std::string value;
};
std::vector<additional_header_row> additional_header_rows(char version, const DPG1_HEADER& dpg1,
                                                          const DPG2_HEADER& dpg2);

} // namespace dpg
