#include "problems.h"

#include "texts.h"

#include "dpg/messages.h"

#include <string_view>

namespace velmux_cli {
namespace {

void check_range(std::string_view what, dpg::byte_range range, std::int64_t header_size, std::int64_t file_size,
                 std::vector<std::string>& problems)
{
    if (range.offset < 0) {
        problems.push_back(text::negative_offset(what, range.offset));
    }
    if (range.size < 0) {
        problems.push_back(text::negative_size(what, range.size));
    }
    if (range.offset < 0 || range.size < 0) {
        return;
    }
    if (range.size > file_size - range.offset) {
        problems.push_back(text::range_past_end(what, range.offset, range.size, file_size));
    }
    if (range.size > 0 && range.offset < header_size) {
        problems.push_back(text::range_in_header(what, range.offset, header_size));
    }
}

bool overlap(dpg::byte_range a, dpg::byte_range b)
{
    if (a.offset < 0 || a.size <= 0 || b.offset < 0 || b.size <= 0) {
        return false;
    }
    return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

} // namespace

std::vector<std::string> find_problems(const dpg::dpg_file& file)
{
    std::vector<std::string> problems;
    const auto header_size = static_cast<std::int64_t>(dpg::dpg_header_size(file.header.Version));
    const auto audio = dpg::stream_range(file.header, dpg::stream_kind::audio);
    const auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    check_range(dpg::text::audio_stream_name, audio, header_size, file.file_size, problems);
    check_range(dpg::text::video_stream_name, video, header_size, file.file_size, problems);
    if (const auto gop_list = dpg::gop_list_range(file)) {
        check_range(text::gop_list_name, *gop_list, header_size, file.file_size, problems);
    }
    if (overlap(audio, video)) {
        problems.push_back(text::streams_overlap());
    }
    return problems;
}

} // namespace velmux_cli
