#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

// Rows of cells as aligned columns, two blanks apart, the last cell of each row unpadded.
void print_columns(const std::vector<std::vector<std::string>>& rows, std::ostream& out);

} // namespace velmux_cli
