/*
 * Checks a rate and an output path before a DPG file is written, and afterwards turns the outcome
 * into lines and an exit code. Written paths go to `out`; refusals, warnings, failures and the
 * salvage note go to `err`, so `out` reads as a plain list.
 */
#include "dpg_writing.h"

#include "progress.h"
#include "texts.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace velmux_cli {
namespace {

// The whole text must be one finite number: from_chars stops at the first character it cannot use,
// so "24x" fails on `stop != end`, and it accepts "inf" and "nan", which isfinite turns away.
std::optional<double> parse_number(std::string_view text)
{
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string problem_line(const std::string& text)
{
    return text::problem(text);
}

std::optional<double> parse_rate(const std::string& text)
{
    const auto slash = text.find('/');
    // Without a slash, `slash` is npos and substr takes the whole text. "30000/1001" gives about
    // 29.97; "24/0" and "24/" give nothing.
    auto value = parse_number(std::string_view(text).substr(0, slash));
    if (value && slash != std::string::npos) {
        const auto divisor = parse_number(std::string_view(text).substr(slash + 1));
        value = divisor && *divisor > 0 ? std::optional(*value / *divisor) : std::nullopt;
    }
    if (!value || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

std::optional<exit_code> refuse_existing(const std::string& output, bool force, std::ostream& err)
{
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing output.
    if (force || !std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return std::nullopt;
    }
    err << text::problem(outcomes::failure(outcomes::kind::existing_kept, output)) << '\n';
    return io_failure;
}

io::copy_observer progress_for(bool progress, std::ostream& err, const std::string& output)
{
    return progress ? progress_observer(err, output) : io::copy_observer{};
}

file_end tell(const streams::making_outcome& outcome, const std::string& output, bool progress, std::ostream& out,
              std::ostream& err)
{
    if (progress) {
        clear_progress_line(err, output);
    }
    for (const auto& warning : outcome.warnings) {
        err << text::problem(warning) << '\n';
    }
    if (const auto& failure = outcome.failure) {
        // The user stopped the work and knows it.
        if (failure->kind != outcomes::kind::cancelled) {
            err << text::problem(*failure) << '\n';
        }
        return end_of(*failure);
    }
    // A salvaged file was written too, so its path is told before the note.
    out << output << '\n';
    if (outcome.salvage_note) {
        err << text::problem(*outcome.salvage_note) << '\n';
        return salvaged;
    }
    return done;
}

} // namespace velmux_cli
