/*
 * Keeps the table of files and folders that jobs hold, so that two jobs whose paths overlap do not
 * run together. A hold is an id in the table: job_table::hold tests the targets, files them under
 * a new id and gives a job_hold, whose release takes out what that id holds. Paths are made normal
 * before they are compared or stored. Watchers are told after each change, and run_here takes one
 * job through hold, work, release and `then`.
 */
#include "job.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace flow {
namespace {

std::filesystem::path normal_path(const std::string& path)
{
    std::error_code error;
    auto full = std::filesystem::absolute(io::to_fs_path(path), error);
    // On failure absolute gives an empty path, so the path is compared as it was written.
    if (error) {
        full = io::to_fs_path(path);
    }
    auto normal = full.lexically_normal();
    // "/media/card/" names the same folder as "/media/card".
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// `inner` is `outer` or lies below it.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    // Compares whole parts, not text: "/media/card2" is not within "/media/card", although its
    // text starts the same. Equal paths count as within.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

} // namespace

bool overlap(const job_target& a, const job_target& b)
{
    const auto first = normal_path(a.path);
    const auto second = normal_path(b.path);
    return first == second || (a.what != job_target::kind::file && within(second, first)) ||
           (b.what != job_target::kind::file && within(first, second));
}

bool path_within(const std::string& inner, const std::string& outer)
{
    return within(normal_path(inner), normal_path(outer));
}

job_hold& job_hold::operator=(job_hold&& other) noexcept
{
    if (this != &other) {
        // The old targets go first; once the id is overwritten nothing could release them.
        release();
        table_ = std::exchange(other.table_, nullptr);
        id_ = std::exchange(other.id_, 0);
        on_release_ = std::move(other.on_release_);
        // A moved-from std::function may still hold something, so it is emptied by hand.
        other.on_release_ = nullptr;
    }
    return *this;
}

bool job_hold::add(const std::vector<job_target>& targets)
{
    return table_ != nullptr && table_->add(id_, targets);
}

void job_hold::release()
{
    if (table_ == nullptr) {
        return;
    }
    // The table pointer is cleared before the calls, so a release from within a watcher, or the
    // destructor later, finds nothing left to do. The callback runs last, when the targets are
    // free already.
    std::exchange(table_, nullptr)->release(id_);
    if (auto released = std::exchange(on_release_, nullptr)) {
        released();
    }
}

std::optional<job_hold> job_table::hold(std::vector<job_target> targets, std::function<void()> on_release)
{
    if (in_use(targets)) {
        return std::nullopt;
    }
    job_hold hold;
    hold.table_ = this;
    // Ids start at 1, which leaves 0 to mean "no hold" when in_use asks about everything held.
    hold.id_ = ++last_id_;
    hold.on_release_ = std::move(on_release);
    add(hold.id_, targets);
    return hold;
}

bool job_table::in_use(const std::vector<job_target>& targets) const
{
    return in_use_by_other(targets, 0);
}

bool job_table::in_use_by_other(const std::vector<job_target>& targets, std::uint64_t except) const
{
    for (const auto& target : targets) {
        const auto path = normal_path(target.path);
        // Files are looked up by their text, without a walk over all of them; a folder held above
        // the target, and whatever is held below a target folder, take the loops that follow.
        const auto [first, last] = files_.equal_range(path.string());
        if (std::any_of(first, last, [except](const auto& held) { return held.second != except; })) {
            return true;
        }
        for (const auto& tree : trees_) {
            if (tree.id != except && within(path, tree.path)) {
                return true;
            }
        }
        if (target.what != job_target::kind::file) {
            for (const auto& [held, id] : files_) {
                if (id != except && within(held, path)) {
                    return true;
                }
            }
            for (const auto& tree : trees_) {
                if (tree.id != except && within(tree.path, path)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool job_table::add(std::uint64_t id, const std::vector<job_target>& targets)
{
    // All targets are tested before the first is stored, so a refused addition changes nothing.
    // What the same id holds does not count against it: a hold on a folder may add a file in it.
    if (in_use_by_other(targets, id)) {
        return false;
    }
    for (const auto& target : targets) {
        auto path = normal_path(target.path);
        if (target.what == job_target::kind::file) {
            files_.emplace(path.string(), id);
        } else {
            trees_.push_back({id, std::move(path)});
        }
    }
    tell_watchers();
    return true;
}

void job_table::release(std::uint64_t id)
{
    std::erase_if(files_, [id](const auto& held) { return held.second == id; });
    std::erase_if(trees_, [id](const held_tree& tree) { return tree.id == id; });
    tell_watchers();
}

job_table::watch_handle job_table::watch(std::function<void()> changed)
{
    watch_handle handle;
    handle.table_ = this;
    handle.id_ = ++last_id_;
    watchers_.emplace_back(handle.id_, std::move(changed));
    return handle;
}

job_table::watch_handle& job_table::watch_handle::operator=(watch_handle&& other) noexcept
{
    if (this != &other) {
        reset();
        table_ = std::exchange(other.table_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void job_table::watch_handle::reset()
{
    if (table_ != nullptr) {
        std::erase_if(table_->watchers_, [this](const auto& watcher) { return watcher.first == id_; });
        table_ = nullptr;
    }
}

void job_table::tell_watchers()
{
    // A watcher may end its own watch or another's, or start one, from its call.
    std::vector<std::uint64_t> ids;
    // Ids are copied because a call may change the list: a watch ended meanwhile is not found
    // below, and one started meanwhile waits for the next change.
    for (const auto& watcher : watchers_) {
        ids.push_back(watcher.first);
    }
    for (const auto id : ids) {
        const auto found =
            std::find_if(watchers_.begin(), watchers_.end(), [id](const auto& watcher) { return watcher.first == id; });
        if (found != watchers_.end()) {
            // Called through a copy, since the watcher may erase its own entry, and with it the
            // function that is running.
            const auto changed = found->second;
            changed();
        }
    }
}

std::optional<std::string> first_in_use(const job_table& table, const std::vector<job_target>& targets)
{
    for (const auto& target : targets) {
        // Counts every hold, the caller's own too, so ask before holding the targets.
        if (table.in_use({target})) {
            return target.path;
        }
    }
    return std::nullopt;
}

bool run_here(job_table& table, job work, job_control& control)
{
    // A job that brings its hold has its `targets` ignored; they are neither tested nor added.
    auto hold = std::move(work.hold);
    if (!hold) {
        hold = table.hold(std::move(work.targets));
        if (!hold) {
            return false;
        }
    }
    if (work.work) {
        work.work(control);
    }
    // Released before `then`, which may start another job on the same files, as the repair does
    // after its look at cut copies. `then` runs after a cancelled job as well.
    hold->release();
    if (work.then) {
        work.then({control.cancelled()});
    }
    return true;
}

} // namespace flow
