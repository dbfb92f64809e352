#pragma once

#include "stream_decoders.h"
#include "streams/player_streams.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The player's decoding: a thread of its own decodes a DPG file's pictures and sound ahead of the
// player into two small bounded queues, and starts again wherever a seek asks. A picture's time is its
// display number over the header's frame rate; a sample's time its number over the sample rate.
namespace media {

enum class seek_mode {
    console, // as the console: from the GOP-list entry at or before the target, its I picture first
    exact,   // the target picture itself, decoded on from that entry
};

class player_decoder {
public:
    struct options {
        bool audio = true;              // decode the sound too
        std::size_t pictures_ahead = 4; // the bounds of the queues
        std::size_t audio_frames_ahead = 24;
        // Called on the decoding thread whenever a queue gained something or a stream ended; given
        // here, so that no notice is lost before the first.
        std::function<void()> notify = {};
        // Called on the decoding thread with the display number of every picture decoded, those a
        // seek passes over too: for following the decoding from outside.
        std::function<void(std::int64_t)> decoded = {};
    };

    // Starts decoding from the first picture.
    player_decoder(streams::player_streams streams, options choices);
    player_decoder(streams::player_streams streams) : player_decoder(std::move(streams), options{}) {}
    ~player_decoder(); // stop() and wait for the thread
    // Ends decoding for good, at the next picture at the latest; no notice comes once the thread has
    // stopped, which the destructor waits for.
    void stop();
    player_decoder(const player_decoder&) = delete;
    player_decoder& operator=(const player_decoder&) = delete;

    const streams::player_streams& streams() const { return streams_; }

    // Decoding starts again for `frame` (clamped to the file's pictures); returns the display number
    // of the first picture that will come: the entry's for a console seek, `frame` for an exact one.
    // A console seek in a file without a usable GOP list waits for the scan to get past `frame`.
    std::int64_t seek(std::int64_t frame, seek_mode mode);
    // As seek(), without waiting: nullopt when the scan has not yet got past `frame`, and the first
    // picture's own number then tells where decoding started.
    std::optional<std::int64_t> start_seek(std::int64_t frame, seek_mode mode);

    // The next picture, if one is ready; with `wait`, waits for one or the end.
    std::optional<player_picture> next_picture(bool wait);
    // The next samples, if any are ready.
    std::optional<player_audio> next_audio(bool wait);
    bool video_ended() const;
    bool audio_ended() const;
    // The last thing that went wrong in decoding since the last seek, as a line without the path; empty if none.
    std::string problem() const;
    // The first, which caused what followed it.
    std::string first_problem() const;

private:
    void run();
    bool step(std::unique_lock<std::mutex>& lock);
    // Wakes the waiters and tells the window, without the lock held.
    void announce(std::unique_lock<std::mutex>& lock);

    const streams::player_streams streams_;
    const options options_;
    io::input_file file_;
    std::string open_problem_;
    video_stream_decoder video_;
    audio_stream_decoder audio_;
    audio_frame_index audio_index_;
    bool audio_indexed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<player_picture> pictures_;
    std::deque<player_audio> sounds_;
    // Counts seeks; the thread starts again when it changes. Atomic, as is stopping_, for the wait on the
    // scan, which asks without the lock.
    std::atomic<std::uint64_t> generation_ = 0;
    std::int64_t start_frame_ = 0;
    std::int64_t first_shown_ = 0; // -1 until the scan has found the entry of a console seek
    bool exact_ = true;            // the file plays from its start as an exact seek to picture 0 does
    bool video_ended_ = false;
    bool audio_ended_ = false;
    std::string problem_;
    std::string first_problem_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace media
