#include "open_flow.h"

namespace velmux_test {

std::int16_t open_as_main_window_does(flow::mod_dpg& module, scripted_dialogs& dialogs, const std::string& path)
{
    dialogs.file_answers.push_back(path);
    const auto choice = dialogs.open_dialog({"*.dpg", "*.dpg", "*.dpg"});
    return module.open_file(choice.path, choice.title).file ? 0 : -1;
}

} // namespace velmux_test
