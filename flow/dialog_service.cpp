/*
 * Turns the path that either file dialog returns into a choice through remember, which also keeps
 * its title, and lets commands hold the main window, which stays disabled while at least one such
 * hold is left.
 */
#include "dialog_service.h"

#include "dpg/file_title.h"

namespace flow {

file_choice dialog_service::open_dialog(const file_dialog_settings& settings)
{
    return remember(run_file_dialog(file_dialog_kind::open, settings));
}

file_choice dialog_service::save_dialog(const file_dialog_settings& settings)
{
    return remember(run_file_dialog(file_dialog_kind::save, settings));
}

void dialog_service::remember_opened(const std::string& path)
{
    remember(path);
}

file_choice dialog_service::remember(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    file_choice choice{true, path, dpg::Get_FileTitle(path)};
    last_title_ = choice.title;
    return choice;
}

std::optional<std::size_t> dialog_service::choose(const std::string&, const std::string&,
                                                  const std::vector<std::string>& choices, std::size_t initial)
{
    // An empty list has no valid index, so nothing is picked even when `initial` is 0.
    if (initial >= choices.size()) {
        return std::nullopt;
    }
    return initial;
}

std::string dialog_service::folder_dialog(const std::string&, const std::string&)
{
    return {};
}

std::optional<job_hold> dialog_service::hold_main_window(std::vector<job_target> targets)
{
    auto hold = jobs_->hold(std::move(targets), [this] {
        if (--main_window_holds_ == 0) {
            set_main_window_enabled(true);
        }
    });
    // Counts only a hold that was given: two holds take the count to 1 and 2, their releases back
    // to 1 and 0, so the window is switched at the first and the last alone.
    if (hold && ++main_window_holds_ == 1) {
        set_main_window_enabled(false);
    }
    return hold;
}

bool dialog_service::run_with_progress(job work)
{
    immediate_control control(work.cancel);
    return run_here(*jobs_, std::move(work), control);
}

} // namespace flow
