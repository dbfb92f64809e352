/*
 * Turns the faults that dpg::range_problems finds in a header's ranges into sentences for the
 * user. A header cut short comes first, then the range faults in the order they were found, each
 * worded with the numbers that show it.
 */
#include "problems.h"

#include "texts.h"

#include "dpg/header_texts.h"
#include "dpg/stream_ranges.h"

#include <string_view>

namespace velmux_cli {
namespace {

std::string_view name_of(dpg::named_range name)
{
    switch (name) {
    case dpg::named_range::audio: return dpg::text::audio_stream_name;
    case dpg::named_range::video: return dpg::text::video_stream_name;
    // The list's name is returned after the switch, so that the function returns a value on every
    // path.
    case dpg::named_range::gop_list: break;
    }
    return text::gop_list_name;
}

} // namespace

std::vector<std::string> find_problems(const dpg::dpg_file& file)
{
    std::vector<std::string> problems;
    // The header's size depends on its version; it is the bound quoted for a range that begins
    // inside the header.
    const auto header_size = static_cast<std::int64_t>(dpg::dpg_header_size(file.header.Version));
    if (file.header_cut_short) {
        problems.push_back(text::header_cut_short(file.file_size, header_size));
    }
    for (const auto& problem : dpg::range_problems(file)) {
        const auto what = name_of(problem.name);
        const auto& range = problem.range;
        switch (problem.fault) {
        case dpg::range_fault::negative_offset: problems.push_back(text::negative_offset(what, range.offset)); break;
        case dpg::range_fault::negative_size: problems.push_back(text::negative_size(what, range.size)); break;
        case dpg::range_fault::past_end:
            problems.push_back(text::range_past_end(what, range.offset, range.size, file.file_size));
            break;
        case dpg::range_fault::in_header:
            problems.push_back(text::range_in_header(what, range.offset, header_size));
            break;
        // An overlap is the one fault that names two ranges.
        case dpg::range_fault::overlap: problems.push_back(text::ranges_overlap(what, name_of(problem.other))); break;
        }
    }
    return problems;
}

} // namespace velmux_cli
