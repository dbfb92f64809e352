/*
 * Turns a time or a picture number into one decoded picture and writes it as a PNG. Control runs
 * straight down: parse the position, open the streams, settle the picture count, check the target
 * and the output path, then seek, decode and write. A stage that fails returns at once, and the
 * output is written by the last stage alone, so the refusals before it leave no file behind.
 */
#include "frame.h"

#include "dpg_writing.h"
#include "texts.h"

#include "media/library_log.h"
#include "media/player_decoder.h"
#include "media/player_rgb.h"
#include "streams/messages.h"
#include "streams/png.h"

namespace velmux_cli {

exit_code run_frame(const frame_options& options, std::ostream& out, std::ostream& err)
{
    media::quiet_library_log();
    const auto position = streams::parse_play_position(options.at);
    if (!position) {
        err << problem_line(options.at + ": is not a time (seconds, m:ss.mmm or #N)") << '\n';
        return usage_error;
    }
    auto opened = streams::open_player_streams(options.file);
    if (!opened.streams) {
        err << text::problem(outcomes::input_refused(*opened.failure)) << '\n';
        return code_of(*opened.failure);
    }
    for (const auto* note : {&opened.streams->cut_note, &opened.streams->video_note}) {
        if (!note->empty()) {
            err << problem_line(options.file + ": " + *note) << '\n';
        }
    }
    if (const auto& scan = opened.streams->scan) {
        // A command has nothing to show meanwhile: it takes the whole scan, and the pictures it counted
        // where the header's count is not theirs.
        scan->wait_finished();
        if (const auto problem = scan->problem(); !problem.empty()) {
            err << problem_line(problem) << '\n';
            return io_failure;
        }
        // The scan's count is used where frames_total is not above 0. This has to come before the
        // bounds check below, which would otherwise refuse every position.
        if (opened.streams->frames_total <= 0) {
            opened.streams->frames_total = scan->pictures();
        }
    }
    const auto& streams = *opened.streams;
    const std::int64_t target = position->frame ? *position->frame : streams.frame_at(position->seconds);
    // The number must be below the count: of 100 pictures, 99 passes and 100 is refused. A time is
    // also compared with the end itself, so its refusal does not rest on what frame_at makes of a
    // time past the end.
    if (target >= streams.frames_total ||
        (!position->frame && position->seconds > streams.time_of(streams.frames_total))) {
        err << problem_line(options.file + ": has " + std::to_string(streams.frames_total) + " pictures (" +
                            streams::play_time_text(streams.time_of(streams.frames_total)) + "); " + options.at +
                            " lies past its end; nothing was written")
            << '\n';
        return usage_error;
    }
    // Comes before refuse_existing, which lets an existing file pass under `force`: the picture
    // would then replace its own source.
    if (io::same_file(options.output, options.file)) {
        err << text::problem(outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_source, options.output),
                                                 outcomes::kept::nothing_written))
            << '\n';
        return io_failure;
    }
    if (const auto refused = refuse_existing(options.output, options.force, err)) {
        return *refused;
    }
    if (options.console_seek && !streams.console_can_seek) {
        err << problem_line(options.file + ": " + streams.seek_note + "; the seek starts at the I picture a scan found")
            << '\n';
    }
    media::player_decoder decoder(streams, {.audio = false});
    // `first` is the picture the seek lands on. In console mode it may differ from `target`, so
    // the decoded picture is compared with `first`.
    const auto first = decoder.seek(target, options.console_seek ? media::seek_mode::console : media::seek_mode::exact);
    const auto picture = decoder.next_picture(true);
    // The picture asked for or none: the first that comes after a GOP that cannot be decoded is another.
    if (!picture || picture->number != first) {
        // With no problem recorded, the missing picture is put down to the stream ending early.
        const auto problem = decoder.first_problem();
        err << problem_line(options.file + ": picture " + std::to_string(first) + " could not be decoded" +
                            (problem.empty() ? std::string(": the video stream ends before it") : ": " + problem) +
                            "; nothing was written")
            << '\n';
        return not_dpg_data;
    }
    if (const auto failure =
            streams::write_png(media::picture_rgb(*picture, options.scale), options.output, options.force)) {
        err << text::problem(*failure) << '\n';
        return io_failure;
    }
    // Tells the number of the decoded picture, which after a console seek can differ from the one
    // asked for.
    out << options.output << ": frame " << picture->number << " at "
        << streams::play_time_text(streams.time_of(picture->number)) << '\n';
    return done;
}

} // namespace velmux_cli
