#pragma once

#include "dpg_file.h"

#include <cstdint>
#include <vector>

// What is wrong with the byte ranges an opened file's header names, as facts: velmux-cli's info lists
// them in its words, the check and the remux in theirs.
namespace dpg {

enum class named_range { audio, video, gop_list };

enum class range_fault {
    negative_offset,
    negative_size,
    past_end,  // ends past the end of the file
    in_header, // begins inside the DPG header (an empty range may)
    overlap,   // shares bytes with `other`
};

struct range_problem {
    range_fault fault = range_fault::past_end;
    named_range name = named_range::audio;
    byte_range range;
    named_range other = named_range::audio; // with overlap
    byte_range other_range;
};

// Each range's faults in the order audio, video, GOP list; then the pairs that share bytes.
std::vector<range_problem> range_problems(const dpg_file& file);

} // namespace dpg
