/*
 * Repairs a selection of scanned files in place, after telling the user what will change.
 * repair_files picks out the DPG files, asks for the version and, when some copies are cut, runs a
 * first job that reads what is left of them. ask_and_repair then shows the question built by
 * repair_question and runs the repair as a second job. Each job's work passes its results to its
 * `then` through a shared state. `answered` hears true when the user agreed and the repair was
 * accepted, or had nothing to do, and false when it was turned down or could not start; `repaired`
 * hears later of each file that was handled.
 */
#include "library_flow.h"

#include "flow/create_texts.h"
#include "flow/dialog_texts.h"
#include "flow/library_texts.h"
#include "flow/window_texts.h"
#include "io/file_io.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"
#include "streams/messages.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace flow {
namespace {

std::string file_name(const std::string& path)
{
    return io::to_utf8(io::to_fs_path(path).filename());
}

} // namespace

bool has_problem(const streams::scanned_file& row)
{
    const auto level = row.health();
    return level == streams::health::warning || level == streams::health::error;
}

// The order is that of the question's line. A whole file without a thumbnail that goes from
// version 1 to 4 gets four entries: version, GOP list, thumbnail, frame count. A playable cut copy
// gets two more in front; one that is not playable gets two in all, and nothing of the rebuild is
// promised.
std::vector<std::string> repair_changes(const streams::scanned_file& row, std::optional<int> asked,
                                        const streams::salvage_facts* cut)
{
    std::vector<std::string> changes;
    if (!row.is_dpg) {
        return changes;
    }
    if (cut) {
        changes.push_back("this copy is cut: " + streams::text::cut_copy(*cut));
        if (!cut->playable()) {
            changes.emplace_back("it cannot be repaired");
            return changes;
        }
        changes.emplace_back("the part that is there is kept");
    }
    // The later steps go by the version the file will have, not the one it has now, because that
    // decides whether a GOP list or a thumbnail is made.
    const int version = streams::rebuilt_version(asked, row.version);
    if (row.version != version) {
        changes.push_back("version " + std::to_string(row.version) + " becomes " + std::to_string(version));
    }
    if (version == 2 || version == 4) {
        changes.emplace_back(row.gop_list == streams::gop_list_state::ok ? "the GOP list is made again"
                             : row.gop_list == streams::gop_list_state::partial
                                 ? "the GOP list is made whole, so it seeks to the end"
                                 : "a GOP list is made, so it seeks");
    }
    if (version == 4 && !row.thumbnail) {
        changes.emplace_back("a thumbnail is taken from the video");
    }
    changes.emplace_back("the frame count and the stream ranges are made right");
    return changes;
}

// Rows that are no DPG file are named at the end, under a heading of their own. For three rows
// with one such, the opening counts 2, two lines list changes, and the heading counts 1.
std::string repair_question(const std::vector<streams::scanned_file>& rows, std::optional<int> version,
                            const cut_copies& cut)
{
    const auto dpg_files = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const streams::scanned_file& row) { return row.is_dpg; }));
    std::string question = text::repair_question_opening(dpg_files);
    std::vector<std::string> left_out;
    for (const auto& row : rows) {
        if (!row.is_dpg) {
            left_out.push_back(file_name(row.path));
            continue;
        }
        // Appended piece by piece: `"\n" + std::string&&` makes the MinGW build's GCC 12 warn of an overlap
        // that cannot happen (-Wrestrict, GCC bug 105329).
        question += '\n';
        question += file_name(row.path);
        question += ": ";
        // Only cut copies that could be read have an entry; any other row passes a null and is
        // listed without the words about a cut.
        const auto found = cut.find(row.path);
        const auto changes = repair_changes(row, version, found == cut.end() ? nullptr : &found->second);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            question += (i == 0 ? "" : "; ") + changes[i];
        }
    }
    if (!left_out.empty()) {
        question += "\n\n" + text::repair_left_out_heading(left_out.size());
        for (const auto& name : left_out) {
            question += "\n" + name;
        }
    }
    return question;
}

std::vector<job_target> file_targets(const std::vector<streams::scanned_file>& rows)
{
    std::vector<job_target> targets;
    for (const auto& row : rows) {
        targets.push_back(job_target::file(row.path));
    }
    return targets;
}

namespace {

// The question, and on Yes the repair of `files` as one job; `cut` is what the look found.
void ask_and_repair(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows,
                    const std::vector<streams::scanned_file>& files, const rebuild_function& rebuild,
                    const std::function<void(const std::string&)>& repaired, const std::function<void(bool)>& answered,
                    std::optional<int> version, const cut_copies& cut)
{
    // Wrapped because `answered` may be empty, and calling an empty std::function throws.
    const auto tell_answer = [&](bool yes) {
        if (answered) {
            answered(yes);
        }
    };
    if (dialogs.message_box(repair_question(rows, version, cut), std::string(text::repair_title), buttons::yes_no,
                            icon::none) != answer::yes) {
        return tell_answer(false);
    }
    // The question was still worth showing, as it names the rows left out; but there is no first
    // file for the job below to be named after.
    if (files.empty()) {
        return tell_answer(true);
    }
    struct repair_state {
        std::vector<std::string> failures;
        std::vector<std::string> salvaged;
        std::vector<std::string> warnings;
        std::vector<std::string> done; // replaced, or left as they were
    };
    // Shared, because the work and `then` may run after this function has returned. They need no
    // lock: `then` starts only once the work has returned.
    auto state = std::make_shared<repair_state>();
    job repair;
    // Name and size are those of the first file, until next_part sets them anew for each file.
    repair.what = file_name(files.front().path);
    repair.total = files.front().bytes;
    repair.targets = file_targets(files);
    // One file after the other, each with its own progress; Cancel stops the file in progress, which
    // is left as it was, and those after it.
    repair.work = [files, rebuild, state, version](job_control& control) {
        for (const auto& row : files) {
            if (control.cancelled()) {
                break;
            }
            control.next_part(file_name(row.path), row.bytes);
            rebuild_request request;
            request.input = row.path;
            request.in_place = true;
            request.version = version;
            // The observer answers false once Cancel is asked for, which is how the rebuild of
            // this file learns of it. A failure is noted and the loop goes on to the next file.
            const auto outcome = rebuild(request, control.observer());
            if (outcome.error) {
                state->failures.push_back(outcomes::line(*outcome.error));
            }
            if (!outcome.salvaged.empty()) {
                state->salvaged.push_back(file_name(row.path) + ": " + outcome.salvaged);
            }
            state->warnings.insert(state->warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
            // Added whether the rebuild failed or not. If Cancel comes during the second of three
            // files, two paths are here and the third is not.
            state->done.push_back(row.path);
        }
    };
    // Everything but the dialog service is captured by value, so the service must outlive the job.
    repair.then = [&dialogs, state, repaired](job_end) {
        if (repaired) {
            for (const auto& path : state->done) {
                repaired(path);
            }
        }
        std::string told;
        // An empty list adds neither heading nor blank line; when all three are empty, no box is
        // shown at all.
        const auto tell = [&](std::string (*heading)(std::size_t), const std::vector<std::string>& lines) {
            if (!lines.empty()) {
                told += (told.empty() ? "" : "\n\n") + heading(lines.size());
                for (const auto& line : lines) {
                    told += "\n" + line;
                }
            }
        };
        tell(text::repair_failed_heading, state->failures);
        tell(text::repair_salvaged_heading, state->salvaged);
        tell(text::repair_warnings_heading, state->warnings);
        if (!told.empty()) {
            dialogs.message_box(told, std::string(text::repair_title), buttons::ok, icon::information);
        }
    };
    const auto first = files.front().path;
    // The files are held only from here on, not while the question was open, so another job may
    // have taken one since. That is told like a refusal, and `then` does not run.
    if (!dialogs.run_with_progress(std::move(repair))) {
        show_error(dialogs, flow::text::in_use(first));
        return tell_answer(false);
    }
    // Says that the repair was taken on, not how it went. Where the service runs jobs at once,
    // `then` has already run by now; otherwise it follows later.
    tell_answer(true);
}

} // namespace

void repair_files(dialog_service& dialogs, const std::vector<streams::scanned_file>& rows,
                  const rebuild_function& rebuild, const std::function<void(const std::string&)>& repaired,
                  const std::function<void(bool)>& answered)
{
    std::vector<streams::scanned_file> files;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(files),
                 [](const streams::scanned_file& row) { return row.is_dpg; });
    // Asked before any dialog, so that the user does not answer questions about files another job
    // holds. This holds nothing yet, which is why starting each job can still fail.
    if (const auto busy = first_in_use(dialogs.jobs(), file_targets(files))) {
        show_error(dialogs, flow::text::in_use(*busy));
        if (answered) {
            answered(false);
        }
        return;
    }
    // The version first, as Rebuild asks it: what the question lists depends on it.
    std::optional<int> version;
    // Without a DPG file there is no version to ask for, but the question is still shown for the
    // rows left out.
    if (!files.empty()) {
        const auto versions = text::version_choices();
        const auto chosen = dialogs.choose(as_text(text::version_prompt), std::string(text::repair_title), versions, 0);
        if (!chosen) {
            if (answered) {
                answered(false);
            }
            return;
        }
        // The first choice leaves the version unset. The others are read as numbers by std::stoi,
        // which throws unless the text starts with one.
        if (*chosen > 0) {
            version = std::stoi(versions.at(*chosen));
        }
    }
    std::vector<streams::scanned_file> cut_rows;
    std::copy_if(files.begin(), files.end(), std::back_inserter(cut_rows),
                 [](const streams::scanned_file& row) { return row.cut; });
    if (cut_rows.empty()) {
        // The empty map lasts only for this call, which is enough: `cut` is read for the question
        // and not kept by the job.
        return ask_and_repair(dialogs, rows, files, rebuild, repaired, answered, version, {});
    }
    // What is there of each cut copy is read first, as a job of its own, for the question.
    auto found = std::make_shared<cut_copies>();
    job look;
    look.what = std::string(text::repair_look_progress);
    look.total = cut_rows.front().bytes;
    // Only the cut copies are held during the look; the other files are free until the repair
    // itself starts.
    look.targets = file_targets(cut_rows);
    look.work = [cut_rows, found](job_control& control) {
        for (const auto& row : cut_rows) {
            if (control.cancelled()) {
                return;
            }
            control.next_part(std::string(text::repair_look_progress), row.bytes);
            // A copy that cannot be read now gets the repair's own line about it.
            if (auto facts = streams::look_at_cut_copy(row.path, control.observer())) {
                found->emplace(row.path, *facts);
            }
        }
    };
    // Captures copies of the rows and callbacks, as this may run from the event loop after
    // repair_files has returned. A cancelled look ends the whole repair without showing the
    // question, since the facts may be incomplete.
    look.then = [&dialogs, rows, files, rebuild, repaired, answered, version, found](job_end end) {
        if (end.cancelled) {
            if (answered) {
                answered(false);
            }
            return;
        }
        // The look's targets are released by now, so the repair can hold the same files again.
        ask_and_repair(dialogs, rows, files, rebuild, repaired, answered, version, *found);
    };
    // False means that `then` will not run, so `answered` has to be told here.
    if (!dialogs.run_with_progress(std::move(look))) {
        show_error(dialogs, flow::text::in_use(cut_rows.front().path));
        if (answered) {
            answered(false);
        }
    }
}

} // namespace flow
