/*
 * Checks DPG files for one player and reports the findings as text or as a JSON array. The lambda
 * given to each_opened_input checks a file, settles its exit code, drops the findings not asked
 * for and writes the rest before it returns. The array's start and end are written outside those
 * calls, so it is closed even when no file could be opened.
 */
#include "check.h"

#include "open.h"
#include "texts.h"

#include "streams/check.h"
#include "streams/check_json.h"

namespace velmux_cli {
namespace {

// The report's lines end in "\r\n" for the window; a terminal wants "\n".
std::string terminal_lines(std::string_view report)
{
    std::string lines;
    lines.reserve(report.size());
    for (std::size_t i = 0; i < report.size(); ++i) {
        // Drops a '\r' only when '\n' follows: "a\r\nb" becomes "a\nb", while a lone '\r' stays.
        if (!(report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n')) {
            lines += report[i];
        }
    }
    return lines;
}

} // namespace

exit_code run_check(const check_options& options, std::ostream& out, std::ostream& err)
{
    streams::check_json_stream json;
    if (options.json) {
        out << json.begin();
    }
    bool first = true;
    const auto outcome = each_opened_input(
        options.files, err, [&](const std::string& path, const dpg::dpg_file& file, io::input_file& input) {
            streams::checked_file checked{path,
                                          streams::check_file(file, input, {}, dpg::player(options.player)).findings};
            // Settled before the filter below, so it rests on the full findings.
            const auto code = streams::has_errors(checked.findings) ? check_finding : done;
            // The enumeration runs from the gravest.
            std::erase_if(checked.findings, [&](const auto& f) { return f.level > options.min_severity; });
            if (options.json) {
                out << json.file(checked);
            } else if (!checked.findings.empty()) {
                // A blank line between the reports of two files.
                out << (first ? "" : "\n") << terminal_lines(streams::report_text(checked.path, checked.findings));
                // Cleared only once a report is printed, so files without one leave no stray blank
                // line.
                first = false;
            }
            return code;
        });
    if (options.json) {
        out << json.end();
    }
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
