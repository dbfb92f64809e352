/*
 * Asks everything a rebuild of the opened file needs, runs it as a job, and offers to open the
 * result. The questions come in a fixed order: output name, version, then replacing a file that is
 * there. Any refusal or declined question ends the command before anything is written. The work
 * itself is the `rebuild` function passed in, whose outcome the job's closing step turns into a
 * message.
 */
#include "rebuild_flow.h"

#include "create_texts.h"
#include "dialog_texts.h"

#include "dpg/file_title.h"
#include "flow/window_texts.h"
#include "outcomes/outcome.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

namespace flow {
void rebuild_opened_file(mod_dpg& dpg, const rebuild_function& rebuild,
                         std::function<void(const std::string&)> open_written)
{
    auto& dialogs = dpg.dialogs();
    const auto input = dpg.CurrentDpg.CurrentFilePath;
    if (input.empty()) {
        return;
    }
    // A file whose streams do not lie within it cannot be rebuilt: told before a name is asked for, as
    // the extractions do. A stream that runs on past the file's end is a cut copy, which the rebuild
    // keeps the part of that is there.
    std::error_code size_error;
    // If the size cannot be read, the check is skipped and the command goes on.
    const auto size = std::filesystem::file_size(io::to_fs_path(input), size_error);
    if (!size_error) {
        const auto file_size = static_cast<std::int64_t>(size);
        for (const auto& [part, kind] : {std::pair{outcomes::part::audio_stream, dpg::stream_kind::audio},
                                         std::pair{outcomes::part::video_stream, dpg::stream_kind::video}}) {
            const auto range = dpg::stream_range(dpg.DpgHeader, kind);
            // Only negative values are refused. With a file of 1000 bytes, a stream of 500 at
            // offset 800 passes as a cut copy.
            if (range.offset < 0 || range.size < 0) {
                show_error(dialogs, outcomes::with_kept(outcomes::outside_file(input, part, range.offset, range.size,
                                                                               file_size, outcomes::work::rebuild),
                                                        outcomes::kept::nothing_written));
                return;
            }
        }
    }
    const auto filter = as_text(flow::text::dpg_filter);
    const auto choice = dialogs.save_dialog(
        {filter, dpg::default_output_name(dpg.CurrentDpg.CurrentFileTitle, as_text(text::rebuild_suffix)), filter});
    if (!choice.confirmed) {
        return;
    }
    const auto& output = choice.path;
    // Equal names are settled by the plain comparison; same_file is for two names of one file.
    if (output == input || io::same_file(output, input)) {
        show_error(dialogs, outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, output),
                                                outcomes::kept::nothing_written));
        return;
    }
    if (auto refusal = io::check_replaceable(output)) {
        show_error(dialogs, outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
        return;
    }

    const auto versions = text::version_choices();
    const auto version = dialogs.choose(as_text(text::version_prompt), as_text(text::rebuild_title), versions, 0);
    if (!version) {
        return;
    }
    rebuild_request request;
    request.input = input;
    request.output = output;
    // Entry 0 leaves the version at the request's default. The later entries must begin with a
    // number, as "2" gives 2, because stoi throws otherwise.
    if (*version > 0) {
        request.version = std::stoi(versions.at(*version));
    }
    // The identity noted at open goes along, so that the rebuild can tell whether the input is
    // still that file.
    request.expected = dpg.opened_identity();

    std::error_code error;
    // On an error exists() returns false, so no question is asked and `overwrite` is not set.
    if (std::filesystem::exists(io::to_fs_path(output), error)) {
        if (dialogs.message_box(text::replace_prompt(output), as_text(text::replace_title), buttons::yes_no,
                                icon::none) != answer::yes) {
            return;
        }
        request.overwrite = true;
    }

    auto hold = dialogs.hold_main_window({job_target::file(input), job_target::file(output)});
    if (!hold) {
        // Only one file is named: the input if a job uses it, otherwise the output.
        show_error(dialogs, flow::text::in_use(dialogs.jobs().in_use({job_target::file(input)}) ? input : output));
        return;
    }
    auto outcome = std::make_shared<rebuild_outcome>();
    job rebuilding;
    rebuilding.what = std::string(text::rebuild_progress);
    // The rebuild's progress counts the bytes of both streams it copies.
    rebuilding.total = std::max<std::int64_t>(0, dpg.DpgHeader.AudioStreamSize) +
                       std::max<std::int64_t>(0, dpg.DpgHeader.VideoStreamSize);
    rebuilding.hold = std::move(*hold);
    // Request and function are captured by value because the job may run after this function has
    // returned; `outcome` is shared with `then`.
    rebuilding.work = [rebuild, request, outcome](job_control& control) {
        *outcome = rebuild(request, control.observer());
    };
    // `dialogs` is captured by reference and must outlive the job. A cancel ends without a
    // message, and `open_written` may be empty.
    rebuilding.then = [&dialogs, outcome, output, open_written = std::move(open_written)](job_end) {
        if (outcome->cancelled) {
            return;
        }
        if (outcome->error) {
            show_error(dialogs, *outcome->error);
            return;
        }
        const auto answer = dialogs.message_box(text::rebuild_written(output, outcome->done),
                                                as_text(text::rebuild_title), buttons::yes_no, icon::information);
        if (answer == answer::yes && open_written) {
            open_written(output);
        }
    };
    dialogs.run_with_progress(std::move(rebuilding));
}

} // namespace flow
