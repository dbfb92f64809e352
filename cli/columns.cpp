/*
 * Prints rows of cells in two passes: the first finds each column's widest cell, the second pads
 * to it.
 */
#include "columns.h"

#include <algorithm>

namespace velmux_cli {

void print_columns(const std::vector<std::vector<std::string>>& rows, std::ostream& out)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // A cell of 3 characters in a column 5 wide gets 4 blanks.
                line.append(widths[i] - row[i].size() + 2, ' ');
            }
        }
        out << line << '\n';
    }
}

} // namespace velmux_cli
