#include "remux.h"

#include "open.h"
#include "progress.h"
#include "texts.h"

#include "dpg/file_title.h"
#include "dpg/messages.h"
#include "media/library_log.h"
#include "media/messages.h"
#include "media/remux.h"

#include <filesystem>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

bool is_folder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(dpg::to_fs_path(path), error);
}

// What the DPG file holds decides these; the rest is about reading and writing files.
exit_code code_of(media::remux_failure failure)
{
    switch (failure) {
    case media::remux_failure::refused:
    case media::remux_failure::rate_not_mpeg: return not_dpg_data;
    default: return io_failure;
    }
}

std::string output_for(const remux_options& options, const dpg::dpg_file& file)
{
    if (options.output && !is_folder(*options.output)) {
        return *options.output;
    }
    const auto source = dpg::to_fs_path(file.path);
    const auto folder = options.output ? dpg::to_fs_path(*options.output) : source.parent_path();
    const auto name =
        dpg::default_output_name(source.filename().string(), std::string(media::text::remux_default_extension));
    return (folder / dpg::to_fs_path(name)).string();
}

exit_code remux_one(const remux_options& options, const dpg::dpg_file& file, std::ostream& out, std::ostream& err)
{
    const auto output = output_for(options, file);
    const auto format = media::container_for_path(output);
    if (!format) {
        err << text::terminal_lines(media::text::remux_unknown_container(output)) << '\n';
        return usage_error;
    }
    std::error_code error;
    if (!options.force && !dpg::same_file(output, file.path) &&
        fs::exists(fs::symlink_status(dpg::to_fs_path(output), error))) {
        err << text::terminal_lines(dpg::text::output_exists(output)) << '\n' << text::force_hint << '\n';
        return io_failure;
    }
    const auto result =
        media::remux(file, output, *format, options.progress ? progress_observer(err, output) : dpg::copy_observer{});
    if (options.progress) {
        clear_progress_line(err, output);
    }
    if (!result.ok()) {
        err << text::terminal_lines(media::text::remux_failed(result, file, output)) << '\n';
        return code_of(result.failure);
    }
    if (const auto note = media::text::remux_rate_note(result); !note.empty()) {
        err << text::program_name << ": " << output << ": " << note << '\n';
    }
    out << output << '\n';
    return done;
}

} // namespace

std::string remux_output_problem(const remux_options& options)
{
    if (!options.output || is_folder(*options.output)) {
        return {};
    }
    if (options.files.size() > 1) {
        return "with several files, -o names an existing folder";
    }
    if (!media::container_for_path(*options.output)) {
        return "the output must end in .mkv or .mpg";
    }
    return {};
}

exit_code run_remux(const remux_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    batch_outcome outcome;
    for (const auto& path : options.files) {
        const auto opened = open_file(path);
        if (!opened.file) {
            err << opened.message << '\n';
            outcome.add(opened.code);
            continue;
        }
        outcome.add(remux_one(options, *opened.file, out, err));
    }
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
