/*
 * Rewrites one terminal line from its left margin as the percentage changes, and blanks it
 * afterwards.
 */
#include "progress.h"

namespace velmux_cli {

io::copy_observer progress_observer(std::ostream& err, const std::string& output)
{
    return [&err, output, shown = -1](std::int64_t done, std::int64_t total) mutable {
        // Work of no size counts as complete, which also avoids a division by zero.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (percent != shown) {
            shown = percent;
            err << '\r' << output << ": " << percent << '%' << std::flush;
        }
        return true;
    };
}

void clear_progress_line(std::ostream& err, const std::string& output)
{
    // The 6 covers ": 100%", the longest ending.
    err << '\r' << std::string(output.size() + 6, ' ') << '\r' << std::flush;
}

} // namespace velmux_cli
