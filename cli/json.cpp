#include "json.h"

#include "problems.h"

#include "dpg/text_forms.h"

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace velmux_cli {
namespace {

// The field names of each record in the order of its `fields` list, which is the order on disk.
constexpr std::array<std::string_view, 11> dpg_header_names{
    "Magic",           "Version",           "FramesTotal",     "Fps",
    "Reserved",        "AudioSampleRate",   "AudioChannels",   "AudioStreamOffset",
    "AudioStreamSize", "VideoStreamOffset", "VideoStreamSize",
};
constexpr std::array<std::string_view, 1> dpg1_header_names{"PixelFormat"};
constexpr std::array<std::string_view, 3> dpg2_header_names{"GopListOffset", "GopListSize", "PixelFormat"};
constexpr std::array<std::string_view, 19> avi_main_header_names{
    "RiffTag",
    "RiffSize",
    "FormType",
    "ListTag",
    "ListSize",
    "ListType",
    "ChunkTag",
    "ChunkSize",
    "MicroSecPerFrame",
    "MaxBytesPerSec",
    "PaddingGranularity",
    "Flags",
    "TotalFrames",
    "InitialFrames",
    "Streams",
    "SuggestedBufferSize",
    "Width",
    "Height",
    "ReservedWords",
};
constexpr std::array<std::string_view, 22> avi_stream_header_names{
    "StreamListSize", "StreamListType", "ChunkTag",  "ChunkSize",           "StreamType",        "Handler",
    "Flags",          "Priority",       "Language",  "InitialFrames",       "InitialFramesHigh", "Scale",
    "Rate",           "Start",          "Length",    "SuggestedBufferSize", "Quality",           "SampleSize",
    "RectByte0",      "RectByte1",      "RectByte2", "RectByte3",
};

template <class T> struct is_std_array : std::false_type {
};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {
};

template <class T> nlohmann::ordered_json field_json(const T& field)
{
    if constexpr (std::is_same_v<T, char>) {
        return tag_text(std::string_view(&field, 1));
    } else if constexpr (std::is_same_v<T, dpg::tag3> || std::is_same_v<T, dpg::tag4>) {
        return tag_text(std::string_view(field.data(), field.size()));
    } else if constexpr (is_std_array<T>::value) {
        auto values = nlohmann::ordered_json::array();
        for (const auto& value : field) {
            values.push_back(static_cast<std::int64_t>(value));
        }
        return values;
    } else {
        static_assert(std::is_integral_v<T>);
        return static_cast<std::int64_t>(field);
    }
}

template <class Record, std::size_t N>
nlohmann::ordered_json named_fields(const Record& record, const std::array<std::string_view, N>& names)
{
    auto object = nlohmann::ordered_json::object();
    std::size_t index = 0;
    Record::fields(record, [&](std::size_t, const auto& field) {
        if (index >= names.size()) {
            throw std::logic_error("a record has more fields than names");
        }
        object[std::string(names[index++])] = field_json(field);
    });
    if (index != names.size()) {
        throw std::logic_error("a record has fewer fields than names");
    }
    return object;
}

} // namespace

nlohmann::ordered_json record_json(const dpg::DPG_HEADER& header)
{
    return named_fields(header, dpg_header_names);
}
nlohmann::ordered_json record_json(const dpg::DPG1_HEADER& header)
{
    return named_fields(header, dpg1_header_names);
}
nlohmann::ordered_json record_json(const dpg::DPG2_HEADER& header)
{
    return named_fields(header, dpg2_header_names);
}
nlohmann::ordered_json record_json(const dpg::AVI_MAIN_HEADER& header)
{
    return named_fields(header, avi_main_header_names);
}
nlohmann::ordered_json record_json(const dpg::AVI_STREAM_HEADER& header)
{
    return named_fields(header, avi_stream_header_names);
}

std::string tag_text(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

nlohmann::ordered_json file_json(const dpg::dpg_file& file)
{
    nlohmann::ordered_json object;
    object["path"] = file.path;
    object["ok"] = true;
    object["header"] = record_json(file.header);
    if (file.dpg1) {
        object["extra_header"] = record_json(*file.dpg1);
    } else if (file.dpg2) {
        object["extra_header"] = record_json(*file.dpg2);
    } else {
        object["extra_header"] = nullptr;
    }
    object["frame_rate"] = dpg::dpg_frames_per_second(file.header.Fps);
    object["video_header_kind"] = file.video_header_kind;
    if (file.video_header_kind == 1) {
        object["video_header"] = {{"AviMainHeader", record_json(file.avi_main)},
                                  {"AviStreamHeader", record_json(file.avi_stream)}};
    } else {
        object["video_header"] = nullptr;
    }
    object["file_size"] = file.file_size;
    object["problems"] = find_problems(file);
    return object;
}

} // namespace velmux_cli
