/*
 * Builds the messages and labels that need a number, a name or a list put into them; the fixed
 * texts are constants in the header. The functions work from their arguments and from constants,
 * so they share no state and can be called in any order. Line breaks within messages are a
 * carriage return and a line feed.
 */
#include "create_texts.h"

#include "dpg/conversion_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace flow::text {

std::string converting(double progress)
{
    // Rounds down, so 100 appears only when the progress reaches 1: 0.999 gives 99. The clamp
    // keeps 1.02 from reading as 102.
    const auto percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    return "Converting " + std::to_string(percent) + " %";
}

std::string bitrate_limit(std::string_view player, int max_kbps, int highest_average_kbps)
{
    return std::string(player) + " keeps up with at most " + std::to_string(max_kbps) +
           " kbit/s of video in any second; an average of " + std::to_string(highest_average_kbps) +
           " leaves room for the pictures that take more";
}

// The half million added before the division rounds to the nearest megabyte: 14,600,000 bytes read
// 15 MB, 14,400,000 read 14 MB.
std::string size_too_small(std::int64_t bytes, double minutes_that_fit, double minutes_asked, bool together)
{
    // Sizes are chosen in whole megabytes, 10^6 bytes as cards are sold and as velmux-cli's M counts.
    const auto megabytes = std::to_string((bytes + 500'000) / 1'000'000) + " MB";
    // The dpg text stands between a colon and a full stop added here, so it must not end in one of
    // its own. Fewer files are advised only where they share one size.
    return std::string(together ? "The files do not fit together in " : "The file does not fit in ") + megabytes +
           ": " + dpg::size_too_small(bytes, minutes_that_fit, minutes_asked) + ". Choose a larger size" +
           (together ? ", shorter parts or fewer files." : " or a shorter part.");
}

std::vector<loudness_choice> loudness_choices()
{
    // The cast drops any fraction from the label, while the lufs field keeps the exact value.
    const auto target = [](double lufs, const char* what) {
        return loudness_choice{lufs, std::to_string(static_cast<int>(lufs)) + " LUFS (" + what + ")"};
    };
    return {target(dpg::default_loudness_lufs, "for the console's speakers"), target(-12, "louder"),
            target(-20, "quieter"), target(-23, "as broadcasts are"), {std::nullopt, "As in the source"}};
}

std::string stop_preview(double progress)
{
    // Rounds as converting() does: 0.427 reads 42 %.
    const auto percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    return "Stop preview (" + std::to_string(percent) + " %)";
}

std::string preview_failed(const std::string& reason)
{
    return "The preview could not be made: " + reason;
}

std::string preview_title(const std::string& file_name, const std::string& from, const std::string& to)
{
    return "Preview of " + file_name + ", " + from + " to " + to;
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
    // Counts of zero are left out: 5 listed, 2 done, 1 failed and 2 skipped give "2 of 5
    // converted, 1 failed, 2 skipped".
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
    // The first entry is words, not a number, so code that turns a choice into a version must
    // treat it apart.
    return {std::string(keep_version), "0", "1", "2", "4"};
}

std::string rebuild_written(const std::string& output, const std::vector<std::string>& done)
{
    std::string text = "Written: " + output + "\r\n";
    for (const auto& line : done) {
        // Each entry brings its own break in front, which after the break behind the output's name
        // leaves a blank line above the first.
        text += "\r\n- " + line;
    }
    text += "\r\n\r\nOpen the rebuilt file ?";
    return text;
}

} // namespace flow::text
