/*
 * Judges a mux command line and carries it out. mux_usage_problem is called while parsing, and
 * run_mux, which relies on its having passed, copies the options into a request for
 * streams::mux_streams and lets tell report the outcome and choose the exit code.
 */
#include "mux.h"

#include "dpg_writing.h"

#include "dpg/writer.h"
#include "streams/make_dpg.h"

namespace velmux_cli {

std::string mux_usage_problem(const mux_options& options)
{
    if (options.fps && !parse_rate(*options.fps)) {
        return "--fps takes a rate above 0, such as 24, 12.5 or 30000/1001";
    }
    // The test above has returned for a rate that cannot be read, so the dereference has a value.
    // A rate of 12.5 is 3200 in 256ths and passes; 200 is too large for the field.
    if (options.fps && !dpg::fps_field(*parse_rate(*options.fps))) {
        return "--fps must be at least 1/256 and below 128, as the header holds it in 256ths";
    }
    if (options.thumbnail && options.version != 4) {
        return "--thumbnail applies to version 4 only";
    }
    // The decoder's image function is empty in a build without FFmpeg.
    if (options.thumbnail && !options.pictures.image) {
        return "--thumbnail needs a picture decoder, and this build has none (it has no FFmpeg)";
    }
    return {};
}

exit_code run_mux(const mux_options& options, std::ostream& out, std::ostream& err)
{
    streams::mux_request request;
    request.video = options.video;
    request.audio = options.audio;
    request.output = options.output;
    request.version = options.version;
    // Without --fps the request's rate stays empty, which leaves the choice to the video stream.
    if (options.fps) {
        request.fps = parse_rate(*options.fps);
    }
    request.thumbnail = options.thumbnail;
    request.overwrite = options.force;
    request.pictures = options.pictures;
    const auto outcome = streams::mux_streams(request, progress_for(options.progress, err, options.output));
    return tell(outcome, options.output, options.progress, out, err).code;
}

} // namespace velmux_cli
