#include "check_flow.h"

#include "flow/remux_flow.h"
#include "flow/window_texts.h"
#include "streams/messages.h"

#include <algorithm>
#include <cstdint>

namespace flow {

std::optional<streams::check_report> check_with_progress(flow::mod_dpg& dpg)
{
    streams::check_report report;
    bool cancelled = false;
    const auto& header = dpg.DpgHeader;
    const std::int64_t total =
        std::max<std::int64_t>(header.AudioStreamSize, 0) + std::max<std::int64_t>(header.VideoStreamSize, 0);
    dpg.dialogs().set_main_window_enabled(false);
    dpg.dialogs().run_with_progress(flow::text::check_progress, total, [&](const io::copy_observer& observer) {
        report = flow::inspect_opened_file(dpg, [&](std::int64_t done, std::int64_t all) {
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
