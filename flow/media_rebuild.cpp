/*
 * Runs one rebuild through the streams library and turns its result into what the window shows.
 * The request is copied field by field, FFmpeg's picture decoder is added, and the observer is
 * passed on so that progress and cancelling reach the library. The result ends up cancelled,
 * failed with an error, or done with a line for each change.
 */
#include "media_rebuild.h"

#include "media/picture.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"
#include "streams/messages.h"

#include <string>

namespace flow {
namespace {

// What the rebuild made right, one line each, for the closing message.
std::vector<std::string> changes(const streams::making_outcome& outcome)
{
    std::vector<std::string> done;
    if (outcome.salvaged) {
        done.push_back("Cut copy: " + streams::text::cut_copy(*outcome.salvaged) + "; the part that is there was kept");
    }
    if (outcome.version_before != outcome.version) {
        done.push_back("Version " + std::to_string(outcome.version_before) + " made " +
                       std::to_string(outcome.version));
    }
    // Told either way, so a successful rebuild leaves at least this line in the list.
    if (outcome.frames_before != outcome.frames_total) {
        done.push_back("FramesTotal corrected from " + std::to_string(outcome.frames_before) + " to " +
                       std::to_string(outcome.frames_total));
    } else {
        done.push_back("FramesTotal " + std::to_string(outcome.frames_total) + " was right");
    }
    if (outcome.version == 2 || outcome.version == 4) {
        done.emplace_back("GOP list made from the video stream");
    }
    if (outcome.version == 4) {
        done.emplace_back(outcome.thumbnail_kept ? "Thumbnail kept" : "Thumbnail taken from the video");
    }
    for (const auto& warning : outcome.warnings) {
        done.push_back(outcomes::line(warning));
    }
    return done;
}

rebuild_outcome rebuild(const rebuild_request& request, const io::copy_observer& observer)
{
    streams::rebuild_request asked;
    asked.input = request.input;
    asked.output = request.output;
    asked.version = request.version;
    asked.overwrite = request.overwrite;
    asked.expected = request.expected;
    asked.in_place = request.in_place;
    asked.pictures = media::ffmpeg_pictures();
    const auto made = streams::rebuild_dpg(asked, observer);
    rebuild_outcome outcome;
    // A cancel is kept out of `error`, so that the caller can end quietly instead of showing a
    // failure.
    outcome.cancelled = made.failure && made.failure->kind == outcomes::kind::cancelled;
    if (!made.ok() && !outcome.cancelled) {
        outcome.error = made.failure;
    }
    // The warnings go out twice: among the lines of `done`, through changes(), and on their own in
    // `warnings`, for callers that tell them separately.
    if (made.ok()) {
        outcome.done = changes(made);
        for (const auto& warning : made.warnings) {
            outcome.warnings.push_back(outcomes::line(warning));
        }
        if (made.salvaged) {
            outcome.salvaged = streams::text::cut_copy(*made.salvaged);
        }
    }
    return outcome;
}

} // namespace

rebuild_function media_rebuild()
{
    return rebuild;
}

} // namespace flow
