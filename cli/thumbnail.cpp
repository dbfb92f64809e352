#include "thumbnail.h"

#include "dpg_writing.h"
#include "texts.h"

#include "dpg/messages.h"
#include "dpg/thumbnail.h"
#include "outcomes/words.h"
#include "streams/messages.h"
#include "streams/png.h"

#include <algorithm>
#include <cctype>

namespace velmux_cli {
namespace {

// Why a DPG file that was opened gives no thumbnail, in the words that name its fault.
std::string absence_of_thumbnail(const dpg::dpg_file& file)
{
    if (!dpg::has_thumbnail(file.header.Version)) {
        return text::no_thumbnail(file.path);
    }
    if (!file.thumbnail) {
        return text::thumbnail_tag_missing(file.path, file.file_size);
    }
    const auto& tag = file.thumbnail->ThumbnailTag;
    if (tag != dpg::thumbnail_tag) {
        return text::thumbnail_tag_unknown(file.path, std::string_view(tag.data(), tag.size()));
    }
    return text::thumbnail_cut_short(file.path, file.file_size);
}

bool names_png(const std::string& path)
{
    const auto extension = io::to_fs_path(path).extension().string();
    return extension.size() == 4 && std::equal(extension.begin(), extension.end(), ".png", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

exit_code run_thumbnail(const thumbnail_options& options, std::ostream& out, std::ostream& err)
{
    // The bytes are PNG whatever the name says; a viewer that trusts the name would fail on them.
    if (!names_png(options.output)) {
        err << problem_line(text::thumbnail_not_png(options.output)) << '\n';
        return usage_error;
    }
    const auto opened = dpg::open_dpg(options.file);
    if (!opened.file) {
        err << problem_line(dpg::text::open_failure_line(options.file, opened)) << '\n';
        return opened.failure == dpg::open_failure::cannot_open ? io_failure : not_dpg_data;
    }
    io::input_file input;
    std::optional<std::vector<std::uint8_t>> packed;
    auto failure = input.open(options.file);
    if (!failure) {
        failure = dpg::read_thumbnail(input, packed);
    }
    if (failure) {
        err << problem_line(outcomes::line(*failure)) << '\n';
        return io_failure;
    }
    if (!packed) {
        err << problem_line(absence_of_thumbnail(*opened.file)) << '\n';
        return not_dpg_data;
    }
    if (io::same_file(options.output, options.file)) {
        err << problem_line(streams::text::output_is_input(options.output)) << '\n';
        return io_failure;
    }
    if (const auto refused = refuse_existing(options.output, options.force, err)) {
        return *refused;
    }
    const streams::rgb_picture picture{
        dpg::thumbnail_width, dpg::thumbnail_height,
        dpg::unpack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_size>(packed->data(), dpg::thumbnail_size))};
    const auto problem = streams::write_png(picture, options.output, options.force);
    if (!problem.empty()) {
        err << problem_line(problem) << '\n';
        return io_failure;
    }
    out << options.output << '\n';
    return done;
}

} // namespace velmux_cli
