#include "send_lock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace card {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// The user's own folder for the locks: $XDG_RUNTIME_DIR/velmux, else one in the temporary folder that
// only this user may enter. Empty when neither can be had.
std::string lock_folder()
{
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        base = std::string(runtime) + "/velmux";
    } else {
        std::error_code error;
        base = (fs::temp_directory_path(error) / ("velmux-" + std::to_string(geteuid()))).string();
    }
    ::mkdir(base.c_str(), 0700);
    struct stat status {};
    // Another user's folder, or a link put there in its place, would let them hold or break the locks.
    if (::lstat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 0077) != 0) {
        return {};
    }
    return base;
}

int open_lock(const volume& card)
{
    const auto folder = lock_folder();
    if (folder.empty()) {
        return -1;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/card-%llx.lock", static_cast<unsigned long long>(card.id));
    return ::open((folder + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

constexpr int refused = -2;

// The lock taken: its descriptor; -1 when no lock can be had here, `refused` when another holds it.
int take_lock(const volume& card, int operation)
{
    const int descriptor = open_lock(card);
    if (descriptor < 0) {
        return -1;
    }
    int r = 0;
    do {
        r = ::flock(descriptor, operation | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        return descriptor;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(descriptor);
    return held ? refused : -1;
}
#endif

} // namespace

volume_lock::~volume_lock()
{
#ifndef _WIN32
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
#endif
}

volume_lock::volume_lock(volume_lock&& other) noexcept : descriptor_(other.descriptor_)
{
    other.descriptor_ = -1;
}

volume_lock& volume_lock::operator=(volume_lock&& other) noexcept
{
    if (this != &other) {
        this->~volume_lock();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

std::optional<volume_lock> volume_lock::take(const volume& card, bool exclusive)
{
#ifndef _WIN32
    const int descriptor = take_lock(card, exclusive ? LOCK_EX : LOCK_SH);
    if (descriptor == refused) {
        return std::nullopt;
    }
    return volume_lock(descriptor);
#else
    (void)card;
    (void)exclusive;
    return volume_lock();
#endif
}

std::optional<volume_lock> lock_for_send(const volume& card)
{
    return volume_lock::take(card, false);
}

std::optional<volume_lock> lock_for_eject(const volume& card)
{
    return volume_lock::take(card, true);
}

} // namespace card
