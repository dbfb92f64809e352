#include "check_json.h"

#include <nlohmann/json.hpp>

namespace media {

std::string check_to_json(const std::vector<checked_file>& files)
{
    auto report = nlohmann::ordered_json::array();
    for (const auto& file : files) {
        auto findings = nlohmann::ordered_json::array();
        for (const auto& f : file.findings) {
            nlohmann::ordered_json entry{
                {"severity", severity_name(f.level)}, {"code", f.code}, {"message", f.message}};
            for (const auto& number : f.numbers) {
                std::visit([&](auto value) { entry[number.name] = value; }, number.value);
            }
            findings.push_back(std::move(entry));
        }
        report.push_back({{"path", file.path}, {"findings", std::move(findings)}});
    }
    // A path is bytes on Linux, not always UTF-8: what JSON cannot hold becomes U+FFFD, as in info --json.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace media
