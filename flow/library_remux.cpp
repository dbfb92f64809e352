#include "library_remux.h"

#include "dpg/dpg_file.h"
#include "dpg/file_title.h"
#include "dpg/text_forms.h"
#include "flow/dialog_texts.h"
#include "flow/library_texts.h"
#include "flow/window_texts.h"
#include "io/file_io.h"
#include "media/remux.h"
#include "outcomes/words.h"
#include "streams/messages.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace flow {
namespace {

std::string file_name(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).filename());
}

// An existing file that Plug-ins > Remux asks about before replacing: a regular file with bytes in it.
// An empty one is replaced without a question there too.
bool holds_bytes(const std::string& path)
{
    std::error_code error;
    const auto fs_path = io::to_fs_path(path);
    return std::filesystem::is_regular_file(fs_path, error) && std::filesystem::file_size(fs_path, error) > 0 && !error;
}

struct remux_job {
    streams::scanned_file row;
    std::string output;
    bool asked;           // the output held bytes when the question was asked
    std::string progress; // its name in the progress: "name (2 of 5)"
};

// One file's remux, on the worker; the line saying why it was not written, or empty when it was;
// nothing when the user cancelled it.
std::optional<std::string> remux_one(job_control& control, const remux_job& job, bool replace)
{
    const auto& path = job.row.path;
    if (job.asked && !replace) {
        return outcomes::line(outcomes::failure(outcomes::kind::existing_kept, job.output));
    }
    if (io::same_file(job.output, path)) {
        return outcomes::line(outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, job.output),
                                                  outcomes::kept::nothing_written));
    }
    if (auto refusal = io::check_replaceable(job.output)) {
        return outcomes::line(outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
    }
    auto opened = dpg::open_dpg(path);
    if (!opened.file) {
        return outcomes::line(*opened.failure);
    }
    const auto& file = *opened.file;
    // A file there now may be replaced: one asked about with Yes, or one still empty; one that appeared
    // since the question, or appears during the remux, is kept.
    const bool may_replace = job.asked ? replace : !holds_bytes(job.output);
    const auto existing =
        io::entry_identity(job.output) && may_replace ? io::existing_file::replace : io::existing_file::keep;
    const auto total = dpg::stream_range(file.header, dpg::stream_kind::video).size +
                       dpg::stream_range(file.header, dpg::stream_kind::audio).size;
    control.next_part(job.progress, total);
    const auto result = media::remux(file, job.output, media::container::matroska, existing, control.observer());
    if (result.failure && result.failure->kind == outcomes::kind::cancelled) {
        return std::nullopt;
    }
    return result.ok() ? std::string() : outcomes::line(*result.failure);
}

} // namespace

std::string matroska_output(const std::string& folder, const std::string& source)
{
    const auto name = dpg::stem_output_name(file_name(source), std::string(streams::remux_default_extension));
    return io::to_utf8(io::to_fs_path(folder) / io::to_fs_path(name));
}

bool remux_to_matroska(flow::dialog_service& dialogs, const std::vector<streams::scanned_file>& rows)
{
    if (rows.empty()) {
        return false;
    }
    const auto folder = dialogs.folder_dialog("Remux to Matroska: the folder for the .mkv files");
    if (folder.empty()) {
        return false;
    }
    std::vector<std::string> problems;
    std::vector<remux_job> jobs;
    std::vector<std::string> asked_about;
    std::map<std::string, std::string> outputs; // and the file each is made from
    for (const auto& row : rows) {
        if (!row.is_dpg) {
            // Why not, in the words every command uses: the row's scan may have been some time ago.
            const auto opened = dpg::open_dpg(row.path);
            problems.push_back(outcomes::line(opened.failure ? *opened.failure
                                                             : outcomes::failure(outcomes::kind::not_dpg, row.path)));
            continue;
        }
        auto output = matroska_output(folder, row.path);
        // a/01.dpg and b/01.dpg of a recursive listing: the second would replace the first's result.
        if (const auto [first, added] = outputs.emplace(output, row.path); !added) {
            problems.push_back(outcomes::line(outcomes::output_taken(row.path, output, first->second)));
            continue;
        }
        const bool asked = holds_bytes(output);
        if (asked) {
            asked_about.push_back(output);
        }
        jobs.push_back({row, std::move(output), asked, {}});
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].progress =
            file_name(jobs[i].row.path) + " (" + std::to_string(i + 1) + " of " + std::to_string(jobs.size()) + ")";
    }
    std::vector<job_target> targets;
    for (const auto& job : jobs) {
        targets.push_back(job_target::file(job.row.path));
        targets.push_back(job_target::file(job.output));
    }
    if (const auto busy = first_in_use(dialogs.jobs(), targets)) {
        show_error(dialogs, flow::text::in_use(*busy));
        return true;
    }
    bool replace = false;
    if (!asked_about.empty()) {
        std::vector<std::string> names;
        for (const auto& output : asked_about) {
            names.push_back(file_name(output));
        }
        replace = dialogs.message_box(text::replace_outputs_question(names, jobs.size() - asked_about.size()),
                                      std::string(flow::text::overwrite_title), flow::buttons::yes_no,
                                      flow::icon::none) == flow::answer::yes;
    }
    struct remux_state {
        std::vector<std::string> problems;
        std::size_t written = 0;
        bool cancelled = false;
    };
    auto state = std::make_shared<remux_state>();
    state->problems = std::move(problems);
    flow::job remuxing;
    remuxing.targets = std::move(targets);
    if (!jobs.empty()) {
        remuxing.what = jobs.front().progress;
    }
    // One file after the other; Cancel stops the file in progress, which leaves nothing, and those after it.
    remuxing.work = [jobs, replace, state](job_control& control) {
        for (const auto& job : jobs) {
            auto problem = control.cancelled() ? std::nullopt : remux_one(control, job, replace);
            if (!problem) {
                state->cancelled = true;
                break;
            }
            if (!problem->empty()) {
                state->problems.push_back(std::move(*problem));
            } else {
                ++state->written;
            }
        }
    };
    remuxing.then = [&dialogs, state, folder, count = rows.size()](job_end) {
        std::string told = "Remuxed " + dpg::grouped_integer_text(static_cast<std::int64_t>(state->written)) + " of " +
                           text::files_count(static_cast<std::int64_t>(count)) + " to Matroska in\n" + folder;
        if (state->cancelled) {
            told += "\n\nCancelled: the file in progress and those after it were not remuxed.";
        }
        if (!state->problems.empty()) {
            told += "\n\nNot remuxed:";
            for (const auto& problem : state->problems) {
                told += "\n" + problem;
            }
        }
        dialogs.message_box(told, std::string(flow::text::remux_title), flow::buttons::ok, flow::icon::information);
    };
    const auto first = remuxing.targets.empty() ? folder : remuxing.targets.front().path;
    if (!dialogs.run_with_progress(std::move(remuxing))) {
        show_error(dialogs, flow::text::in_use(first));
    }
    return true;
}

} // namespace flow
