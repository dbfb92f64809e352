/*
 * Remuxes opened DPG files into the container that each output's extension names. run_remux lets
 * each_opened_input open the files in turn and hands each to remux_one, which makes its checks
 * before media::remux writes anything. One written_outputs lasts for the whole run, so that a
 * later input cannot take the output of an earlier one.
 */
#include "remux.h"

#include "dpg_writing.h"
#include "open.h"
#include "output_paths.h"
#include "progress.h"
#include "texts.h"
#include "written_outputs.h"

#include "dpg/file_title.h"
#include "media/library_log.h"
#include "media/remux.h"
#include "streams/messages.h"

#include <filesystem>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

std::string output_for(const remux_options& options, const dpg::dpg_file& file)
{
    return output_for_input(options.output, file.path, [](const std::string& file_name) {
        return dpg::stem_output_name(file_name, std::string(streams::remux_default_extension));
    });
}

// `input` is the file opened for its header, read again for the streams rather than opened twice.
file_end remux_one(const remux_options& options, const dpg::dpg_file& file, io::input_file& input,
                   written_outputs& written, std::ostream& out, std::ostream& err)
{
    const auto output = output_for(options, file);
    // An output named inside a folder has the default extension; one given with -o has whatever
    // the user typed, so the answer may be empty.
    const auto format = media::container_for_path(output);
    if (!format) {
        err << text::problem(outcomes::with_kept(outcomes::failure(outcomes::kind::unknown_container, output),
                                                 outcomes::kept::nothing_written))
            << '\n';
        return usage_error;
    }
    // Asked before the test for an existing file and whatever --force says: force does not extend
    // to a file this same run has written.
    if (const auto first = written.earlier_source(output); !first.empty()) {
        const auto taken = outcomes::output_taken(file.path, output, first);
        err << text::problem(taken) << '\n';
        return end_of(taken);
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link that leads nowhere also counts as
    // existing. An output that is the input itself is not answered here but goes on to
    // media::remux.
    if (!options.force && !io::same_file(output, file.path) &&
        fs::exists(fs::symlink_status(io::to_fs_path(output), error))) {
        const auto kept = outcomes::failure(outcomes::kind::existing_kept, output);
        err << text::problem(kept) << '\n';
        return end_of(kept);
    }
    // The same choice is passed on because a file can appear between the test above and the
    // writing.
    const auto existing = options.force ? io::existing_file::replace : io::existing_file::keep;
    const auto result = media::remux(file, input, output, *format, existing,
                                     options.progress ? progress_observer(err, output) : options.observer);
    // Cleared before any other line is written, or that line would begin behind the percentage.
    if (options.progress) {
        clear_progress_line(err, output);
    }
    if (!result.ok()) {
        err << text::problem(*result.failure) << '\n';
        return end_of(*result.failure);
    }
    // Recorded after success alone, so a failed remux does not claim its output against a later
    // input.
    written.add(output, file.path);
    if (const auto note = streams::text::remux_rate_note(result); !note.empty()) {
        // A note on the rate is worded as a warning; the file still counts as done and its path is
        // still printed.
        auto told = outcomes::failure(outcomes::kind::warning, output);
        told.detail = note;
        err << text::problem(told) << '\n';
    }
    out << output << '\n';
    return done;
}

} // namespace

std::string remux_output_problem(const remux_options& options)
{
    if (auto problem = several_files_problem(options.output, options.files.size()); !problem.empty()) {
        return problem;
    }
    // A folder is exempt, since the names made inside it bring their own extension.
    if (options.output && !is_folder(*options.output) && !media::container_for_path(*options.output)) {
        return "the output must end in .mkv or .mpg";
    }
    return {};
}

exit_code run_remux(const remux_options& options, std::ostream& out, std::ostream& err)
{
    // Comes before the first file, so that the media library's own log does not mix with the lines
    // written here.
    media::quiet_library_log();
    written_outputs written;
    const auto outcome = each_opened_input(
        options.files, err, [&](const std::string&, const dpg::dpg_file& file, io::input_file& input) {
            return remux_one(options, file, input, written, out, err);
        });
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
