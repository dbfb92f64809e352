/*
 * Carries out a send plan. The calling thread writes the items to the card one by one in the
 * plan's order, while worker threads rebuild or convert files in a temporary folder a little ahead
 * of it. Both sides meet in the list of made files, under one mutex and one condition variable: a
 * worker puts its result there, and the writer waits for the one it needs. A cancel from the
 * observer or a failure of the card sets a common stop flag, after which the remaining items are
 * only reported. The volume's send lock is held for the whole run.
 */
#include "send_run.h"

#include "card_writer.h"
#include "messages.h"
#include "send_lock.h"
#include "volume.h"

#include "io/file_io.h"
#include "io/temporary_files.h"
#include "outcomes/words.h"
#include "streams/make_dpg.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

namespace card {
namespace {

namespace fs = std::filesystem;

// A folder of the computer's temporary space for the files made on the way, made when the first is
// needed and removed with everything in it at the end.
class stage_folder {
public:
    // The error code keeps remove_all from throwing, which in a destructor would end the program.
    // The path is empty when no file had to be made.
    ~stage_folder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    // Several workers may ask at once; the mutex lets one of them create the folder and the others
    // find it. Files are named by item index, so no two items share one.
    io::io_status file_for(std::size_t item, fs::path& file)
    {
        std::lock_guard lock(mutex_);
        if (path_.empty()) {
            std::error_code error;
            const auto base = fs::temp_directory_path(error);
            if (error) {
                return outcomes::failure(outcomes::kind::cannot_create, "", error);
            }
            std::mt19937_64 names(std::random_device{}());
            for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
                auto candidate = base / ("velmux-send-" + std::to_string(names() % 1000000000U));
                // create_directory returns false without an error when the folder exists already.
                // Another name is tried then, so that the destructor removes only a folder made
                // here. Any other error ends the search at once.
                if (fs::create_directory(candidate, error)) {
                    path_ = std::move(candidate);
                } else if (error) {
                    return outcomes::failure(outcomes::kind::cannot_create, io::to_utf8(candidate), error);
                }
            }
            if (path_.empty()) {
                return outcomes::failure(outcomes::kind::cannot_create, io::to_utf8(base),
                                         std::make_error_code(std::errc::file_exists));
            }
        }
        file = path_ / (std::to_string(item) + ".dpg");
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    fs::path path_;
};

// Starts as waiting and is replaced as a whole by the worker's result. path is set only while
// there is a file to remove, and slot only while that file is registered.
struct made_file {
    enum class state { waiting, ready, failed, cancelled };
    state now = state::waiting;
    std::string path;
    int slot = -1; // in the registry of temporaries, once made
    std::string message;
    bool input_fault = false;
    std::vector<std::string> notes;
};

// What a file made on the way tells is about the file it becomes on the card.
std::string on_card(outcomes::outcome told, const std::string& staged, const std::string& target)
{
    // Only the temporary file's own path is exchanged; a message about the input keeps the input's
    // path.
    if (told.path == staged) {
        told.path = target;
    }
    return outcomes::line(told);
}

// Good for one run. It keeps references to the plan, the tools and the callbacks, so these must
// outlive it.
class send_run {
public:
    // A job count below 1 becomes 1 before the cast, as a negative number would turn into a huge
    // unsigned one.
    send_run(const send_plan& plan, const send_tools& tools, int jobs, const send_observer& observer,
             const std::function<void(const sent_file&)>& told)
        : plan_(plan), tools_(tools), jobs_(static_cast<std::size_t>(std::max(jobs, 1))), observer_(observer),
          told_(told), made_(plan.items.size())
    {
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            const auto& item = plan.items[i];
            if (item.sent() && item.action != send_action::copy) {
                // Indexes are added in ascending order; make_files relies on that when it looks
                // only at the next one.
                to_make_.push_back(i);
            }
        }
    }

    send_report run()
    {
        remove_left_temporaries(plan_.folder);
        std::vector<std::thread> workers;
        // No more threads than files to make, and none when the plan holds only copies.
        for (std::size_t j = 0; j < std::min(jobs_, to_make_.size()); ++j) {
            workers.emplace_back([this] { make_files(); });
        }
        // The loop goes on after a stop, so that each item still gets its result told.
        for (std::size_t i = 0; i < plan_.items.size(); ++i) {
            write_item(i);
            std::lock_guard lock(mutex_);
            written_up_to_ = i + 1;
            changed_.notify_all();
        }
        {
            std::lock_guard lock(mutex_);
            // Set directly and not through cancel(), since reaching the end is no cancellation. It
            // wakes workers that still wait, so that the joins below return.
            stop_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers) {
            worker.join();
        }
        // The workers have ended, so no lock is needed. This removes files that were made but
        // never reached the card because the send stopped.
        for (auto& made : made_) {
            forget(made);
        }
        return report_;
    }

private:
    // Called by the workers and the writer alike; observer_mutex_ lets one call through at a time.
    // Returning false asks the work in progress to end. cancel() takes mutex_ while
    // observer_mutex_ is held, so this must not be called with mutex_ held.
    bool tell_progress(std::size_t item, send_phase phase, double fraction)
    {
        std::lock_guard lock(observer_mutex_);
        if (stop_ || (observer_ && !observer_({item, phase, fraction}))) {
            cancel();
            return false;
        }
        return true;
    }

    void cancel()
    {
        std::lock_guard lock(mutex_);
        // Only the first stop decides: when a full card has stopped the send, work broken off
        // afterwards does not turn the report into a cancelled one.
        if (!stop_) {
            report_.cancelled = true;
        }
        stop_ = true;
        changed_.notify_all();
    }

    // May be called again for the same entry, since it clears what it has dealt with. For a copy
    // the entry has neither slot nor path, so the input file is not touched.
    void forget(made_file& made)
    {
        if (made.slot >= 0) {
            io::unregister_temporary(made.slot);
            made.slot = -1;
        }
        if (!made.path.empty()) {
            std::error_code ignored;
            fs::remove(io::to_fs_path(made.path), ignored);
            made.path.clear();
        }
    }

    // A worker: makes the rebuilt and converted files in the plan's order, never more than `jobs`
    // ahead of the file being written, so that the temporary space holds few at a time.
    void make_files()
    {
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock lock(mutex_);
                // written_up_to_ is the index of the item being written. With 2 jobs and item 3
                // being written, items 3 and 4 may be made and item 5 has to wait. Copies and
                // refused items count in this distance too.
                changed_.wait(lock, [&] {
                    return stop_ || next_to_make_ == to_make_.size() ||
                           to_make_[next_to_make_] < written_up_to_ + jobs_;
                });
                if (stop_ || next_to_make_ == to_make_.size()) {
                    return;
                }
                // Taken and advanced under the lock, so that no two workers make the same file.
                item = to_make_[next_to_make_++];
            }
            // Runs without the lock: it takes long, and its progress calls may lock mutex_
            // themselves.
            made_file made = make(item);
            std::lock_guard lock(mutex_);
            made_[item] = std::move(made);
            if (!made_[item].path.empty() && made_[item].now == made_file::state::ready) {
                made_[item].slot = io::register_temporary(io::to_fs_path(made_[item].path));
            }
            // Writer and workers wait on the same condition variable; waking just one could wake a
            // worker while the writer goes on waiting.
            changed_.notify_all();
        }
    }

    // Makes one file in the temporary folder and returns its outcome without touching made_.
    // Failures are put into words here, while the temporary path is still known and can be
    // exchanged for the one on the card.
    made_file make(std::size_t index)
    {
        const auto& item = plan_.items[index];
        made_file made;
        fs::path staged;
        if (auto status = stage_.file_for(index, staged)) {
            made.now = made_file::state::failed;
            made.message = outcomes::line(*status);
            return made;
        }
        made.path = io::to_utf8(staged);
        const auto target = target_of(item);
        if (item.action == send_action::rebuild) {
            streams::rebuild_request request;
            request.input = item.input;
            request.output = made.path;
            request.version = item.version;
            request.overwrite = true;
            request.pictures = tools_.pictures;
            const auto outcome = streams::rebuild_dpg(request, [&](std::int64_t done, std::int64_t total) {
                // A total of 0 is told as no progress instead of being divided by.
                return tell_progress(index, send_phase::preparing, total > 0 ? double(done) / double(total) : 0);
            });
            for (const auto& warning : outcome.warnings) {
                made.notes.push_back(on_card(warning, made.path, target));
            }
            const auto& failure = outcome.failure;
            made.now = !failure                                     ? made_file::state::ready
                       : failure->kind == outcomes::kind::cancelled ? made_file::state::cancelled
                                                                    : made_file::state::failed;
            if (failure && failure->kind != outcomes::kind::cancelled) {
                made.message = on_card(*failure, made.path, target);
                made.input_fault = outcomes::is_input_fault(failure->kind);
            }
        } else if (!tools_.convert) {
            made.now = made_file::state::failed;
            made.message = item.input + ": " + std::string(text::no_converter);
            made.input_fault = true;
        } else {
            conversion_settings settings;
            settings.player = plan_.target.player;
            // A fitted item has both a share and a bitrate; only the share is passed on, so the
            // converter aims at the size.
            if (item.target_bytes) {
                settings.target_bytes = item.target_bytes;
            } else if (item.video_kbps > 0) {
                settings.video_kbps = item.video_kbps;
            }
            const auto outcome = tools_.convert(item.input, made.path, settings, [&](double fraction) {
                return tell_progress(index, send_phase::preparing, fraction);
            });
            // A conversion's notes name no file; a rebuild's warnings name theirs.
            for (const auto& note : outcome.notes) {
                made.notes.push_back(item.input + ": " + note);
            }
            made.now = outcome.result == conversion_outcome::kind::done        ? made_file::state::ready
                       : outcome.result == conversion_outcome::kind::cancelled ? made_file::state::cancelled
                                                                               : made_file::state::failed;
            if (outcome.failure && outcome.result != conversion_outcome::kind::cancelled) {
                made.message = on_card(*outcome.failure, made.path, target);
                // Else a file could not be written.
                made.input_fault = outcome.failure->path != made.path;
            }
        }
        // Removes what a failed or cancelled job left behind. With the path cleared, the worker
        // does not register the file and forget() has nothing to remove.
        if (made.now != made_file::state::ready) {
            std::error_code ignored;
            fs::remove(staged, ignored);
            made.path.clear();
        }
        return made;
    }

    std::string target_of(const send_item& item) const
    {
        return io::to_utf8(io::to_fs_path(plan_.folder) / io::to_fs_path(item.name));
    }

    // Fills in item, result and card path over whatever told brings along. It runs only on the
    // thread that called run(), so results come one at a time in the plan's order, unlike
    // progress, which also comes from workers.
    void tell(std::size_t item, sent_file::kind kind, sent_file told = {})
    {
        told.item = item;
        told.result = kind;
        told.path = target_of(plan_.items[item]);
        if (told_) {
            told_(told);
        }
    }

    // Ends the send for the items still to come; the flag tells the caller whether it was a
    // cancellation or trouble with the card.
    void stop_for(bool cancelled)
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        (cancelled ? report_.cancelled : report_.stopped) = true;
        changed_.notify_all();
    }

    bool stopped()
    {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    // The file to write for item `index`: the input itself, or the one made for it once it is made.
    bool source_of(std::size_t index, std::string& source)
    {
        const auto& item = plan_.items[index];
        if (item.action == send_action::copy) {
            source = item.input;
            return true;
        }
        std::unique_lock lock(mutex_);
        // stop_ is part of the condition because, after a stop, the workers may end without ever
        // making this file.
        changed_.wait(lock, [&] { return stop_ || made_[index].now != made_file::state::waiting; });
        auto& made = made_[index];
        if (made.now == made_file::state::ready) {
            source = made.path;
            return true;
        }
        // tell() runs the caller's code and stop_for() locks mutex_ again, which would deadlock if
        // it were still held.
        lock.unlock();
        sent_file told;
        told.message = made.message;
        told.input_fault = made.input_fault;
        told.notes = made.notes;
        // A file that could not be made costs only its own item, and the send goes on with the
        // next. Anything else here means the send was cancelled or stopped.
        if (made.now == made_file::state::failed) {
            tell(index, sent_file::kind::not_made, told);
        } else {
            tell(index, sent_file::kind::cancelled, told);
            stop_for(true);
        }
        return false;
    }

    // Each way through tells exactly one result for the item. Refused items and those already on
    // the card come before the test for a stop, so they are told as such even after one.
    void write_item(std::size_t index)
    {
        const auto& item = plan_.items[index];
        if (item.action == send_action::refuse) {
            tell(index, sent_file::kind::refused);
            return;
        }
        if (item.already_there) {
            tell(index, sent_file::kind::already_there);
            return;
        }
        if (stopped()) {
            tell(index, report_.cancelled ? sent_file::kind::cancelled : sent_file::kind::not_begun);
            return;
        }
        std::string source;
        if (!source_of(index, source)) {
            return;
        }
        sent_file told;
        told.notes = made_[index].notes;
        std::int64_t size = 0;
        // A copy, measured again for each file, because the plan's figure does not count what has
        // been written since.
        auto space = plan_.target.where;
        // Only a known shortage stops here; if the size or the space cannot be learnt, the write
        // is tried. The comparison is in whole clusters: 100000 bytes in clusters of 32768 take
        // 131072, so 120000 free are not enough.
        if (!io::regular_file_size(source, size) && !measure_space(space) && space.space_told() &&
            on_card_bytes(size, space.cluster_bytes) > static_cast<std::int64_t>(space.free_bytes)) {
            told.message = text::size_words(size);
            tell(index, sent_file::kind::card_full, told);
            stop_for(false);
            return;
        }
        const auto written =
            write_to_card(source, target_of(item), item.replaces, [&](std::int64_t done, std::int64_t total) {
                // The progress covers writing in its first half and reading back in its second.
                // With a total of 200, 50 is writing at 0.5 and 150 is reading back at 0.5. The 1
                // stands in for an empty total, to avoid dividing by zero.
                const bool back = done > total / 2;
                const double half = total > 0 ? double(total) / 2 : 1;
                return tell_progress(index, back ? send_phase::reading_back : send_phase::writing,
                                     back ? (double(done) - half) / half : double(done) / half);
            });
        told.error = written.error;
        // Done whatever the result, so the temporary space is free again before the workers may
        // move on. source is a string of its own and can still be compared further down.
        forget(made_[index]);
        switch (written.result) {
        case write_result::written:
            // A file counts as sent only once the volume is flushed. If that fails, it is told as
            // a failed write and the send stops.
            if (auto status = flush_volume(plan_.folder)) {
                told.error = status;
                tell(index, sent_file::kind::write_failed, told);
                stop_for(false);
                return;
            }
            ++report_.sent;
            tell(index, sent_file::kind::sent, told);
            return;
        // This result and the next concern one file's name only, so the send goes on.
        case write_result::already_there: tell(index, sent_file::kind::already_there, told); return;
        case write_result::kept_existing: tell(index, sent_file::kind::kept_existing, told); return;
        case write_result::cancelled:
            tell(index, sent_file::kind::cancelled, told);
            stop_for(true);
            return;
        case write_result::card_full:
            tell(index, sent_file::kind::card_full, told);
            stop_for(false);
            return;
        // Treated as trouble with the card, so nothing more is written to it.
        case write_result::read_back_differs:
            tell(index, sent_file::kind::read_back_differs, told);
            stop_for(false);
            return;
        case write_result::failed: break;
        }
        tell(index, sent_file::kind::write_failed, told);
        // An input that cannot be read stops only itself; a card that cannot be written stops the send.
        if (!written.error || written.error->path != source) {
            stop_for(false);
        }
    }

    const send_plan& plan_;
    const send_tools& tools_;
    const std::size_t jobs_;
    const send_observer& observer_;
    const std::function<void(const sent_file&)>& told_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Apart from mutex_, so that a slow observer does not hold up the handing over of made files.
    std::mutex observer_mutex_;
    // Atomic because tell_progress reads it without mutex_. It is set only under mutex_, so that a
    // thread about to wait cannot miss the change.
    std::atomic<bool> stop_{false};
    std::vector<std::size_t> to_make_;
    std::size_t next_to_make_ = 0;
    std::size_t written_up_to_ = 0;
    std::vector<made_file> made_;
    stage_folder stage_;
    send_report report_;
};

} // namespace

send_report run_send(const send_plan& plan, const send_tools& tools, int jobs, const send_observer& observer,
                     const std::function<void(const sent_file&)>& told)
{
    // held must live until the return, since the run depends on the lock for its whole length.
    const auto held = lock_for_send(plan.target.where);
    if (!held) {
        send_report report;
        report.ejecting = true;
        // Nothing is written without the lock, but each item still gets a result, so the caller
        // hears of as many files as after a normal run.
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            sent_file file;
            file.item = i;
            file.result =
                plan.items[i].action == send_action::refuse ? sent_file::kind::refused : sent_file::kind::not_begun;
            file.message = std::string(text::send_while_ejecting);
            if (told) {
                told(file);
            }
        }
        return report;
    }
    return send_run(plan, tools, jobs, observer, told).run();
}

} // namespace card
