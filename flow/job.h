#pragma once

#include "io/file_io.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Long work as the windows run it, without Qt: what a job does, what it holds while it runs, how it
// reports and hears Cancel, and what follows it. The window program runs jobs on worker threads
// (ui/job_runner.h); the tests of the flows run them at once, on their own thread, with run_here.
namespace flow {

// What a job reads or writes, as the user knows it: one file, or a folder or a card with everything
// in it. Paths are compared as written (made absolute and normal), without asking the file system.
struct job_target {
    enum class kind { file, folder, volume };
    kind what = kind::file;
    std::string path;

    static job_target file(std::string path) { return {kind::file, std::move(path)}; }
    static job_target folder(std::string path) { return {kind::folder, std::move(path)}; }
    static job_target volume(std::string mount_point) { return {kind::volume, std::move(mount_point)}; }
};

// The same file, or a folder or card and something in it.
bool overlap(const job_target& a, const job_target& b);
// `inner` is `outer` or lies below it, by their paths made absolute and normal.
bool path_within(const std::string& inner, const std::string& outer);

class job_table;

// Targets held against other jobs: from the moment the table gave them until release, or until the
// hold goes. The table must outlive it.
class job_hold {
public:
    job_hold() = default;
    job_hold(job_hold&& other) noexcept { *this = std::move(other); }
    job_hold& operator=(job_hold&& other) noexcept;
    job_hold(const job_hold&) = delete;
    job_hold& operator=(const job_hold&) = delete;
    ~job_hold() { release(); }

    // Holds these as well; false, holding nothing more, when one of them is held by another.
    bool add(const std::vector<job_target>& targets);
    void release();
    bool held() const { return table_ != nullptr; }

private:
    friend class job_table;
    job_table* table_ = nullptr;
    std::uint64_t id_ = 0;
    std::function<void()> on_release_;
};

// What the jobs of the program hold, on the interface thread only: a job whose targets overlap what
// another holds may not start. Watchers hear of every change, so that a window can keep the commands
// that would clash disabled.
class job_table {
public:
    job_table() = default;
    job_table(const job_table&) = delete;
    job_table& operator=(const job_table&) = delete;

    // Holds `targets`, or gives nothing when one of them overlaps what is held. `on_release` runs when
    // the hold is released.
    std::optional<job_hold> hold(std::vector<job_target> targets, std::function<void()> on_release = {});
    bool in_use(const std::vector<job_target>& targets) const;

    // `changed` is called after every hold, addition and release, until the returned watch goes.
    class watch_handle {
    public:
        watch_handle() = default;
        watch_handle(watch_handle&& other) noexcept { *this = std::move(other); }
        watch_handle& operator=(watch_handle&& other) noexcept;
        ~watch_handle() { reset(); }

    private:
        void reset();
        friend class job_table;
        job_table* table_ = nullptr;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] watch_handle watch(std::function<void()> changed);

private:
    friend class job_hold;
    // Paths made normal once, when held: a selection of thousands of files is looked up in the files
    // held by their text, and only folders and cards are compared part by part.
    struct held_tree {
        std::uint64_t id;
        std::filesystem::path path;
    };
    bool in_use_by_other(const std::vector<job_target>& targets, std::uint64_t except) const;
    bool add(std::uint64_t id, const std::vector<job_target>& targets);
    void release(std::uint64_t id);
    void tell_watchers();

    std::unordered_multimap<std::string, std::uint64_t> files_;
    std::vector<held_tree> trees_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> watchers_;
    std::uint64_t last_id_ = 0;
};

// The path of the first of `targets` that another job holds; nothing when none is held.
std::optional<std::string> first_in_use(const job_table& table, const std::vector<job_target>& targets);

// What the work of a job is given on its thread.
class job_control {
public:
    virtual ~job_control() = default;

    // How far the work has come, in the units of its total; false once Cancel was asked for: the work
    // then stops as soon as it can, leaving nothing half done.
    virtual bool progress(std::int64_t done, std::int64_t total) = 0;
    // The work moves on to its next part (the next file of a selection), named `what` in the progress.
    virtual void next_part(std::string what, std::int64_t total) = 0;
    // Hands `step` to the interface thread, which runs it in order with the job's other steps and
    // before the job's end; once the job is cancelled, what it hands over is dropped.
    virtual void post(std::function<void()> step) = 0;
    // The same, waiting until the step has run (or the job was cancelled): for what the user must see
    // before the work goes on, such as the stage it enters.
    virtual void post_and_wait(std::function<void()> step) = 0;
    virtual bool cancelled() const = 0;

    // The progress as the copies take it.
    io::copy_observer observer()
    {
        return [this](std::int64_t done, std::int64_t total) { return progress(done, total); };
    }
};

struct job_end {
    bool cancelled = false;
};

// One long piece of work: what its progress names and how much there is, what it holds, the work
// itself (on a worker thread: the core's operation, reporting through its control), and what follows
// (on the interface thread, once the work has returned and its targets are released; the results pass
// from the one to the other through state both share).
struct job {
    std::string what;
    std::int64_t total = 0;
    std::vector<job_target> targets;
    // Held already, by the command that runs the job since before its dialogs; released before `then`.
    std::optional<job_hold> hold;
    // A progress dialog after a moment, with Cancel; false where the window shows progress itself.
    bool progress_dialog = true;
    // Cancel: set by the progress dialog, by the program quitting, or by whoever else holds it.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::function<void(job_control&)> work;
    std::function<void(job_end)> then;
};

// How a procedure starts its jobs without knowing who runs them (a window's runner, a test's): true
// once the job runs, its end to come later from the owner's event loop; false, and nothing starts,
// when one of its targets is in use.
using start_job = std::function<bool(job)>;

// A control for work run on the interface thread itself: steps run at once, Cancel comes only from
// the job's flag.
class immediate_control : public job_control {
public:
    explicit immediate_control(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {}

    bool progress(std::int64_t, std::int64_t) override { return !cancelled(); }
    void next_part(std::string, std::int64_t) override {}
    void post(std::function<void()> step) override
    {
        if (!cancelled()) {
            step();
        }
    }
    void post_and_wait(std::function<void()> step) override { post(std::move(step)); }
    bool cancelled() const override { return cancel_ && cancel_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
};

// Runs `work` to its end on this thread with `control`: holds its targets in `table` (or takes its
// hold), runs the work, releases, then runs `then`. False, running nothing, when a target is in use.
bool run_here(job_table& table, job work, job_control& control);

} // namespace flow
