/*
 * Drives the module's open and extract calls from a scripted answer and reduces each outcome to a
 * number.
 */
#include "open_flow.h"

namespace velmux_test {

std::int16_t open_as_main_window_does(flow::mod_dpg& module, scripted_dialogs& dialogs, const std::string& path)
{
    // Goes to the back of the queue, so answers still waiting there are used first.
    dialogs.file_answers.push_back(path);
    const auto choice = dialogs.open_dialog({"*.dpg", "*.dpg", "*.dpg"});
    return module.open_file(choice.path, choice.title).file ? 0 : -1;
}

std::int16_t extract_video_stream(flow::mod_dpg& module, const std::string& path)
{
    std::int16_t told = 1;
    module.DPG_Extract_VideoStream(path, [&told](std::int16_t result) { told = result; });
    return told;
}

} // namespace velmux_test
