#pragma once

#include "dpg/dpg_file.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The JSON forms of the records: every field by its name, integers as numbers, tags as strings.
namespace velmux_cli {

nlohmann::ordered_json record_json(const dpg::DPG_HEADER& header);
nlohmann::ordered_json record_json(const dpg::DPG1_HEADER& header);
nlohmann::ordered_json record_json(const dpg::DPG2_HEADER& header);
nlohmann::ordered_json record_json(const dpg::AVI_MAIN_HEADER& header);
nlohmann::ordered_json record_json(const dpg::AVI_STREAM_HEADER& header);

// A tag's bytes, each one character: bytes from 0x80 on become the characters U+0080 to U+00FF, so
// that any tag is valid UTF-8 and every byte can be read back.
std::string tag_text(std::string_view bytes);

// The object of `velmux-cli info --json` for a file that opened.
nlohmann::ordered_json file_json(const dpg::dpg_file& file);

} // namespace velmux_cli
