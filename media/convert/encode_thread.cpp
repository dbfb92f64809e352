/*
 * Runs the encoding half of a conversion on one thread: run() takes frames off the queue,
 * video_frame() puts them into the filter graph, and pull_pictures() encodes whatever the graph
 * has ready. open() must succeed first, as it stores the plan and allocates the frames the others
 * fill. A negative code climbs back to run(), which then stops the queue. Failures of the filters
 * and the encoder also leave their words in failure_.
 */
#include "encode_thread.h"

#include "failures.h"

namespace media::convert_stages {

std::string picture_encoding::open(const convert_settings& settings, picture_plan plan, temporary_stream& file)
{
    plan_ = std::move(plan);
    if (auto problem =
            video_.open(settings, plan_.rate, plan_.video_bit_rate, plan_.buffer_to_limit, file, plan_.threads);
        !problem.empty()) {
        return problem;
    }
    picture_.reset(av_frame_alloc());
    thumbnail_.reset(av_frame_alloc());
    if (!picture_ || !thumbnail_) {
        return "out of memory";
    }
    return {};
}

void picture_encoding::failed(std::string text)
{
    failure_ = failure_of(outcomes::kind::ffmpeg_refused, std::move(text));
}

int picture_encoding::pull_pictures()
{
    for (;;) {
        int code = graph_.pull(picture_.get());
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return 0;
        }
        if (code < 0) {
            return code;
        }
        if (video_.pictures_sent() <= plan_.thumbnail) {
            // Held until the chosen picture has passed; a shorter video keeps its last.
            av_frame_unref(thumbnail_.get());
            // av_frame_ref() needs an empty destination, hence the unref before it; the two frames
            // then share the picture's buffers.
            av_frame_ref(thumbnail_.get(), picture_.get());
        }
        code = video_.encode(picture_.get());
        av_frame_unref(picture_.get());
        if (code < 0) {
            failed("the MPEG-1 video encoder failed: " + error_text(code));
            return code;
        }
        if (video_.write_failed()) {
            return AVERROR(EIO);
        }
        if (video_.over_player_limit()) {
            return AVERROR_EXIT;
        }
        channel_.pictures_made(video_.pictures());
        if (channel_.stopping()) {
            return AVERROR_EXIT;
        }
    }
}

int picture_encoding::video_frame(AVFrame& frame)
{
    if (!graph_.built()) {
        // Built from the first picture, here, which leaves the input to the decoding thread.
        auto problem =
            graph_.build(source_of(plan_.video, frame), &plan_.rate, plan_.start, plan_.subtitles, plan_.threads);
        if (!problem.empty()) {
            failed(problem);
            if (graph_.subtitles_failed()) {
                // failed() has just filled failure_, so it can be dereferenced.
                failure_->path = plan_.subtitles.file;
            }
            return AVERROR(EINVAL);
        }
    }
    if (const int code = graph_.push(&frame); code < 0) {
        failed("the picture filters failed: " + error_text(code));
        return code;
    }
    return pull_pictures();
}

int picture_encoding::run(frame_queue& pictures)
{
    frame_handle frame(av_frame_alloc());
    int code = frame ? 0 : AVERROR(ENOMEM);
    while (code >= 0 && pictures.pop(*frame)) {
        code = video_frame(*frame);
        av_frame_unref(frame.get());
    }
    // pop() returns false both at the end and on a stop; only the end may flush, so a stopped
    // queue leaves the encoder as it is.
    if (code >= 0 && !pictures.stopped()) {
        if (graph_.built()) {
            // A null frame also ends the graph's input, but without a time for the last picture's
            // end.
            code = pictures.end() != AV_NOPTS_VALUE ? graph_.close(pictures.end()) : graph_.push(nullptr);
            if (code >= 0) {
                code = pull_pictures();
            }
        }
        if (code >= 0) {
            code = video_.encode(nullptr);
            // The encoder's last pictures come out only as it is flushed.
            channel_.pictures_made(video_.pictures());
        }
    }
    if (code < 0) {
        // Wakes a push() that waits for room, which nobody would make any more.
        pictures.stop();
    }
    return code;
}

} // namespace media::convert_stages
