#include "check_flow.h"

#include "dpg/file_title.h"
#include "flow/dialog_texts.h"
#include "flow/save_output.h"
#include "flow/window_texts.h"

#include <algorithm>
#include <cstdint>

namespace flow {

streams::check_report check_opened_file(const mod_dpg& dpg, const io::copy_observer& observer)
{
    const auto& path = dpg.CurrentDpg.CurrentFilePath;
    auto opened = dpg::open_dpg(path);
    dpg::dpg_file file;
    if (opened.file) {
        file = std::move(*opened.file);
    } else {
        file.path = path;
        file.header = dpg.DpgHeader;
    }
    // The check compares this identity with the file it reads, so a file replaced since it was opened,
    // or gone, is reported rather than checked in its place.
    if (dpg.opened_identity()) {
        file.identity = *dpg.opened_identity();
    }
    return streams::check_file(file, observer);
}

bool save_check_report(dialog_service& dialogs, const std::string& title, const streams::checked_file& report)
{
    const auto json = streams::check_to_json({report});
    return save_new_file(dialogs,
                         {as_text(flow::text::check_report_filter),
                          dpg::default_output_name(title, as_text(flow::text::check_report_suffix)), "json"},
                         report.path, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

bool save_check_picture(dialog_service& dialogs, const std::string& title, const std::string& source,
                        std::span<const std::uint8_t> png)
{
    return save_new_file(
        dialogs,
        {as_text(png_filter), dpg::default_output_name(title, as_text(flow::text::check_picture_suffix)), "png"},
        source, png);
}

std::optional<streams::check_report> check_with_progress(flow::mod_dpg& dpg)
{
    streams::check_report report;
    bool cancelled = false;
    const auto& header = dpg.DpgHeader;
    const std::int64_t total =
        std::max<std::int64_t>(header.AudioStreamSize, 0) + std::max<std::int64_t>(header.VideoStreamSize, 0);
    dpg.dialogs().set_main_window_enabled(false);
    dpg.dialogs().run_with_progress(flow::text::check_progress, total, [&](const io::copy_observer& observer) {
        report = check_opened_file(dpg, [&](std::int64_t done, std::int64_t all) {
            cancelled = observer && !observer(done, all);
            return !cancelled;
        });
    });
    dpg.dialogs().set_main_window_enabled(true);
    if (cancelled) {
        return std::nullopt;
    }
    return report;
}

} // namespace flow
