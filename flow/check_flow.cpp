/*
 * Checks the opened DPG file and saves what the check found, as JSON or as a picture. Both ways of
 * checking go through check_as_opened, which reopens the file by path and gives it the identity
 * noted at opening. check_with_progress does so on a worker, after taking a hold on the main
 * window, and hands the report over when the job ends.
 */
#include "check_flow.h"

#include "dpg/file_title.h"
#include "flow/dialog_texts.h"
#include "flow/save_output.h"
#include "flow/window_texts.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace flow {

namespace {

streams::check_report check_as_opened(const std::string& path, const dpg::DPG_HEADER& header,
                                      const std::optional<io::file_identity>& identity,
                                      const io::copy_observer& observer)
{
    auto opened = dpg::open_dpg(path);
    dpg::dpg_file file;
    if (opened.file) {
        file = std::move(*opened.file);
    } else {
        // When the file can no longer be opened, the path and the header known from its opening
        // stand in, so the check still runs and can report on it.
        file.path = path;
        file.header = header;
    }
    // The check compares this identity with the file it reads, so a file replaced since it was opened,
    // or gone, is reported rather than checked in its place.
    if (identity) {
        file.identity = *identity;
    }
    return streams::check_file(file, observer);
}

} // namespace

streams::check_report check_opened_file(const mod_dpg& dpg, const io::copy_observer& observer)
{
    return check_as_opened(dpg.CurrentDpg.CurrentFilePath, dpg.DpgHeader, dpg.opened_identity(), observer);
}

bool save_check_report(dialog_service& dialogs, const std::string& title, const streams::checked_file& report)
{
    const auto json = streams::check_to_json({report});
    // The bytes are viewed in place and not copied, so `json` has to stay alive until the save
    // returns.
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

void check_with_progress(flow::mod_dpg& dpg, std::function<void(streams::check_report)> checked)
{
    auto& dialogs = dpg.dialogs();
    // The hold comes first: if the file is in use, an error is shown, no job starts and `checked`
    // is not called.
    auto hold = dialogs.hold_main_window({job_target::file(dpg.CurrentDpg.CurrentFilePath)});
    if (!hold) {
        show_error(dialogs, flow::text::in_use(dpg.CurrentDpg.CurrentFilePath));
        return;
    }
    auto report = std::make_shared<streams::check_report>();
    job check;
    check.what = std::string(flow::text::check_progress);
    const auto& header = dpg.DpgHeader;
    // A negative stream size counts as 0, so sizes of -1 and 5000 give a total of 5000 instead of
    // shrinking it.
    check.total = std::max<std::int64_t>(header.AudioStreamSize, 0) + std::max<std::int64_t>(header.VideoStreamSize, 0);
    // The hold moves into the job and so lasts beyond this function.
    check.hold = std::move(*hold);
    // The worker reads its own copy of what the check needs to know of the opened file.
    check.work = [path = dpg.CurrentDpg.CurrentFilePath, header, identity = dpg.opened_identity(), report](
                     job_control& control) { *report = check_as_opened(path, header, identity, control.observer()); };
    check.then = [report, checked = std::move(checked)](job_end end) {
        if (!end.cancelled && checked) {
            checked(std::move(*report));
        }
    };
    dialogs.run_with_progress(std::move(check));
}

} // namespace flow
