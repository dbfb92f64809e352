#pragma once

#include "media/av_handles.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

// Decoded pictures handed from the thread that decodes to the thread that filters and encodes, so that
// the decoder goes on while the encoder works. Bounded in pictures and in bytes: an 8K source holds one
// picture here, not two, and a slow encoder holds the decoder back instead of piling pictures up. Two
// keep both threads busy as well as four did (measured at 720p on two cores), in less memory.
namespace media::convert_stages {

class frame_queue {
public:
    static constexpr std::size_t max_frames = 2;
    static constexpr std::size_t max_bytes = std::size_t{32} << 20;

    // Takes the frame's reference, waiting for room. False when the taker stopped: nothing more is wanted.
    bool push(AVFrame& frame);
    // Waits for a frame and moves it into `frame`; false at the end or when stopped.
    bool pop(AVFrame& frame);
    // No more frames will come; the taker still gets those queued. `end`: where the last picture's
    // display ends, in the frames' time base (AV_NOPTS_VALUE when unknown).
    void finish(std::int64_t end = AV_NOPTS_VALUE);
    // Once pop() has said the end: what finish() was told.
    std::int64_t end() const;
    // Either side gives up: both return at once, and the queued frames are dropped.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<frame_handle> frames_;
    std::size_t bytes_ = 0;
    std::int64_t end_ = AV_NOPTS_VALUE;
    bool finished_ = false;
    bool stopped_ = false;
};

} // namespace media::convert_stages
