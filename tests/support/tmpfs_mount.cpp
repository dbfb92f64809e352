/*
 * Mounts a tmpfs for a test and detaches it in the destructor, with helpers to fill it and count
 * its free blocks. A refused mount doesn't throw but leaves mounted() false and a reason in
 * refusal(). Outside Linux the mount is always refused, so callers check mounted() first.
 */
#include "tmpfs_mount.h"

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace velmux_test {

#ifdef __linux__
void keep_mounts_private()
{
    // The static's initializer runs once. A new namespace can still share mount events with its
    // parent, so the whole tree is made private too.
    static const bool done = [] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    static_cast<void>(done);
}

tmpfs_mount::tmpfs_mount(std::filesystem::path where, const std::string& options) : where_(std::move(where))
{
    keep_mounts_private();
    std::filesystem::create_directories(where_);
    if (mount("velmux-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        refusal_ = "mounting a tmpfs (" + options + ") was refused: " + std::strerror(errno);
    }
}

tmpfs_mount::~tmpfs_mount()
{
    if (mounted_) {
        // A lazy detach succeeds even while files are open, where a plain unmount would fail.
        umount2(where_.c_str(), MNT_DETACH);
    }
}

int tmpfs_mount::remount_read_only()
{
    // A remount replaces the flags, so nosuid and nodev are given again.
    return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0 ? 0
                                                                                                                : errno;
}

int tmpfs_mount::unmount()
{
    if (!mounted_) {
        return 0;
    }
    if (umount(where_.c_str()) != 0) {
        return errno;
    }
    // Keeps the destructor from detaching whatever else may be mounted there later.
    mounted_ = false;
    return 0;
}

int fill_up(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return errno;
    }
    const std::vector<unsigned char> block(4096, 0xAB);
    // A short write counts as progress; the next one then fails and sets errno.
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    return error;
}

unsigned long long free_blocks(const std::filesystem::path& folder)
{
    struct statvfs figures {};
    if (statvfs(folder.c_str(), &figures) != 0) {
        // A failed query thus looks the same as a full file system.
        return 0;
    }
    return figures.f_bfree;
}

#else

void keep_mounts_private()
{
}

tmpfs_mount::tmpfs_mount(std::filesystem::path where, const std::string&) : where_(std::move(where))
{
    refusal_ = "this system has no tmpfs to mount";
}

tmpfs_mount::~tmpfs_mount() = default;

int tmpfs_mount::remount_read_only()
{
    return ENOSYS;
}

int tmpfs_mount::unmount()
{
    return 0;
}

int fill_up(const std::string&)
{
    return ENOSYS;
}

unsigned long long free_blocks(const std::filesystem::path&)
{
    return 0;
}

#endif

} // namespace velmux_test
