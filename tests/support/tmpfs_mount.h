#pragma once

#include <filesystem>
#include <string>

namespace velmux_test {

// A tmpfs mounted by the test itself at a folder of its own, for as long as the object lives: a small
// or read-only file system on which the program's writes fail for real, also for root. Where the
// process may have a mount namespace of its own, the mount stays out of the machine's mount table, so
// that not even a crashed test leaves one behind.
class tmpfs_mount {
public:
    // `options` as for mount(8), e.g. "size=64k,mode=0755". The folder is created if missing.
    tmpfs_mount(std::filesystem::path where, const std::string& options);
    ~tmpfs_mount();
    tmpfs_mount(const tmpfs_mount&) = delete;
    tmpfs_mount& operator=(const tmpfs_mount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the system refused the mount, for the test's skip message; empty when mounted.
    const std::string& refusal() const { return refusal_; }
    const std::filesystem::path& path() const { return where_; }
    std::string file(const std::string& name) const { return (where_ / name).string(); }

    // 0, or the system's error number.
    int remount_read_only();
    // A plain unmount, which fails (EBUSY) while any file on the file system is still open, an
    // unnamed temporary file too. 0, or the system's error number.
    int unmount();

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string refusal_;
};

// Takes the process into a mount namespace of its own where the system allows it, so that what it
// mounts stays out of the machine's mount table; once per process.
void keep_mounts_private();

// Writes into a new file at `path` until the file system is full; the system's error number of the
// write that failed (ENOSPC when all went as meant).
int fill_up(const std::string& path);

// Free blocks of the file system that holds `folder`.
unsigned long long free_blocks(const std::filesystem::path& folder);

} // namespace velmux_test
