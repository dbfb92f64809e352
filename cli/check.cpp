#include "check.h"

#include "open.h"
#include "texts.h"

#include "media/check.h"
#include "media/check_json.h"

namespace velmux_cli {

exit_code run_check(const check_options& options, std::ostream& out, std::ostream& err)
{
    batch_outcome outcome;
    std::vector<media::checked_file> report;
    bool first = true;
    for (const auto& path : options.files) {
        const auto opened = open_file(path);
        if (!opened.file) {
            err << opened.message << '\n';
            outcome.add(opened.code);
            continue;
        }
        media::checked_file checked{path, media::check(*opened.file)};
        outcome.add(media::has_errors(checked.findings) ? check_finding : done);
        if (options.json) {
            report.push_back(std::move(checked));
        } else {
            // A blank line between the reports of two files.
            out << (first ? "" : "\n") << text::terminal_lines(media::report_text(checked.path, checked.findings));
            first = false;
        }
    }
    if (options.json) {
        out << media::check_to_json(report);
    }
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
