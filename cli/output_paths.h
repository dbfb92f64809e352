#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Where a command that writes one file per input puts it: -o names that file, or an existing folder
// for every output; without -o each output lies beside its input.
namespace velmux_cli {

bool is_folder(const std::string& path);

// The output for `input`; `name_for` makes the name of one in a folder from the input's file name.
std::string output_for_input(const std::optional<std::string>& output, const std::string& input,
                             const std::function<std::string(const std::string& file_name)>& name_for);

// "with several files, -o names an existing folder" when -o names something else and more than one
// file was given; empty otherwise.
std::string several_files_problem(const std::optional<std::string>& output, std::size_t files);

} // namespace velmux_cli
