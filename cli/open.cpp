#include "open.h"

#include "texts.h"

#include "dpg/messages.h"

namespace velmux_cli {

opened_file open_file(const std::string& path)
{
    auto result = dpg::open_dpg(path);
    opened_file opened;
    if (result.file) {
        opened.file = std::move(result.file);
        return opened;
    }
    opened.message = dpg::text::open_failure_line(path, result);
    switch (result.failure) {
    case dpg::open_failure::cannot_open:
        opened.code = io_failure;
        opened.error_kind = text::cannot_open_kind;
        break;
    case dpg::open_failure::not_dpg:
        opened.code = not_dpg_data;
        opened.error_kind = text::not_dpg_kind;
        break;
    case dpg::open_failure::short_header:
        opened.code = not_dpg_data;
        opened.error_kind = text::short_header_kind;
        break;
    }
    return opened;
}

batch_outcome each_opened_file(const std::vector<std::string>& files, std::ostream& err, const opened_work& work,
                               const failed_open& failed)
{
    batch_outcome outcome;
    for (const auto& path : files) {
        const auto opened = open_file(path);
        if (!opened.file) {
            err << text::problem(opened.message) << '\n';
            outcome.add(opened.code);
            if (failed) {
                failed(path, opened);
            }
            continue;
        }
        outcome.add(work(path, *opened.file));
    }
    return outcome;
}

exit_code end_batch(const batch_outcome& outcome, std::ostream& out, std::ostream& err)
{
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
