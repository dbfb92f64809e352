#include "thumbnail.h"

#include "dpg_writing.h"
#include "texts.h"

#include "dpg/thumbnail.h"
#include "media/library_log.h"
#include "media/messages.h"
#include "media/picture.h"

namespace velmux_cli {

exit_code run_thumbnail(const thumbnail_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    const auto opened = dpg::open_dpg(options.file);
    if (!opened.file) {
        err << problem_line(opened.io ? media::text::io_line(*opened.io) : media::text::not_dpg_line(options.file)) << '\n';
        return opened.failure == dpg::open_failure::cannot_open ? io_failure : not_dpg_data;
    }
    dpg::input_file input;
    std::optional<std::vector<std::uint8_t>> packed;
    auto failure = input.open(options.file);
    if (!failure) {
        failure = dpg::read_thumbnail(input, packed);
    }
    if (failure) {
        err << problem_line(media::text::io_line(*failure)) << '\n';
        return io_failure;
    }
    if (!packed) {
        err << problem_line(text::no_thumbnail(options.file)) << '\n';
        return not_dpg_data;
    }
    if (dpg::same_file(options.output, options.file)) {
        err << problem_line(media::text::output_is_input(options.output)) << '\n';
        return io_failure;
    }
    if (const auto refused = refuse_existing(options.output, options.force, err)) {
        return *refused;
    }
    const media::rgb_picture picture{
        dpg::thumbnail_width, dpg::thumbnail_height,
        dpg::unpack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_size>(packed->data(), dpg::thumbnail_size))};
    const auto problem = media::write_png(picture, options.output, options.force);
    if (!problem.empty()) {
        err << problem_line(problem) << '\n';
        return io_failure;
    }
    out << options.output << '\n';
    return done;
}

} // namespace velmux_cli
