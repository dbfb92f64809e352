/*
 * Finds the place of an output, and refuses one file name for several inputs. Both answers ask the
 * disk at the time of the call, so an -o folder that does not exist yet counts as a file name.
 */
#include "output_paths.h"

#include "io/file_io.h"

#include <filesystem>

namespace velmux_cli {

bool is_folder(const std::string& path)
{
    std::error_code error;
    // With an error code a path that cannot be examined is simply no folder, instead of an
    // exception.
    return std::filesystem::is_directory(io::to_fs_path(path), error);
}

std::string output_for_input(const std::optional<std::string>& output, const std::string& input,
                             const std::function<std::string(const std::string& file_name)>& name_for)
{
    if (output && !is_folder(*output)) {
        return *output;
    }
    const auto source = io::to_fs_path(input);
    const auto folder = output ? io::to_fs_path(*output) : source.parent_path();
    return io::to_utf8(folder / io::to_fs_path(name_for(io::to_utf8(source.filename()))));
}

std::string several_files_problem(const std::optional<std::string>& output, std::size_t files)
{
    if (output && !is_folder(*output) && files > 1) {
        return "with several files, -o names an existing folder";
    }
    return {};
}

} // namespace velmux_cli
