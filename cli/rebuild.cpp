#include "rebuild.h"

#include "dpg_writing.h"
#include "texts.h"

#include "dpg/dpg_file.h"
#include "dpg/file_title.h"
#include "dpg/mpeg1_video.h"
#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"
#include "media/library_log.h"

#include <filesystem>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view rebuilt_suffix = "_rebuilt.dpg";

bool is_folder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(dpg::to_fs_path(path), error);
}

std::string output_for(const rebuild_options& options, const std::string& input)
{
    if (options.output && !is_folder(*options.output)) {
        return *options.output;
    }
    const auto source = dpg::to_fs_path(input);
    const auto folder = options.output ? dpg::to_fs_path(*options.output) : source.parent_path();
    const auto name = dpg::default_output_name(source.filename().string(), std::string(rebuilt_suffix));
    return (folder / dpg::to_fs_path(name)).string();
}

// The version to write: the one asked for, else the file's own where Velmux writes it; version 3 has
// version 2's layout, and an unknown version gets the newest.
int target_version(const rebuild_options& options, char own)
{
    if (options.version) {
        return *options.version;
    }
    const int value = dpg::version_value(own);
    return value == 3 ? 2 : dpg::layout_of(value).writable ? value : 4;
}

class file_rebuild {
public:
    file_rebuild(const rebuild_options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err)
    {
    }

    exit_code run(const std::string& path)
    {
        const auto opened = dpg::open_dpg(path);
        if (!opened.file) {
            return refuse(opened.failure == dpg::open_failure::cannot_open ? io_failure : not_dpg_data,
                          opened.io ? text::io_line(*opened.io) : text::not_dpg_line(path));
        }
        const auto& file = *opened.file;
        const auto output = output_for(options_, path);
        if (dpg::same_file(output, path)) {
            return refuse(io_failure, text::output_is_input(output));
        }
        if (const auto refused = refuse_existing(output, options_.force, err_)) {
            return *refused;
        }
        for (const auto kind : {dpg::stream_kind::audio, dpg::stream_kind::video}) {
            const auto range = dpg::stream_range(file.header, kind);
            if (!dpg::range_fits(range.offset, range.size, file.file_size)) {
                return refuse(not_dpg_data, text::stream_outside(path, kind == dpg::stream_kind::audio, range.offset,
                                                                 range.size, file.file_size));
            }
        }
        const auto video_range = dpg::stream_range(file.header, dpg::stream_kind::video);
        const auto video = scan_video(path, video_range, false);
        if (!video.facts) {
            err_ << video.message << '\n';
            return video.code;
        }
        return write(file, *video.facts, output);
    }

private:
    exit_code refuse(exit_code code, const std::string& line)
    {
        err_ << problem_line(line) << '\n';
        return code;
    }

    exit_code write(const dpg::dpg_file& file, const dpg::video_stream_facts& facts, const std::string& output)
    {
        dpg::dpg_parts parts;
        parts.version = target_version(options_, file.header.Version);
        parts.frames_total = facts.pictures;
        const double fps = file.header.Fps > 0 ? dpg::dpg_frames_per_second(file.header.Fps)
                                               : dpg::frame_rate_of_code(facts.frame_rate_code);
        const auto fps_field = dpg::fps_field(fps);
        if (!fps_field) {
            return refuse(not_dpg_data, text::no_frame_rate(file.path, facts.frame_rate_code));
        }
        parts.fps = *fps_field;
        parts.audio_sample_rate = file.header.AudioSampleRate;
        parts.audio_channels = file.header.AudioChannels;
        parts.audio = {file.path, dpg::stream_range(file.header, dpg::stream_kind::audio), file.identity};
        parts.video = {file.path, dpg::stream_range(file.header, dpg::stream_kind::video), file.identity};
        parts.gop_list = facts.gop_list;
        if (parts.version == 4) {
            auto thumbnail = thumbnail_of(file, facts, fps);
            if (!thumbnail) {
                return io_failure;
            }
            parts.thumbnail = std::move(*thumbnail);
        }
        return write_and_tell(parts, output, options_.force, options_.progress, out_, err_);
    }

    // A version 4 file keeps its thumbnail unless another picture is asked for.
    std::optional<std::vector<std::uint8_t>> thumbnail_of(const dpg::dpg_file& file,
                                                          const dpg::video_stream_facts& facts, double fps)
    {
        if (!options_.thumbnail_at && dpg::version_value(file.header.Version) == 4) {
            dpg::input_file input;
            std::optional<std::vector<std::uint8_t>> kept;
            auto failure = input.open(file.path);
            if (!failure) {
                failure = dpg::read_thumbnail(input, kept);
            }
            if (failure) {
                err_ << problem_line(text::io_line(*failure)) << '\n';
                return std::nullopt;
            }
            if (kept) {
                return kept;
            }
        }
        const auto at =
            options_.thumbnail_at ? *media::parse_picture_time(*options_.thumbnail_at) : media::picture_time{};
        return make_thumbnail(std::nullopt, file.path, dpg::stream_range(file.header, dpg::stream_kind::video), facts,
                              fps, at, err_);
    }

    const rebuild_options& options_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

std::string rebuild_usage_problem(const rebuild_options& options)
{
    if (options.output && !is_folder(*options.output) && options.files.size() > 1) {
        return "with several files, -o names an existing folder";
    }
    if (options.thumbnail_at && !media::parse_picture_time(*options.thumbnail_at)) {
        return "--thumbnail-at takes seconds (12.5) or a percentage (10%)";
    }
    if (options.thumbnail_at && options.version && *options.version != 4) {
        return "--thumbnail-at applies to version 4 only";
    }
    return {};
}

exit_code run_rebuild(const rebuild_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    batch_outcome outcome;
    file_rebuild rebuild(options, out, err);
    for (const auto& path : options.files) {
        outcome.add(rebuild.run(path));
    }
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
