/*
 * Callers and one worker thread share the queues, end flags, problem texts and seek target under
 * mutex_. A seek empties the queues, stores the new target and raises generation_. The worker
 * compares that count with the one it started from, repositions both decoders when they differ,
 * and drops whatever it decoded for the old one. Otherwise it fills whichever queue has room,
 * without the lock while decoding, and sleeps on changed_ when neither needs more. Taking a
 * picture or sound wakes it again.
 */
#include "player_decoder.h"

#include "outcomes/words.h"

#include "streams/messages.h"

#include <algorithm>
#include <cmath>

namespace media {

player_decoder::player_decoder(streams::player_streams streams, options choices)
    : streams_(std::move(streams)), options_(choices), video_(file_, streams_.video), audio_(file_, streams_.audio)
{
    // A failure here is only remembered: run() later marks both streams as ended with this text,
    // so waiting callers return instead of blocking.
    if (auto failure = file_.open(streams_.path)) {
        open_problem_ = "the file " + outcomes::what_happened(*failure);
    } else if (!io::is_opened_file(file_.identity(), streams_.identity)) {
        open_problem_ = "the file " + outcomes::what_happened(outcomes::failure(outcomes::kind::changed_on_disk, {}));
        file_.close();
    }
    // Started last, because run() uses the file, the decoders and open_problem_ at once and reads
    // the latter without the lock.
    thread_ = std::thread([this] { run(); });
}

player_decoder::~player_decoder()
{
    stop();
    thread_.join();
}

void player_decoder::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the worker cannot miss it between testing stopping_ and going
        // to sleep on changed_.
        stopping_ = true;
    }
    changed_.notify_all();
    if (streams_.scan) {
        // The worker may be waiting on the scan instead of changed_; the wake makes it ask its
        // predicate again.
        streams_.scan->wake();
    }
}

std::int64_t player_decoder::seek(std::int64_t frame, seek_mode mode)
{
    frame = std::clamp<std::int64_t>(frame, 0, streams_.last_frame());
    if (const auto first = start_seek(frame, mode)) {
        return *first;
    }
    // Reached only for a console seek whose entry is not known yet. The worker has already been
    // told to restart and waits for the same entry on its own.
    return streams_.scan->wait_entry_for(frame, [] { return false; })->frame;
}

std::optional<std::int64_t> player_decoder::start_seek(std::int64_t frame, seek_mode mode)
{
    std::optional<std::int64_t> first;
    {
        std::lock_guard lock(mutex_);
        frame = std::clamp<std::int64_t>(frame, 0, streams_.last_frame());
        if (mode == seek_mode::exact) {
            first = frame;
        } else if (const auto entry = streams_.entry_for(frame)) {
            // With entries at pictures 0 and 12, a console seek to 20 gives 12, while an exact one
            // gives 20.
            first = entry->frame;
        }
        start_frame_ = frame;
        first_shown_ = first.value_or(-1);
        exact_ = mode == seek_mode::exact;
        // Emptying the queues and raising generation_ under one lock keeps pictures of the old
        // position from reaching a caller after the seek.
        pictures_.clear();
        sounds_.clear();
        video_ended_ = false;
        audio_ended_ = false;
        problem_.clear();
        first_problem_.clear();
        ++generation_;
    }
    changed_.notify_all();
    if (streams_.scan) {
        streams_.scan->wake();
    }
    return first;
}

std::optional<player_picture> player_decoder::next_picture(bool wait)
{
    std::unique_lock lock(mutex_);
    if (wait) {
        changed_.wait(lock, [this] { return !pictures_.empty() || video_ended_; });
    }
    if (pictures_.empty()) {
        return std::nullopt;
    }
    auto picture = std::move(pictures_.front());
    pictures_.pop_front();
    lock.unlock();
    // The worker may be asleep because this queue was full; the freed place lets it decode on.
    changed_.notify_all();
    return picture;
}

std::optional<player_audio> player_decoder::next_audio(bool wait)
{
    std::unique_lock lock(mutex_);
    if (wait) {
        changed_.wait(lock, [this] { return !sounds_.empty() || audio_ended_; });
    }
    if (sounds_.empty()) {
        return std::nullopt;
    }
    auto audio = std::move(sounds_.front());
    sounds_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return audio;
}

bool player_decoder::video_ended() const
{
    std::lock_guard lock(mutex_);
    // The flag is set when decoding reaches the end, while pictures may still be queued, so both
    // are tested.
    return video_ended_ && pictures_.empty();
}

bool player_decoder::audio_ended() const
{
    std::lock_guard lock(mutex_);
    return audio_ended_ && sounds_.empty();
}

std::string player_decoder::problem() const
{
    std::lock_guard lock(mutex_);
    return problem_;
}

std::string player_decoder::first_problem() const
{
    std::lock_guard lock(mutex_);
    return first_problem_;
}

void player_decoder::run()
{
    std::unique_lock lock(mutex_);
    // Any value other than the current count makes the first pass take the restart branch, so
    // decoding begins without a seek.
    std::uint64_t started = ~generation_.load();
    double video_time = 0;
    double audio_time = 0;
    while (!stopping_) {
        if (started != generation_) {
            started = generation_;
            const auto target = start_frame_;
            const bool exact = exact_;
            lock.unlock();
            auto entry = streams_.entry_for(target);
            if (entry && exact && entry->frame == 0) {
                // The stream's first byte is where playing the file starts, and an exact seek may start
                // there too: a first entry that points past the first sequence header (at its GOP
                // header, say) would leave the decoder without one.
                entry->offset = 0;
            }
            if (!entry) {
                // Waits unlocked, so that a seek or stop can take the mutex and then end this
                // wait.
                entry = streams_.scan->wait_entry_for(target, [&] { return stopping_ || started != generation_; });
            }
            lock.lock();
            if (!entry || started != generation_) {
                continue;
            }
            if (first_shown_ < 0) {
                first_shown_ = entry->frame;
            }
            const auto first_shown = first_shown_;
            lock.unlock();
            std::string problem = open_problem_;
            bool audio_ended = !options_.audio || !problem.empty() || streams_.audio.size == 0;
            if (problem.empty()) {
                video_.start(*entry);
            }
            if (!audio_ended && !audio_indexed_) {
                // Read once, at the first start that needs it, and kept for later seeks.
                if (auto failure = index_audio_frames(file_, streams_.audio, audio_index_)) {
                    problem = "the file " + outcomes::what_happened(*failure);
                }
                audio_indexed_ = true;
            }
            const int rate = audio_index_.sample_rate;
            audio_ended = audio_ended || rate <= 0;
            if (!audio_ended) {
                // The sample heard when the first picture is shown.
                audio_.start(audio_index_, std::llround(streams_.time_of(first_shown) * rate));
            }
            video_time = streams_.time_of(first_shown);
            audio_time = video_time;
            lock.lock();
            // If a seek came during the setup, its results are dropped and the next pass starts
            // over.
            if (started == generation_) {
                video_ended_ = !open_problem_.empty();
                audio_ended_ = audio_ended;
                if (problem_.empty()) {
                    problem_ = problem;
                    first_problem_ = problem;
                }
                // A file that cannot be read has ended already, and a waiter must hear so.
                announce(lock);
            }
            continue;
        }
        const bool want_video = !video_ended_ && pictures_.size() < options_.pictures_ahead;
        const bool want_audio = !audio_ended_ && sounds_.size() < options_.audio_frames_ahead;
        if (!want_video && !want_audio) {
            // No predicate is needed, since the loop works out everything again after any wake.
            changed_.wait(lock);
            continue;
        }
        // When both queues have room, the stream that is behind goes first, video on a tie: video
        // at 1.00 s and sound at 0.96 s decodes sound.
        const bool take_video = want_video && (!want_audio || video_time <= audio_time);
        const auto first_shown = first_shown_;
        lock.unlock();
        std::optional<player_picture> picture;
        std::optional<player_audio> audio;
        std::string problem;
        std::string first_problem;
        bool ended = false;
        if (take_video) {
            // Pictures before an exact seek's target are decoded and passed over, thousands of them
            // after End in a file with few entries: a new seek or the end of decoding cuts them short.
            const auto abandoned = [&] { return stopping_ || started != generation_; };
            do {
                picture = video_.next(abandoned);
                if (picture && options_.decoded) {
                    options_.decoded(picture->number);
                }
            } while (picture && picture->number < first_shown && !abandoned());
            // Leaves before `ended` is worked out, as a missing picture may here mean an
            // interrupted decode and not the stream's end.
            if (abandoned()) {
                lock.lock();
                continue;
            }
            ended = !picture;
            problem = video_.problem();
            first_problem = video_.first_problem();
            if (picture && picture->damaged) {
                // A damaged picture is not shown, but `ended` was taken before this, so decoding
                // goes on after it.
                picture.reset();
            } else if (picture) {
                video_time = streams_.time_of(picture->number);
            }
        } else {
            audio = audio_.next();
            ended = !audio;
            problem = audio_.problem();
            if (audio && audio->sample_rate > 0) {
                audio_time = static_cast<double>(audio->first_sample) / audio->sample_rate;
            }
        }
        lock.lock();
        // A seek during the decoding has already cleared the queues; adding this result would mix
        // two positions.
        if (started != generation_) {
            continue;
        }
        if (!problem.empty()) {
            problem_ = problem;
            if (first_problem_.empty()) {
                first_problem_ = first_problem.empty() ? problem : first_problem;
            }
        }
        if (take_video) {
            if (picture) {
                pictures_.push_back(std::move(*picture));
            }
            video_ended_ = ended;
        } else {
            if (audio) {
                sounds_.push_back(std::move(*audio));
            }
            audio_ended_ = ended;
        }
        announce(lock);
    }
}

void player_decoder::announce(std::unique_lock<std::mutex>& lock)
{
    // The mutex is not recursive, so notify() could not call next_picture() or seek() with it
    // held. Shared state may have changed by the time the lock is retaken, which is why run()
    // returns to the top of its loop after each call.
    lock.unlock();
    changed_.notify_all();
    if (options_.notify) {
        options_.notify();
    }
    lock.lock();
}

} // namespace media
