/*
 * Writes the audio, the video and the video header block of opened DPG files to files of their
 * own. A file_extraction serves one input: it runs the chosen parts in turn and keeps the worst
 * end among them, so a failed part does not stop the next. The record of written outputs is shared
 * by the whole batch: a part's path is looked up there before writing and entered once the part
 * succeeded.
 */
#include "extract.h"

#include "open.h"
#include "progress.h"
#include "texts.h"
#include "written_outputs.h"

#include "dpg/extract.h"
#include "dpg/file_title.h"
#include "outcomes/outcome.h"

#include <filesystem>

namespace velmux_cli {
namespace {

namespace fs = std::filesystem;

class file_extraction {
public:
    file_extraction(const extract_options& options, const dpg::dpg_file& file, written_outputs& written,
                    std::ostream& out, std::ostream& err)
        : options_(options), file_(file), written_(written), out_(out), err_(err)
    {
        const auto source = io::to_fs_path(file.path);
        folder_ = options.output_folder ? io::to_fs_path(*options.output_folder) : source.parent_path();
        file_name_ = io::to_utf8(source.filename());
    }

    file_end run()
    {
        if (options_.audio) {
            stream(dpg::stream_kind::audio, std::string(dpg::audio_output_suffix));
        }
        if (options_.video) {
            const auto suffix = dpg::video_output_suffix(file_.header.Version, file_.video);
            // The correction patches the file just written, so it waits for the stream to succeed;
            // otherwise it could change an existing output that was kept.
            if (stream(dpg::stream_kind::video, suffix) && options_.fix_framerate) {
                fix_framerate(output_path(suffix));
            }
        }
        if (options_.header) {
            header();
        }
        return end_;
    }

private:
    std::string output_path(const std::string& suffix) const
    {
        return io::to_utf8(folder_ / io::to_fs_path(dpg::stem_output_name(file_name_, suffix)));
    }

    dpg::extract_options write_options(const std::string& output) const
    {
        dpg::extract_options write;
        write.overwrite = options_.force;
        write.observer = options_.progress ? progress_observer(err_, output) : options_.observer;
        return write;
    }

    // False, with the message, when another file of this run has written `output` already.
    bool written_before(const std::string& output)
    {
        // Two inputs such as a/x.dpg and b/x.dpg can lead to one path in a shared output folder.
        // Without this check the second would, under `force`, replace what the first wrote.
        const auto first = written_.earlier_source(output);
        if (first.empty()) {
            return false;
        }
        const auto taken = outcomes::output_taken(file_.path, output, first);
        err_ << text::problem(taken) << '\n';
        fail(end_of(taken));
        return true;
    }

    // Ends the writing of one part and tells whether it was written. A failed part is not entered
    // in the record, so its path stays free for a later input.
    bool finish(const dpg::extract_status& status, const std::string& output)
    {
        if (options_.progress) {
            clear_progress_line(err_, output);
        }
        if (status) {
            err_ << text::problem(*status) << '\n';
            fail(end_of(*status));
            return false;
        }
        written_.add(output, file_.path);
        out_ << output << '\n';
        return true;
    }

    bool stream(dpg::stream_kind kind, const std::string& suffix)
    {
        const auto output = output_path(suffix);
        if (written_before(output)) {
            return false;
        }
        return finish(dpg::extract_stream(file_, kind, output, write_options(output)), output);
    }

    // Compares the rates read from the input, then changes the written output. Its path is already
    // on `out` by now, and a failed correction does not take that back, but the file ends with
    // code 3.
    void fix_framerate(const std::string& output)
    {
        const auto rates = dpg::compare_framerates(file_.video_header_kind, file_.avi_stream, file_.header.Fps);
        if (!rates.differs) {
            return;
        }
        if (auto failure = dpg::correct_framerate(output, file_.header.Fps)) {
            err_ << text::problem(outcomes::with_kept(*failure, outcomes::kept::patch_not_applied)) << '\n';
            fail(io_failure);
            return;
        }
        if (options_.progress) {
            // The outcome's `seconds` and `total` carry two frame rates here, not a time and a
            // size. Without progress the correction is made with no note.
            auto corrected = outcomes::failure(outcomes::kind::framerate_corrected, output);
            corrected.seconds = rates.stream_rate;
            corrected.total = rates.dpg_rate;
            err_ << text::problem(corrected) << '\n';
        }
    }

    void header()
    {
        // A missing block counts as a fault of the input (code 2), and is found before an output
        // path is made.
        if (file_.video_header_kind != 1) {
            err_ << text::problem(outcomes::with_kept(outcomes::failure(outcomes::kind::no_video_header, file_.path),
                                                      outcomes::kept::nothing_written))
                 << '\n';
            fail(not_dpg_data);
            return;
        }
        const auto output = output_path("_VideoHeader.hdr");
        if (written_before(output)) {
            return;
        }
        finish(dpg::export_video_header(file_.avi_main, file_.avi_stream, file_.path, file_.identity, output,
                                        write_options(output)),
               output);
    }

    // The worst of the file's outputs; of two with one code, a failure outranks a way of ending that says
    // what was kept.
    void fail(file_end end)
    {
        // Comparing the numbers is enough, since the codes that arise here are 0, 2 and 3. If
        // audio ends with 3 as existing_kept and video with 3 by_code, the video's end is taken;
        // in the reverse order the first one stays.
        if (end.code > end_.code || (end.code == end_.code && end.how == ended::by_code)) {
            end_ = end;
        }
    }

    const extract_options& options_;
    const dpg::dpg_file& file_;
    written_outputs& written_;
    std::ostream& out_;
    std::ostream& err_;
    fs::path folder_;
    std::string file_name_;
    file_end end_;
};

} // namespace

exit_code run_extract(extract_options options, std::ostream& out, std::ostream& err)
{
    // The header block has to be asked for. `options` is this function's own copy, so the defaults
    // set here do not reach the caller.
    if (!options.audio && !options.video && !options.header) {
        options.audio = true;
        options.video = true;
    }
    written_outputs written;
    const auto outcome = each_opened_file(options.files, err, [&](const std::string&, const dpg::dpg_file& file) {
        return file_extraction(options, file, written, out, err).run();
    });
    return end_batch(outcome, out, err);
}

} // namespace velmux_cli
