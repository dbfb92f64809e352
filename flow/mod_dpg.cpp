/*
 * Keeps the records and state of the opened DPG file and runs the extractions over them. open_file
 * reads the file once, copies what was read into the records, and drops the reading; later
 * commands work from those records. They therefore reopen the file through open_source, which
 * compares its identity with the one noted at open before any offset is used. Both stream
 * extractions share extract_stream, which settles the questions first and then hands the copy to a
 * job, so their results arrive in callbacks.
 */
#include "mod_dpg.h"

#include "dialog_texts.h"

#include "dpg/file_title.h"
#include "dpg/header_texts.h"
#include "dpg/text_forms.h"
#include "flow/window_texts.h"

#include <filesystem>
#include <memory>

namespace flow {
// A result without a file must carry a failure, since it is dereferenced here unchecked. After a
// failure of another kind than the two named, the header keeps the values of the file read before.
void mod_dpg::take(const dpg::open_result& result)
{
    // The header is overwritten by every read of one, also by one that rejects the file.
    if (result.file || result.failure->kind == outcomes::kind::not_dpg ||
        result.failure->kind == outcomes::kind::short_header) {
        DpgHeader = result.header;
    }
    reading_ = result.file;
}

// The order matters: take() fills the reading, the two getters copy from it, and only then may
// DPG_Close drop it. A failed open also forgets the file that was open before.
dpg::open_result mod_dpg::open_file(const std::string& path, const std::string& title)
{
    auto result = dpg::open_dpg(path);
    take(result);
    if (reading_) {
        CurrentDpg.set_file(path, title);
        opened_identity_ = reading_->identity;
        CurrentDpg.HeaderCutShort = reading_->header_cut_short;
        if (dpg::version_value(DpgHeader.Version) != 0) {
            DPG_Get_OptionalHeader();
        }
        DPG_Get_VideoHeader();
    } else {
        close_file();
    }
    DPG_Close();
    CurrentDpg.PreviewCached = 0;
    return result;
}

void mod_dpg::close_file()
{
    CurrentDpg.forget_file();
    CurrentDpg.HeaderCutShort = false;
    CurrentDpg.PreviewCached = 0;
    opened_identity_.reset();
}

// `failure` is overwritten by each call. -1 with an empty `failure` means that the content was
// rejected as an input fault; -1 with a set one means that the file could not be read.
std::int16_t mod_dpg::DPG_Open(const std::string& path, io::io_status& failure)
{
    auto result = dpg::open_dpg(path);
    failure = result.failure && !outcomes::is_input_fault(result.failure->kind) ? result.failure : std::nullopt;
    take(result);
    return reading_ ? 0 : -1;
}

// At most one of the two records is filled; the other keeps what an earlier file left in it.
void mod_dpg::DPG_Get_OptionalHeader()
{
    if (!reading_) {
        return;
    }
    if (reading_->dpg1) {
        Dpg1Header = *reading_->dpg1;
    } else if (reading_->dpg2) {
        Dpg2Header = *reading_->dpg2;
    }
}

// The format is set even when there is no header block. On -1 the two AVI records still hold an
// earlier file's values, so VideoHeaderKind has to be looked at before they are used.
std::int16_t mod_dpg::DPG_Get_VideoHeader()
{
    CurrentDpg.VideoFormat = reading_ ? reading_->video : dpg::video_format::unknown;
    if (!reading_ || reading_->video_header_kind != 1) {
        CurrentDpg.VideoHeaderKind = -1;
        return -1;
    }
    CurrentDpg.VideoHeaderKind = 1;
    AviMainHeader = reading_->avi_main;
    AviStreamHeader = reading_->avi_stream;
    return 0;
}

// Once the reading is gone, DPG_Get_VideoHeader would set the kind back to -1, so it must not be
// called after this.
void mod_dpg::DPG_Close()
{
    reading_.reset();
}

// On true, `source` is left open for the caller. Each refusal shows its own message, so callers
// just stop.
bool mod_dpg::open_source(const std::string& path, const stream_request& stream, io::input_file& source)
{
    const auto refuse = [&](outcomes::outcome failure) {
        show_error(dialogs_, outcomes::with_kept(std::move(failure), outcomes::kept::nothing_written));
        return false;
    };
    if (auto failure = source.open(path)) {
        return refuse(*failure);
    }
    // Identity comes before range, because the range was taken from the header of the file as
    // first opened and means nothing for another one.
    if (!io::is_opened_file(source.identity(), opened_identity_)) {
        return refuse(outcomes::failure(outcomes::kind::changed_on_disk, path));
    }
    // A stream of 50 bytes at offset 100 needs 150 bytes, so a file of 120 bytes is refused here.
    if (!io::range_fits(stream.range.offset, stream.range.size, source.size())) {
        return refuse(outcomes::outside_file(path, stream.part, stream.range.offset, stream.range.size, source.size(),
                                             outcomes::work::extract));
    }
    return true;
}

// `ended` may be empty. The early exits report through `end`; once the job is handed over, its
// `then` reports instead, possibly after this function has returned.
void mod_dpg::extract_stream(const std::string& path, const stream_request& stream,
                             const file_dialog_settings& settings, bool remember_video_output,
                             std::function<void(bool written)> ended)
{
    const auto end = [&](bool written) {
        if (ended) {
            ended(written);
        }
    };
    // What can be told before the user picks an output is told first. The file stays open through
    // the dialogs, so what is copied is the file that was checked; the copy checks once more that it
    // was not written in place meanwhile.
    auto source = std::make_shared<io::input_file>();
    if (!open_source(path, stream, *source)) {
        return end(false);
    }

    // Every end but success enables the main window before its message.
    auto hold = dialogs_.hold_main_window({job_target::file(path)});
    if (!hold) {
        show_error(dialogs_, flow::text::in_use(path));
        return end(false);
    }
    // An empty status stands for the user backing out, which needs no message but still reports
    // that nothing was written.
    const auto give_up = [&](const outcomes::status& failure) {
        hold->release();
        if (failure) {
            show_error(dialogs_, *failure);
        }
        end(false);
    };

    const auto choice = dialogs_.save_dialog(settings);
    if (!choice.confirmed) {
        return give_up({});
    }
    // Remembered as soon as the name is confirmed, even if the output is refused below;
    // extract_video uses it only after a successful copy.
    if (remember_video_output) {
        CurrentDpg.VideoOutputPath = choice.path;
    }
    // Tested before the overwrite question, so that a Yes cannot replace the file being read.
    if (io::same_file(choice.path, path)) {
        return give_up(outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, choice.path),
                                           outcomes::kept::nothing_written));
    }
    if (auto refusal = io::check_replaceable(choice.path)) {
        return give_up(outcomes::with_kept(*refusal, outcomes::kept::nothing_written));
    }

    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone also counts as a file
    // that is there.
    const auto existing = io::to_fs_path(choice.path);
    // Only a file there now may be replaced: one the user said Yes for, or an empty one, which is
    // replaced without a question; a file that appears during the copy is kept.
    const bool replace = std::filesystem::exists(std::filesystem::symlink_status(existing, error));
    // file_size returns the largest possible value on failure, which is not 0, so `error` is
    // tested after it; in that case no question is asked.
    if (std::filesystem::is_regular_file(existing, error) && std::filesystem::file_size(existing, error) != 0 &&
        !error) {
        const auto reply = dialogs_.message_box(as_text(flow::text::overwrite_prompt),
                                                as_text(flow::text::overwrite_title), buttons::yes_no, icon::none);
        if (reply != answer::yes) {
            return give_up({});
        }
    }
    // The output can join the hold only now that its name is settled. If another job is using it,
    // the extraction ends here.
    if (!hold->add({job_target::file(choice.path)})) {
        return give_up(flow::text::in_use(choice.path));
    }

    // Shared by `work`, which sets it, and `then`, which reads it; a local would be gone if the
    // job outlasts this function.
    auto failure = std::make_shared<dpg::extract_status>();
    job copy;
    copy.what = std::string(stream.name);
    copy.total = stream.range.size;
    copy.hold = std::move(*hold);
    // Capturing `source` by shared pointer keeps the checked file open until the copy has ended.
    copy.work = [source, part = stream.part, range = stream.range, output = choice.path, replace,
                 failure](job_control& control) {
        *failure = dpg::extract_range(*source, part, range, output, {replace, control.observer()});
        source->close();
    };
    // A cancel shows no message but counts as not written. `this` is captured, so the object must
    // outlive the job.
    copy.then = [this, failure, ended = std::move(ended)](job_end) {
        if (*failure && (*failure)->kind != outcomes::kind::cancelled) {
            show_error(dialogs_, **failure);
        }
        if (ended) {
            ended(!*failure);
        }
    };
    dialogs_.run_with_progress(std::move(copy));
}

mod_dpg::stream_request mod_dpg::video_request() const
{
    return {dpg::text::video_stream_name, outcomes::part::video_stream,
            dpg::stream_range(DpgHeader, dpg::stream_kind::video)};
}

void mod_dpg::DPG_Extract_AudioStream(const std::string& path)
{
    const file_dialog_settings settings{"*.mp2", dpg::audio_output_name(dialogs_.last_title()), "*.mp2"};
    const stream_request stream{dpg::text::audio_stream_name, outcomes::part::audio_stream,
                                dpg::stream_range(DpgHeader, dpg::stream_kind::audio)};
    // Only success is told here, since extract_stream has already shown any failure.
    extract_stream(path, stream, settings, false, [this](bool written) {
        if (written) {
            dialogs_.message_box(as_text(flow::text::audio_written), as_text(flow::text::extraction_title), buttons::ok,
                                 icon::none);
        }
    });
}

void mod_dpg::DPG_Extract_VideoStream(const std::string& path, std::function<void(std::int16_t)> ended)
{
    const std::string filter = "*." + dpg::video_stream_extension(DpgHeader.Version, CurrentDpg.VideoFormat);
    const file_dialog_settings settings{
        filter, dpg::video_output_name(dialogs_.last_title(), DpgHeader.Version, CurrentDpg.VideoFormat), filter};
    // The message box is answered before `ended` runs, so a frame-rate correction by extract_video
    // starts after the user has closed it.
    extract_stream(path, video_request(), settings, true, [this, ended = std::move(ended)](bool written) {
        if (written) {
            dialogs_.message_box(as_text(flow::text::video_written), as_text(flow::text::extraction_title), buttons::ok,
                                 icon::none);
        }
        if (ended) {
            ended(written ? 0 : -1);
        }
    });
}

std::string mod_dpg::framerate_question_title() const
{
    const auto rates = dpg::compare_framerates(CurrentDpg.VideoHeaderKind, AviStreamHeader, DpgHeader.Fps);
    if (!rates.differs) {
        return {};
    }
    return as_text(flow::text::framerate_title_start) +
           dpg::real_text(rates.stream_rate, dialogs_.decimal_separator()) +
           as_text(flow::text::framerate_title_middle) + dpg::integer_text(rates.dpg_rate) +
           as_text(flow::text::framerate_title_end);
}

void mod_dpg::extract_video()
{
    // A file that cannot be extracted is told about before the frame-rate question.
    io::input_file source;
    if (!open_source(CurrentDpg.CurrentFilePath, video_request(), source)) {
        return;
    }
    // This open served the check alone; DPG_Extract_VideoStream opens and checks the file again
    // for the copy.
    source.close();
    bool correct = false;
    const auto title = framerate_question_title();
    if (!title.empty()) {
        correct = dialogs_.message_box(as_text(flow::text::framerate_prompt), title, buttons::yes_no, icon::none) ==
                  answer::yes;
    }
    // The answer is captured by value because it is given before the copy and used after it. The
    // correction goes to the extracted file, not to the DPG file.
    DPG_Extract_VideoStream(CurrentDpg.CurrentFilePath, [this, correct](std::int16_t result) {
        if (result == 0 && correct) {
            DPG_Correct_Framerate(CurrentDpg.VideoOutputPath);
        }
    });
}

void mod_dpg::DPG_Correct_Framerate(const std::string& path)
{
    // The rate comes from the header record at the time of the patch, so the record must still
    // belong to the file the stream came from.
    if (auto failure = dpg::correct_framerate(path, DpgHeader.Fps)) {
        show_error(dialogs_, outcomes::with_kept(*failure, outcomes::kept::patch_not_applied));
    }
}

void mod_dpg::extract_video_header()
{
    // The block comes from the records, which must still describe the file.
    io::input_file source;
    // The range starts where the video stream does and has the fixed size of the block. It serves
    // only open_source's check; no bytes are copied from it.
    const stream_request block{dpg::text::video_header_name,
                               outcomes::part::video_header,
                               {DpgHeader.VideoStreamOffset, static_cast<std::int64_t>(dpg::video_header_block_size)}};
    if (!open_source(CurrentDpg.CurrentFilePath, block, source)) {
        return;
    }
    source.close();
    const file_dialog_settings settings{
        "*.hdr", dpg::default_output_name(CurrentDpg.CurrentFileTitle, "_VideoHeader.bin"), "hdr"};
    const auto choice = dialogs_.save_dialog(settings);
    if (!choice.confirmed) {
        return;
    }
    // The save dialog asked about a file that was there; one that appears since is kept.
    std::error_code error;
    const bool replace = std::filesystem::exists(std::filesystem::symlink_status(io::to_fs_path(choice.path), error));
    // Written at once, without a job, so the observer is left empty.
    if (auto failure = dpg::export_video_header(AviMainHeader, AviStreamHeader, CurrentDpg.CurrentFilePath,
                                                opened_identity_, choice.path, {replace, {}})) {
        show_error(dialogs_, *failure);
    }
}

} // namespace flow
