/*
 * Runs the remux command from the opened file to the closing message. The file is read again and
 * its header faults are checked, then a hold on the main window is taken before the output is
 * asked for. Each check on the chosen path comes before the job is built, so an early end leaves
 * the disk as it was. Early ends after the hold go through `give_up`. At the end the hold moves
 * into the job, which works on its own copies and shares just the result with the closing message.
 */
#include "remux_flow.h"

#include "dpg/mpeg1_video.h"
#include "media/remux.h"
#include "streams/packetizers.h"
#include "streams/remux_result.h"
#include "streams/stream_rules.h"

#include "dpg/file_title.h"
#include "flow/dialog_texts.h"
#include "flow/save_output.h"
#include "flow/window_texts.h"
#include "outcomes/outcome.h"

#include <array>
#include <memory>

namespace flow {
namespace {

// The opened file read again, provided it is still the one that was opened; otherwise why not.
std::optional<dpg::dpg_file> reopen(const mod_dpg& dpg, outcomes::status& failure)
{
    const auto& path = dpg.CurrentDpg.CurrentFilePath;
    auto opened = dpg::open_dpg(path);
    // A failure that is not an input fault keeps its own reason. An input fault falls through to
    // the next test and is told as changed on disk: the window has this file open, so content that
    // no longer reads as a DPG must have changed since.
    if (!opened.file && !outcomes::is_input_fault(opened.failure->kind)) {
        failure = outcomes::with_kept(*opened.failure, outcomes::kept::nothing_written);
        return std::nullopt;
    }
    // The missing file is tested first because the identity is read through `opened.file`.
    if (!opened.file || !io::is_opened_file(opened.file->identity, dpg.opened_identity())) {
        failure = outcomes::with_kept(outcomes::failure(outcomes::kind::changed_on_disk, path),
                                      outcomes::kept::nothing_written);
        return std::nullopt;
    }
    return std::move(opened.file);
}

// The refusal of a .mpg output, known from the video's first sequence header before anything is
// asked; nullopt when MPEG can carry the video or the header is not found (the remux then tells why).
std::optional<streams::remux_result> mpeg_refusal(const dpg::dpg_file& file)
{
    io::input_file input;
    if (input.open(file.path)) {
        return std::nullopt;
    }
    const auto video = dpg::stream_range(file.header, dpg::stream_kind::video);
    std::optional<std::int64_t> start;
    // The order matters: the search runs only on a range that lies inside the file. A search that
    // fails and one that finds nothing both end here without a refusal.
    if (!io::range_fits(video.offset, video.size, input.size()) ||
        streams::locate_sequence_header(input, video.offset, video.size, start) || !start) {
        return std::nullopt;
    }
    // Four bytes of start code and up to eight of the sequence header. A read cut short by the end
    // of the file is accepted from 8 bytes on, because the four after the start code hold the
    // picture size, the aspect ratio and the frame rate code. With 9 bytes read, the parser gets
    // 5.
    std::array<std::uint8_t, 12> bytes{};
    std::size_t got = 0;
    // `start` counts from the beginning of the video stream, so the stream's offset is added to
    // get a position in the file.
    if (input.read_at(video.offset + *start, bytes, got) || got < 8) {
        return std::nullopt;
    }
    const auto sequence = dpg::parse_sequence_header(std::span(bytes).first(got).subspan(4));
    if (!sequence || media::mpeg_can_carry(file.header.Fps, sequence->frame_rate_code)) {
        return std::nullopt;
    }
    return media::mpeg_refusal(file, sequence->frame_rate_code);
}

} // namespace

void remux_opened_file(mod_dpg& dpg)
{
    auto& dialogs = dpg.dialogs();
    outcomes::status failure;
    const auto file = reopen(dpg, failure);
    if (!file) {
        return show_error(dialogs, *failure);
    }
    // What the header alone tells is told before the user picks an output.
    const auto faults = streams::header_faults(*file);
    if (const auto* fault = streams::first_remux_refusal(faults)) {
        return show_error(dialogs,
                          outcomes::with_kept(outcomes::refusal(file->path, outcomes::work::remux, fault->message),
                                              outcomes::kept::nothing_written));
    }

    // Every end but success enables the main window before its message.
    auto hold = dialogs.hold_main_window({job_target::file(file->path)});
    // An empty hold means that another command works on this file. Nothing has been taken yet, so
    // there is nothing to release.
    if (!hold) {
        return show_error(dialogs, flow::text::in_use(file->path));
    }
    // An empty `reason` ends the command silently, as when the user cancels the save dialog or
    // answers No. Call it only while `hold` still owns the hold, which is until the job takes it.
    const auto give_up = [&](const outcomes::status& reason) {
        hold->release();
        if (reason) {
            show_error(dialogs, *reason);
        }
    };
    const auto refuse = [&](outcomes::kind what, const std::string& path) {
        give_up(outcomes::with_kept(outcomes::failure(what, path), outcomes::kept::nothing_written));
    };

    const auto extension = as_text(streams::remux_default_extension);
    const auto choice =
        dialogs.save_dialog({as_text(flow::text::remux_filter),
                             dpg::default_output_name(dpg.CurrentDpg.CurrentFileTitle, extension), "*" + extension});
    if (!choice.confirmed) {
        return give_up({});
    }
    const auto& output = choice.path;
    const auto format = media::container_for_path(output);
    if (!format) {
        return refuse(outcomes::kind::unknown_container, output);
    }
    if (io::same_file(output, file->path)) {
        return refuse(outcomes::kind::output_is_source, output);
    }
    if (auto refusal = io::check_replaceable(output)) {
        return give_up(outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
    }
    // Only the program stream needs this look at the video. It comes before the overwrite
    // question, so the user is not asked to give up a file for a remux that would be refused.
    if (*format == media::container::mpeg_program_stream) {
        if (const auto refusal = mpeg_refusal(*file)) {
            return give_up(refusal->failure);
        }
    }
    // Only a file there now may be replaced, once the user has said Yes (or it is empty); one that
    // appears during the remux is kept.
    const auto existing = io::entry_identity(output) ? io::existing_file::replace : io::existing_file::keep;
    // Stays after `existing` is fixed: if the path was free then, a Yes to a file that turned up
    // since does not turn `keep` into `replace`.
    if (!may_replace(dialogs, output)) {
        return give_up({});
    }
    // The output is known only now, so it joins the hold that was taken for the input alone.
    if (!hold->add({job_target::file(output)})) {
        return give_up(flow::text::in_use(output));
    }

    // Shared because the work fills it and the closing step reads it, both possibly after this
    // function's own variables are gone.
    auto result = std::make_shared<streams::remux_result>();
    job remux;
    remux.what = std::string(flow::text::remux_progress_name);
    // Progress is measured against the bytes of both streams: 3,000 of video and 1,000 of audio
    // make a total of 4,000.
    remux.total = dpg::stream_range(file->header, dpg::stream_kind::video).size +
                  dpg::stream_range(file->header, dpg::stream_kind::audio).size;
    remux.hold = std::move(*hold);
    // Everything but the result is captured by value, so the work depends neither on these locals
    // nor on what `dpg` has open by then.
    remux.work = [file = *file, output, format = *format, existing, result](job_control& control) {
        *result = media::remux(file, output, format, existing, control.observer());
    };
    // The end is judged by `result`, not by the `job_end` argument. `dialogs` is held by reference
    // and must outlive the job.
    remux.then = [&dialogs, result, output](job_end) {
        if (!result->ok()) {
            if (result->failure->kind != outcomes::kind::cancelled) {
                show_error(dialogs, *result->failure);
            }
            return;
        }
        dialogs.message_box(flow::text::remux_written(output, *result), as_text(flow::text::remux_title), buttons::ok,
                            icon::none);
    };
    dialogs.run_with_progress(std::move(remux));
}

} // namespace flow
