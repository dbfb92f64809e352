#pragma once

#include "streams/check.h"

#include <string>

// The check window's verdict: what the findings mean for the one who wants to watch the file, in one
// line above them, and whether Rebuild mends it.
namespace flow {

struct check_verdict {
    std::string text; // "This copy is cut: 1.5 of 2.99 MB are in the file", "Plays as it is"
    // Rebuild mends every error the check found, and at least one finding: the window offers Repair.
    bool rebuild_mends = false;
};

// The most telling finding decides: a file that cannot be read, a cut copy, an error, what seeking
// does, the header's counts, the console's limits, then any other warning.
check_verdict verdict_of(const streams::check_report& report);

// Two sizes of one file in the unit of the larger, "1.5 of 2.99 MB", or in bytes where that unit would
// show them alike.
std::string sizes_text(std::int64_t part, std::int64_t whole);

} // namespace flow
