/*
 * Takes the thumbnail out of one DPG file and writes it as a PNG picture. The checks run from the
 * cheapest to the last before writing: the output's name, the open, the presence of a thumbnail,
 * then whether the output is the source or already exists. Each failure puts one line on the error
 * stream and returns its own exit code at once, so the picture is unpacked and written only after
 * all of them have passed.
 */
#include "thumbnail.h"

#include "dpg_writing.h"
#include "open.h"
#include "texts.h"

#include "dpg/thumbnail.h"
#include "outcomes/outcome.h"
#include "streams/messages.h"
#include "streams/png.h"

#include <algorithm>
#include <cctype>

namespace velmux_cli {
namespace {

// The length is compared first because std::equal reads as many characters of ".png" as the
// extension has. Capitals pass, as in "A.PNG"; a file named just ".png" has no extension for the
// standard library and is refused.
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
        err << text::problem(outcomes::with_kept(outcomes::failure(outcomes::kind::thumbnail_not_png, options.output),
                                                 outcomes::kept::nothing_written))
            << '\n';
        return usage_error;
    }
    // One open for the header and the thumbnail: a file replaced between two opens would give one
    // file's header and another's picture.
    const auto opened = open_file(options.file);
    if (!opened.file) {
        err << text::problem(opened.message) << '\n';
        return opened.code;
    }
    // Tells two results apart: a failed read returns a failure, while a file without a thumbnail
    // reads well and leaves this empty.
    std::optional<std::vector<std::uint8_t>> packed;
    if (auto failure = dpg::read_thumbnail(*opened.input, packed)) {
        err << text::problem(*failure) << '\n';
        return io_failure;
    }
    if (!packed) {
        err << text::problem(outcomes::with_kept(dpg::thumbnail_absence(*opened.file), outcomes::kept::nothing_written))
            << '\n';
        return not_dpg_data;
    }
    // Asked whatever --force says: writing here would replace the DPG file the picture comes from.
    if (io::same_file(options.output, options.file)) {
        err << text::problem(outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, options.output),
                                                 outcomes::kept::nothing_written))
            << '\n';
        return io_failure;
    }
    if (const auto refused = refuse_existing(options.output, options.force, err)) {
        return *refused;
    }
    // `packed` must hold at least thumbnail_size bytes: the fixed-size span is made from a pointer
    // and a count and does not look at the vector's own size.
    const streams::rgb_picture picture{
        dpg::thumbnail_width, dpg::thumbnail_height,
        dpg::unpack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_size>(packed->data(), dpg::thumbnail_size))};
    if (const auto failure = streams::write_png(picture, options.output, options.force)) {
        err << text::problem(*failure) << '\n';
        return io_failure;
    }
    // Printed only after the write succeeded, so a script reading this stream gets no name of a
    // failed output.
    out << options.output << '\n';
    return done;
}

} // namespace velmux_cli
