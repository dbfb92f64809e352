#include "thumbnail_flow.h"

#include "failure_messages.h"
#include "save_output.h"

#include "dpg/file_title.h"
#include "dpg/messages.h"
#include "dpg/text_forms.h"
#include "dpg/thumbnail.h"

namespace flow {

std::string text::thumbnail_missing(const std::string& path, std::int64_t file_size)
{
    return "The file\r\n" + path + "\r\nhas no thumbnail: a version 4 file keeps one of " +
           dpg::integer_text(static_cast<std::int64_t>(dpg::thumbnail_size)) + " bytes at offset " +
           dpg::integer_text(dpg::thumbnail_offset) + " after the tag \"THM0\", and this file of " +
           dpg::integer_text(file_size) + " bytes has no room for it or no such tag.";
}

opened_thumbnail read_opened_thumbnail(const mod_dpg& dpg)
{
    const auto& path = dpg.CurrentDpg.CurrentFilePath;
    opened_thumbnail result;
    io::input_file input;
    if (auto failure = input.open(path)) {
        result.message = text::message(*failure);
        return result;
    }
    if (!io::is_opened_file(input.identity(), dpg.opened_identity())) {
        result.message = dpg::text::changed_on_disk(path);
        return result;
    }
    std::optional<std::vector<std::uint8_t>> packed;
    if (auto failure = dpg::read_thumbnail(input, packed)) {
        result.message = text::message(*failure);
        return result;
    }
    if (!packed) {
        result.message = text::thumbnail_missing(path, input.size());
        return result;
    }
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
