/*
 * Opens DPG files for the commands and runs a piece of work over a list of them. open_file gives
 * back either the file with its input or a message, an error kind and an exit code. The batch
 * functions report a file that fails and go on with the next, gathering all codes in a
 * batch_outcome, from which end_batch takes the exit code.
 */
#include "open.h"

#include "texts.h"

#include "outcomes/words.h"

namespace velmux_cli {

opened_file open_file(const std::string& path)
{
    // On the heap, so the input that open_dpg reads from keeps its address when it is moved into
    // the result.
    auto input = std::make_unique<io::input_file>();
    dpg::open_result result;
    if (auto failure = input->open(path)) {
        result.failure = std::move(failure);
    } else {
        result = dpg::open_dpg(*input);
    }
    opened_file opened;
    if (result.file) {
        opened.file = std::move(result.file);
        opened.input = std::move(input);
        return opened;
    }
    // Without a file there must be a failure: it is dereferenced here untested, so open_dpg has to
    // set one of the two.
    opened.message = outcomes::line(*result.failure);
    opened.code = code_of(*result.failure);
    switch (result.failure->kind) {
    case outcomes::kind::not_dpg: opened.error_kind = text::not_dpg_kind; break;
    case outcomes::kind::short_header: opened.error_kind = text::short_header_kind; break;
    default: opened.error_kind = text::cannot_open_kind; break;
    }
    return opened;
}

namespace {

// failed may be empty and is then skipped. The file and input handed to work last for one turn of
// the loop, so work must not keep references to them.
batch_outcome each_opened(const std::vector<std::string>& files, std::ostream& err, const opened_input_work& work,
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
        outcome.add(work(path, *opened.file, *opened.input));
    }
    return outcome;
}

} // namespace

batch_outcome each_opened_file(const std::vector<std::string>& files, std::ostream& err, const opened_work& work,
                               const failed_open& failed)
{
    return each_opened(
        files, err,
        [&](const std::string& path, const dpg::dpg_file& file, io::input_file&) { return work(path, file); }, failed);
}

batch_outcome each_opened_input(const std::vector<std::string>& files, std::ostream& err, const opened_input_work& work)
{
    return each_opened(files, err, work, {});
}

exit_code end_batch(const batch_outcome& outcome, std::ostream& out, std::ostream& err)
{
    // Flushed first so that the summary follows the results when both streams go to the same
    // terminal or log.
    out.flush();
    if (outcome.files() > 1) {
        err << text::summary(outcome) << '\n';
    }
    return outcome.worst();
}

} // namespace velmux_cli
