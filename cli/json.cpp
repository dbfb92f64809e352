/*
 * Turns the header records of a DPG file into JSON objects. named_fields walks a record through
 * its own `fields` visitor and hands each value to field_json, which picks text, a list or a
 * number by the field's type at compile time. file_json puts the records together with the values
 * derived from them, and tag_text keeps raw tag bytes valid as UTF-8.
 */
#include "json.h"

#include "problems.h"

#include "dpg/text_forms.h"

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

namespace velmux_cli {
namespace {

template <class T> struct is_std_array : std::false_type {
};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {
};

// The tags are tested before the arrays, so a tag that is itself a std::array becomes text and not
// a list of numbers. A field of a type not handled here stops the build at the static_assert.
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
        // The 64-bit type holds an unsigned 32-bit field in full: 4294967295 stays that number and
        // does not become -1.
        return static_cast<std::int64_t>(field);
    }
}

template <class Record> nlohmann::ordered_json named_fields(const Record& record)
{
    auto object = nlohmann::ordered_json::object();
    Record::fields(record, [&](std::size_t, std::string_view name, const auto& field) {
        // ordered_json keeps the order of insertion, so the keys appear in the order in which the
        // record visits its fields.
        object[std::string(name)] = field_json(field);
    });
    return object;
}

} // namespace

nlohmann::ordered_json record_json(const dpg::DPG_HEADER& header)
{
    return named_fields(header);
}
nlohmann::ordered_json record_json(const dpg::DPG1_HEADER& header)
{
    return named_fields(header);
}
nlohmann::ordered_json record_json(const dpg::DPG2_HEADER& header)
{
    return named_fields(header);
}
nlohmann::ordered_json record_json(const dpg::AVI_MAIN_HEADER& header)
{
    return named_fields(header);
}
nlohmann::ordered_json record_json(const dpg::AVI_STREAM_HEADER& header)
{
    return named_fields(header);
}

std::string tag_text(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        // `char` may be signed, and a byte such as 0xE9 would then be negative and pass the test
        // for ASCII.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // The two-byte UTF-8 form: 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Parts the file lacks are written as null rather than left out, so each opened file's object has
// the same top-level keys. The path is stored as it is and need not be UTF-8, so whoever dumps the
// object must choose an error handler that does not throw.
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
    if (const auto thumbnail = dpg::thumbnail_range(file)) {
        const auto& tag = file.thumbnail->ThumbnailTag;
        object["thumbnail"] = {{"offset", thumbnail->offset},
                               {"size", thumbnail->size},
                               {"tag", tag_text(std::string_view(tag.data(), tag.size()))}};
    } else {
        object["thumbnail"] = nullptr;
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
