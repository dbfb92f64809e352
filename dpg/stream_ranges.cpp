/*
 * Gathers the faults of the byte ranges that an opened file's header names, first range by range
 * and then pair by pair. Both passes append to one list and carry on after a fault, so a single
 * range can appear in it several times. Negative offsets and sizes are reported by the first pass
 * and kept out of the arithmetic of the second.
 */
#include "stream_ranges.h"

#include <optional>

namespace dpg {
namespace {

void check_range(named_range name, byte_range range, std::int64_t header, std::int64_t file_size,
                 std::vector<range_problem>& problems)
{
    const auto add = [&](range_fault fault) { problems.push_back({fault, name, range, {}, {}}); };
    if (range.offset < 0) {
        add(range_fault::negative_offset);
    }
    if (range.size < 0) {
        add(range_fault::negative_size);
    }
    if (range.offset < 0 || range.size < 0) {
        return;
    }
    // Subtracting keeps a huge offset plus size from overflowing. An empty range beyond the end
    // counts too: size 0 at offset 120 of a 100-byte file gives 0 > -20.
    if (range.size > file_size - range.offset) {
        add(range_fault::past_end);
    }
    if (range.size > 0 && range.offset < header) {
        add(range_fault::in_header);
    }
}

bool overlap(byte_range a, byte_range b)
{
    if (a.offset < 0 || a.size <= 0 || b.offset < 0 || b.size <= 0) {
        return false;
    }
    // Ends are exclusive, so neighbours do not overlap: 50 bytes at 100 stop where a range at 150
    // begins.
    return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

} // namespace

std::vector<range_problem> range_problems(const dpg_file& file)
{
    struct named {
        named_range name;
        byte_range range;
    };
    std::vector<named> ranges{{named_range::audio, stream_range(file.header, stream_kind::audio)},
                              {named_range::video, stream_range(file.header, stream_kind::video)}};
    if (const auto gop_list = gop_list_range(file)) {
        ranges.push_back({named_range::gop_list, *gop_list});
    }
    std::vector<range_problem> problems;
    const auto header = static_cast<std::int64_t>(dpg_header_size(file.header.Version));
    for (const auto& [name, range] : ranges) {
        check_range(name, range, header, file.file_size, problems);
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        for (std::size_t j = i + 1; j < ranges.size(); ++j) {
            if (overlap(ranges[i].range, ranges[j].range)) {
                problems.push_back(
                    {range_fault::overlap, ranges[i].name, ranges[i].range, ranges[j].name, ranges[j].range});
            }
        }
    }
    return problems;
}

} // namespace dpg
