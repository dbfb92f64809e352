/*
 * Reads the thumbnail from the disk for display and hands finished PNG bytes to the common save
 * routine. Reading goes through a single open input: open, compare the identity, read, unpack. The
 * first step that fails ends it with a message in place of the picture, so the caller sees one or
 * the other.
 */
#include "thumbnail_flow.h"

#include "dialog_texts.h"
#include "save_output.h"

#include "dpg/file_title.h"
#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"
#include "outcomes/outcome.h"

namespace flow {

opened_thumbnail read_opened_thumbnail(const mod_dpg& dpg)
{
    const auto& path = dpg.CurrentDpg.CurrentFilePath;
    opened_thumbnail result;
    io::input_file input;
    if (auto failure = input.open(path)) {
        result.message = text::message(*failure);
        return result;
    }
    // The identity is taken from the input that is read below, not by looking up the path again.
    if (!io::is_opened_file(input.identity(), dpg.opened_identity())) {
        result.message = text::message(outcomes::failure(outcomes::kind::changed_on_disk, path));
        return result;
    }
    std::optional<std::vector<std::uint8_t>> packed;
    if (auto failure = dpg::read_thumbnail(input, packed)) {
        result.message = text::message(*failure);
        return result;
    }
    // No failure and no data means that the file carries no thumbnail. The same input is then
    // parsed to say why, and if even that fails, the parser's own failure is the message.
    if (!packed) {
        const auto opened = dpg::open_dpg(input);
        result.message = text::message(opened.file ? dpg::thumbnail_absence(*opened.file) : *opened.failure);
        return result;
    }
    // The span has a fixed size, so `packed` must hold at least `thumbnail_size` bytes.
    result.rgb =
        dpg::unpack_thumbnail(std::span<const std::uint8_t, dpg::thumbnail_size>(packed->data(), dpg::thumbnail_size));
    return result;
}

bool save_thumbnail_picture(dialog_service& dialogs, const std::string& title, const std::string& source,
                            std::span<const std::uint8_t> png)
{
    return save_new_file(
        dialogs,
        {std::string(png_filter), dpg::default_output_name(title, std::string(text::thumbnail_picture_suffix)), "png"},
        source, png);
}

} // namespace flow
