#include "dpg_writing.h"

#include "progress.h"
#include "texts.h"

#include "dpg/thumbnail.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace velmux_cli {
namespace {

exit_code code_of(dpg::write_failure failure)
{
    switch (failure) {
    case dpg::write_failure::unwritable_version: return usage_error;
    case dpg::write_failure::too_large:
    case dpg::write_failure::bad_thumbnail:
    case dpg::write_failure::out_of_range: return not_dpg_data;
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
    return std::string(text::program_name) + ": " + text;
}

scanned_video scan_video(const std::string& path, std::optional<dpg::byte_range> range, bool must_start_with_sequence)
{
    scanned_video scanned;
    dpg::input_file file;
    auto failure = file.open(path);
    if (!failure) {
        scanned.identity = file.identity();
        dpg::video_stream_facts facts;
        failure = dpg::scan_video_stream(file, range.value_or(dpg::byte_range{0, file.size()}), facts);
        if (!failure) {
            scanned.facts = std::move(facts);
        }
    }
    if (failure) {
        scanned.code = io_failure;
        scanned.message = problem_line(text::io_line(*failure));
        return scanned;
    }
    const auto& facts = *scanned.facts;
    std::string refusal;
    if (facts.width == 0 || (must_start_with_sequence && !facts.starts_with_sequence_header)) {
        refusal = text::not_mpeg1_video(path);
    } else if (facts.sequence_extension) {
        refusal = text::mpeg2_video(path);
    } else if (facts.pictures == 0) {
        refusal = text::no_pictures(path);
    }
    if (!refusal.empty()) {
        scanned.facts.reset();
        scanned.code = not_dpg_data;
        scanned.message = problem_line(refusal);
    }
    return scanned;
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

std::optional<std::vector<std::uint8_t>> make_thumbnail(const std::optional<std::string>& image,
                                                        const std::string& video_path, dpg::byte_range video_range,
                                                        const dpg::video_stream_facts& facts, double fps,
                                                        media::picture_time at, std::ostream& err)
{
    media::picture_result result;
    if (image) {
        result = media::image_picture(*image, dpg::thumbnail_width, dpg::thumbnail_height);
        if (!result.picture) {
            err << problem_line(*image + ": " + result.error + "; nothing was written") << '\n';
            return std::nullopt;
        }
    } else {
        dpg::input_file file;
        if (auto failure = file.open(video_path)) {
            result.error = failure->action + ": " + failure->reason.message();
        } else {
            const auto number = media::picture_number_at(at, facts.pictures, fps);
            result = media::video_picture(file, video_range, facts.gop_list, number, dpg::thumbnail_width,
                                          dpg::thumbnail_height);
        }
        if (!result.picture) {
            err << problem_line(text::black_thumbnail(video_path, result.error)) << '\n';
            return dpg::black_thumbnail();
        }
    }
    return dpg::pack_thumbnail(
        std::span<const std::uint8_t, dpg::thumbnail_rgb_size>(result.picture->pixels.data(), dpg::thumbnail_rgb_size));
}

std::optional<exit_code> refuse_existing(const std::string& output, bool force, std::ostream& err)
{
    std::error_code error;
    if (force || !std::filesystem::exists(std::filesystem::symlink_status(dpg::to_fs_path(output), error))) {
        return std::nullopt;
    }
    err << problem_line(dpg::write_error_line({dpg::write_failure::output_exists, output, std::nullopt}) +
                        "; give --force to replace it")
        << '\n';
    return io_failure;
}

exit_code write_and_tell(const dpg::dpg_parts& parts, const std::string& output, bool force, bool progress,
                         std::ostream& out, std::ostream& err)
{
    dpg::write_options options;
    options.overwrite = force;
    if (progress) {
        options.observer = progress_observer(err, output);
    }
    const auto status = dpg::write_dpg(parts, output, options);
    if (progress) {
        clear_progress_line(err, output);
    }
    if (status) {
        auto line = dpg::write_error_line(*status);
        if (status->kind == dpg::write_failure::output_exists) {
            line += "; give --force to replace it";
        }
        err << problem_line(line) << '\n';
        return code_of(status->kind);
    }
    out << output << '\n';
    return done;
}

} // namespace velmux_cli
