#include "rebuild_flow.h"

#include "create_texts.h"
#include "dialog_texts.h"

#include "dpg/file_title.h"
#include "flow/failure_messages.h"
#include "flow/window_texts.h"
#include "outcomes/outcome.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace flow {
std::string rebuild_opened_file(mod_dpg& dpg, const rebuild_function& rebuild)
{
    auto& dialogs = dpg.dialogs();
    const auto input = dpg.CurrentDpg.CurrentFilePath;
    if (input.empty()) {
        return {};
    }
    // A file whose streams do not lie within it cannot be rebuilt: told before a name is asked for, as
    // the extractions do. A stream that runs on past the file's end is a cut copy, which the rebuild
    // keeps the part of that is there.
    std::error_code size_error;
    const auto size = std::filesystem::file_size(io::to_fs_path(input), size_error);
    if (!size_error) {
        const auto file_size = static_cast<std::int64_t>(size);
        for (const auto& [part, kind] : {std::pair{outcomes::part::audio_stream, dpg::stream_kind::audio},
                                         std::pair{outcomes::part::video_stream, dpg::stream_kind::video}}) {
            const auto range = dpg::stream_range(dpg.DpgHeader, kind);
            if (range.offset < 0 || range.size < 0) {
                show_error(dialogs, outcomes::with_kept(outcomes::outside_file(input, part, range.offset, range.size,
                                                                               file_size, outcomes::work::rebuild),
                                                        outcomes::kept::nothing_written));
                return {};
            }
        }
    }
    const auto filter = as_text(flow::text::dpg_filter);
    const auto choice = dialogs.save_dialog(
        {filter, dpg::default_output_name(dpg.CurrentDpg.CurrentFileTitle, as_text(text::rebuild_suffix)), filter});
    if (!choice.confirmed) {
        return {};
    }
    const auto& output = choice.path;
    if (output == input || io::same_file(output, input)) {
        show_error(dialogs, outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, output),
                                                outcomes::kept::nothing_written));
        return {};
    }
    if (auto refusal = io::check_replaceable(output)) {
        show_error(dialogs, outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
        return {};
    }

    const auto versions = text::version_choices();
    const auto version = dialogs.choose(as_text(text::version_prompt), as_text(text::rebuild_title), versions, 0);
    if (!version) {
        return {};
    }
    rebuild_request request;
    request.input = input;
    request.output = output;
    if (*version > 0) {
        request.version = std::stoi(versions.at(*version));
    }
    request.expected = dpg.opened_identity();

    std::error_code error;
    if (std::filesystem::exists(io::to_fs_path(output), error)) {
        if (dialogs.message_box(text::replace_prompt(output), as_text(text::replace_title), buttons::yes_no,
                                icon::none) != answer::yes) {
            return {};
        }
        request.overwrite = true;
    }

    rebuild_outcome outcome;
    // The rebuild's progress counts the bytes of both streams it copies.
    const std::int64_t total = std::max<std::int64_t>(0, dpg.DpgHeader.AudioStreamSize) +
                               std::max<std::int64_t>(0, dpg.DpgHeader.VideoStreamSize);
    dialogs.set_main_window_enabled(false);
    dialogs.run_with_progress(text::rebuild_progress, total,
                              [&](const io::copy_observer& observer) { outcome = rebuild(request, observer); });
    dialogs.set_main_window_enabled(true);
    if (outcome.cancelled) {
        return {};
    }
    if (outcome.error) {
        show_error(dialogs, *outcome.error);
        return {};
    }
    const auto answer = dialogs.message_box(text::rebuild_written(output, outcome.done), as_text(text::rebuild_title),
                                            buttons::yes_no, icon::information);
    return answer == answer::yes ? output : std::string();
}

} // namespace flow
