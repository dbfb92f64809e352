#pragma once

#include "dpg/dpg_file.h"

#include <string>
#include <vector>

namespace velmux_cli {

// What is wrong with the ranges that the header of an opened file names: a negative offset or size,
// a range that ends past the end of the file or begins inside the header, ranges that share bytes.
// Empty for a sound file.
std::vector<std::string> find_problems(const dpg::dpg_file& file);

} // namespace velmux_cli
