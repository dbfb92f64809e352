#include "media/convert/frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using media::convert_stages::frame_queue;

media::frame_handle gray_frame(int width, int height, std::int64_t pts)
{
    media::frame_handle frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = width;
    frame->height = height;
    frame->pts = pts;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

// The taker sees the frames in order, all of them after finish(), and then the end it was told: where
// the last picture's display ends, which the frame-rate filter needs to give that picture its share.
TEST(frame_queue, handsFramesOverInOrderAndDrainsAfterFinish)
{
    frame_queue queue;
    std::thread giver([&] {
        for (std::int64_t pts = 0; pts < 10; ++pts) {
            auto frame = gray_frame(16, 16, pts);
            ASSERT_TRUE(queue.push(*frame));
            EXPECT_EQ(frame->buf[0], nullptr); // the reference moved into the queue
        }
        queue.finish(1234);
    });
    media::frame_handle frame(av_frame_alloc());
    std::int64_t expected = 0;
    while (queue.pop(*frame)) {
        EXPECT_EQ(frame->pts, expected++);
        av_frame_unref(frame.get());
    }
    giver.join();
    EXPECT_EQ(expected, 10);
    EXPECT_EQ(queue.end(), 1234);
    EXPECT_FALSE(queue.stopped());
}

// Never more frames queued than the bound allows, counted in frames for small pictures and in bytes
// for large ones; a stop wakes a giver that waits for room, and the frames still queued are dropped.
TEST(frame_queue, boundsWhatItHoldsAndStopReleasesTheGiver)
{
    struct case_ {
        const char* name;
        int width;
        int height;
        std::size_t most_queued;
    };
    const case_ cases[] = {
        {"small pictures", 64, 64, frame_queue::max_frames},
        {"pictures of 20 MB", 5000, 4000, 1}, // two would pass the byte bound; one always goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_queue queue;
        std::atomic<std::size_t> pushed{0};
        std::thread giver([&] {
            for (int i = 0; i < 12; ++i) {
                auto frame = gray_frame(c.width, c.height, i);
                if (!queue.push(*frame)) {
                    return;
                }
                ++pushed;
            }
        });
        media::frame_handle frame(av_frame_alloc());
        std::size_t popped = 0;
        for (; popped < 3; ++popped) {
            ASSERT_TRUE(queue.pop(*frame));
            av_frame_unref(frame.get());
            // What went in, less what came out, is what the queue holds now or held at most.
            EXPECT_LE(pushed.load(), popped + 1 + c.most_queued);
        }
        queue.stop();
        giver.join();
        EXPECT_LE(pushed.load(), popped + c.most_queued);
        EXPECT_FALSE(queue.pop(*frame));
        EXPECT_TRUE(queue.stopped());
    }
}

} // namespace
