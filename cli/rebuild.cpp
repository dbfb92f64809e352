#include "rebuild.h"

#include "dpg_writing.h"
#include "texts.h"
#include "written_outputs.h"

#include "dpg/file_title.h"
#include "media/make_dpg.h"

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

exit_code rebuild_one(const rebuild_options& options, const std::string& path, const std::string& output,
                      std::ostream& out, std::ostream& err)
{
    media::rebuild_request request;
    request.input = path;
    request.output = output;
    request.version = options.version;
    if (options.thumbnail_at) {
        request.thumbnail_at = media::parse_picture_time(*options.thumbnail_at);
    }
    request.overwrite = options.force;
    request.pictures = options.pictures;
    const auto outcome = media::rebuild_dpg(request, progress_for(options.progress, err, request.output));
    return tell(outcome, request.output, options.progress, out, err);
}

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
    std::vector<std::string> outputs;
    for (const auto& path : options.files) {
        outputs.push_back(output_for(options, path));
    }
    const auto clashes = output_clashes(options.files, outputs);
    batch_outcome outcome;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (!clashes[i].empty()) {
            err << text::problem(clashes[i]) << '\n';
            outcome.add(io_failure);
            continue;
        }
        outcome.add(rebuild_one(options, options.files[i], outputs[i], out, err));
    }
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
