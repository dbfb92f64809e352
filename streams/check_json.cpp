#include "check_json.h"

#include <nlohmann/json.hpp>

namespace streams {

std::string check_json_stream::file(const checked_file& file)
{
    auto findings = nlohmann::ordered_json::array();
    for (const auto& f : file.findings) {
        nlohmann::ordered_json entry{{"severity", severity_name(f.level)}, {"code", f.code}, {"message", f.message}};
        for (const auto& number : f.numbers) {
            std::visit([&](auto value) { entry[number.name] = value; }, number.value);
        }
        findings.push_back(std::move(entry));
    }
    const nlohmann::ordered_json object{{"path", file.path}, {"findings", std::move(findings)}};
    // A path is bytes on Linux, not always UTF-8: what JSON cannot hold becomes U+FFFD, as in info --json.
    const auto text = object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // An element of the array: each line one level in.
    std::string element = any_ ? ",\n  " : "\n  ";
    for (const char c : text) {
        element += c;
        if (c == '\n') {
            element += "  ";
        }
    }
    any_ = true;
    return element;
}

std::string check_json_stream::end() const
{
    return any_ ? "\n]\n" : "]\n";
}

std::string check_to_json(const std::vector<checked_file>& files)
{
    check_json_stream stream;
    auto json = stream.begin();
    for (const auto& file : files) {
        json += stream.file(file);
    }
    return json + stream.end();
}

} // namespace streams
