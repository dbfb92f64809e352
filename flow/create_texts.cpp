#include "create_texts.h"

#include <algorithm>
#include <cmath>

namespace create::text {

std::string converting(double progress)
{
    const auto percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    return "Converting " + std::to_string(percent) + " %";
}

std::string failed(const std::string& message)
{
    return "Failed: " + message;
}

std::string skipped(const std::string& message)
{
    return "Skipped: " + message;
}

std::string replace_prompt(const std::string& output)
{
    return output + "\r\nalready exists. Do you want to replace it ?";
}

std::vector<std::string> version_choices()
{
    return {std::string(keep_version), "0", "1", "2", "4"};
}

std::string rebuild_written(const std::string& output, const std::vector<std::string>& done)
{
    std::string text = "Written: " + output + "\r\n";
    for (const auto& line : done) {
        text += "\r\n- " + line;
    }
    text += "\r\n\r\nOpen the rebuilt file ?";
    return text;
}

} // namespace create::text
