#include "dpg_writing.h"

#include "progress.h"
#include "texts.h"

#include "dpg/writer.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace velmux_cli {
namespace {

exit_code code_of(streams::making_status status)
{
    switch (status) {
    case streams::making_status::done: return done;
    case streams::making_status::bad_input: return not_dpg_data;
    default: return io_failure;
    }
}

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
    if (force || !std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(output), error))) {
        return std::nullopt;
    }
    err << problem_line(kept_existing_line(output)) << '\n';
    return io_failure;
}

std::string kept_existing_line(const std::string& output)
{
    return dpg::write_error_line({dpg::write_failure::output_exists, output, std::nullopt, {}}) +
           std::string(text::force_hint);
}

io::copy_observer progress_for(bool progress, std::ostream& err, const std::string& output)
{
    return progress ? progress_observer(err, output) : io::copy_observer{};
}

exit_code tell(const streams::making_outcome& outcome, const std::string& output, bool progress, std::ostream& out,
               std::ostream& err)
{
    if (progress) {
        clear_progress_line(err, output);
    }
    for (const auto& warning : outcome.warnings) {
        err << problem_line(warning) << '\n';
    }
    if (!outcome.ok()) {
        if (!outcome.problem.empty()) {
            err << problem_line(outcome.problem + std::string(outcome.status == streams::making_status::output_exists
                                                                  ? text::force_hint
                                                                  : ""))
                << '\n';
        }
        return code_of(outcome.status);
    }
    out << output << '\n';
    if (outcome.salvaged) {
        err << problem_line(outcome.salvaged_line) << '\n';
        return salvaged;
    }
    return done;
}

} // namespace velmux_cli
