/*
 * Hands frames from one thread to another under a single mutex and condition variable, on which
 * both push() and pop() wait. Each change of state notifies it. bytes_ stays the sum of bytes_of()
 * over the queued frames.
 */
#include "frame_queue.h"

namespace media::convert_stages {

namespace {

std::size_t bytes_of(const AVFrame& frame)
{
    std::size_t bytes = 0;
    for (const auto* buffer : frame.buf) {
        bytes += buffer != nullptr ? buffer->size : 0;
    }
    return bytes;
}

} // namespace

bool frame_queue::push(AVFrame& frame)
{
    frame_handle held(av_frame_alloc());
    if (!held) {
        return false;
    }
    // The caller's frame is emptied here, even when push() then returns false.
    av_frame_move_ref(held.get(), &frame);
    const auto bytes = bytes_of(*held);
    std::unique_lock lock(mutex_);
    // An empty queue takes a frame of any size, or one above max_bytes would wait for ever. With
    // 20 MiB queued, another 20 MiB waits.
    changed_.wait(lock, [&] {
        return stopped_ || frames_.empty() || (frames_.size() < max_frames && bytes_ + bytes <= max_bytes);
    });
    if (stopped_) {
        return false;
    }
    frames_.push_back(std::move(held));
    bytes_ += bytes;
    changed_.notify_all();
    return true;
}

bool frame_queue::pop(AVFrame& frame)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || finished_ || !frames_.empty(); });
    if (stopped_ || frames_.empty()) {
        return false;
    }
    // Counted before the move, which leaves the queued frame without buffers.
    bytes_ -= bytes_of(*frames_.front());
    av_frame_move_ref(&frame, frames_.front().get());
    frames_.pop_front();
    changed_.notify_all();
    return true;
}

void frame_queue::finish(std::int64_t end)
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    end_ = end;
    changed_.notify_all();
}

std::int64_t frame_queue::end() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

void frame_queue::stop()
{
    std::deque<frame_handle> dropped; // freed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(frames_);
        bytes_ = 0;
        changed_.notify_all();
    }
}

bool frame_queue::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace media::convert_stages
