#include "open_flow.h"

namespace velmux_test {

std::int16_t open_as_main_window_does(dpg::mod_dpg& module, scripted_dialogs& dialogs, const std::string& path)
{
    dialogs.file_answers.push_back(path);
    const auto choice = dialogs.open_dialog({"*.dpg", "*.dpg", "*.dpg"});
    auto& current = module.CurrentDpg;
    dpg::io_status failure;
    const auto result = module.DPG_Open(choice.path, failure);
    if (result == 0) {
        current.CurrentFileTitle = choice.title;
        current.CurrentFilePath = choice.path;
        if (dpg::version_value(module.DpgHeader.Version) != 0) {
            module.DPG_Get_OptionalHeader();
        }
        module.DPG_Get_VideoHeader();
    } else {
        current.CurrentFileTitle.clear();
        current.CurrentFilePath.clear();
    }
    module.DPG_Close();
    current.PreviewCached = 0;
    return result;
}

} // namespace velmux_test
