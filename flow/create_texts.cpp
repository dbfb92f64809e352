#include "create_texts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace flow::text {

std::string converting(double progress)
{
    const auto percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    return "Converting " + std::to_string(percent) + " %";
}

std::string bitrate_limit(std::string_view player, int max_kbps)
{
    return std::string(player) + " keeps up with at most " + std::to_string(max_kbps) + " kbit/s of video";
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

std::string no_output_folder(const std::string& folder)
{
    return "The output folder\r\n" + folder +
           "\r\ndoes not exist. Choose another, or leave it empty to write each DPG beside its source.";
}

std::string run_summary(std::size_t listed, std::size_t done, std::size_t failed, std::size_t cancelled,
                        std::size_t skipped)
{
    std::string text = std::to_string(done) + " of " + std::to_string(listed) + " converted";
    for (const auto& [count, what] :
         {std::pair{failed, "failed"}, std::pair{cancelled, "cancelled"}, std::pair{skipped, "skipped"}}) {
        if (count > 0) {
            text += ", " + std::to_string(count) + " " + what;
        }
    }
    return text;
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

} // namespace flow::text
