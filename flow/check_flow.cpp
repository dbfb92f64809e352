#include "check_flow.h"

#include "flow/remux_flow.h"
#include "media/messages.h"

#include <algorithm>
#include <cstdint>

namespace flow {

std::optional<media::check_report> check_with_progress(dpg::mod_dpg& dpg)
{
    media::check_report report;
    bool cancelled = false;
    const auto& header = dpg.DpgHeader;
    const std::int64_t total =
        std::max<std::int64_t>(header.AudioStreamSize, 0) + std::max<std::int64_t>(header.VideoStreamSize, 0);
    dpg.dialogs().set_main_window_enabled(false);
    dpg.dialogs().run_with_progress(media::text::check_progress, total, [&](const dpg::copy_observer& observer) {
        report = media::inspect_opened_file(dpg, [&](std::int64_t done, std::int64_t all) {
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
