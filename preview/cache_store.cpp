/*
 * Keeps the record, the lock and the location of a cache folder that several processes may use at
 * once. The stamp is a short labelled text, written as a whole and parsed strictly, so that any
 * deviation counts as no record and leads to a rebuild instead of a wrong preview. A rebuild
 * depends on order: take the lock, remove the stamp, replace the cache files, then write the new
 * stamp last. A returned status that holds a value is a failure; an empty one means success.
 */
#include "cache_store.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace preview {
namespace {

std::string in_folder(const std::string& folder, const char* name)
{
    return (io::to_fs_path(folder) / name).string();
}

// Falls back to EIO when errno is 0, because an error code of 0 would test as success. Call it
// before close or anything else that may change errno.
std::error_code system_error()
{
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

#ifndef _WIN32
// Opens a regular file of the folder (for reading unless `extra_flags` say otherwise) without following
// a link and without waiting on a pipe that someone put in its place.
int open_entry(const std::string& path, int extra_flags)
{
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders above
    // are still followed. The mode 0644 counts only when the caller adds O_CREAT.
    const int descriptor = ::open(path.c_str(), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags, 0644);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    // The opened descriptor is examined, not the path, so the entry cannot be swapped between the
    // check and its use.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        // Set after close, which may change errno. EINVAL also keeps cache_lock::acquire from
        // trying to create the file or retrying it for reading.
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}
#endif

} // namespace

stream_range clip_to_file(stream_range range, std::int64_t file_size)
{
    if (range.offset < 0 || range.size <= 0 || range.offset >= file_size) {
        return {range.offset, 0};
    }
    // With 500 bytes in the file, offset 48 and size 900 give 452 bytes. Subtracting cannot
    // overflow, since the offset lies within the file here, while offset + size could with values
    // from a damaged header.
    return {range.offset, std::min(range.size, file_size - range.offset)};
}

// The labels, their order and the order of the numbers must match parse_stamp; a change of layout
// needs a new version number in both.
std::string stamp_text(const cache_record& record)
{
    std::ostringstream text;
    const auto identity = [&](const char* name, const file_identity& file) {
        text << name << ' ' << file.device << ' ' << file.inode << ' ' << file.size << ' ' << file.modified_ns << ' '
             << file.changed_ns << '\n';
    };
    const auto range = [&](const char* name, const stream_range& stream) {
        text << name << ' ' << stream.offset << ' ' << stream.size << '\n';
    };
    // 2: identities with the change time; a stamp of 1 is taken for a cache to make again.
    text << "velmux-preview-cache 2\n";
    identity("dpg", record.dpg);
    range("video-range", record.video);
    range("audio-range", record.audio);
    identity("video-file", record.video_file);
    identity("audio-file", record.audio_file);
    return text.str();
}

std::optional<cache_record> parse_stamp(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    int version = 0;
    cache_record record;
    const auto identity = [&](const char* name, file_identity& file) {
        // A missing number is noticed because the next label then fails to read as a number, and a
        // surplus one because it stands where a label is expected.
        return in >> word && word == name &&
               in >> file.device >> file.inode >> file.size >> file.modified_ns >> file.changed_ns;
    };
    const auto range = [&](const char* name, stream_range& stream) {
        return in >> word && word == name && in >> stream.offset >> stream.size;
    };
    // Each condition consumes its part of the text, so their order is the order of the file. The
    // last one demands that nothing follows.
    if (in >> word && word == "velmux-preview-cache" && in >> version && version == 2 && identity("dpg", record.dpg) &&
        range("video-range", record.video) && range("audio-range", record.audio) &&
        identity("video-file", record.video_file) && identity("audio-file", record.audio_file) && !(in >> word)) {
        return record;
    }
    return std::nullopt;
}

std::optional<cache_record> read_stamp(const std::string& folder)
{
    const auto path = in_folder(folder, stamp_file);
#ifdef _WIN32
    io::input_file file;
    if (file.open(path) || file.size() > 4096) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    std::size_t got = 0;
    if (file.read_at(0, bytes, got)) {
        return std::nullopt;
    }
    return parse_stamp(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got)));
#else
    const int descriptor = open_entry(path, 0);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    // A stamp is a few lines; anything longer is none.
    while (text.size() < 4096 && (got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    // Four full reads of 1024 bytes reach the limit of 4096 and end the loop before the end of the
    // file is seen, so such a file is refused. An empty file passes here and fails in parse_stamp.
    if (got < 0 || text.size() >= 4096) {
        return std::nullopt;
    }
    return parse_stamp(text);
#endif
}

io::io_status write_stamp(const std::string& folder, const cache_record& record)
{
    const auto text = stamp_text(record);
    io::replacement_file file;
    if (auto status = file.create(in_folder(folder, stamp_file), {.through_link = false, .flush = false})) {
        return status;
    }
    if (auto status = file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        return status;
    }
    return file.commit(io::existing_file::replace);
}

io::io_status remove_stamp(const std::string& folder)
{
    const auto path = in_folder(folder, stamp_file);
    std::error_code error;
    // A missing stamp is no error for remove, so the first rebuild in a new folder passes.
    std::filesystem::remove(io::to_fs_path(path), error);
    if (error) {
        return outcomes::failure(outcomes::kind::cannot_replace, path, error);
    }
    return std::nullopt;
}

io::io_status cache_lock::acquire(const std::string& folder, const std::atomic<bool>& stop)
{
    // flock treats two openings of one file as rivals even within a process, so a lock still held
    // here would make the loop below wait for itself.
    release();
#ifdef _WIN32
    (void)folder;
    (void)stop;
    descriptor_ = 0; // one window at a time is all the Windows build promises
    return std::nullopt;
#else
    const auto path = in_folder(folder, lock_file);
    // Nothing is ever written through the lock file. It is opened for writing where the user may
    // (network file systems lock only such files), else for reading, which is all flock needs here:
    // another user's lock file in a shared folder serves as well as one's own.
    const auto open_lock = [&](int flags) {
        errno = 0;
        int descriptor = open_entry(path, flags | O_RDWR);
        if (descriptor < 0 && (errno == EACCES || errno == EROFS)) {
            descriptor = open_entry(path, flags);
        }
        return descriptor;
    };
    // The file is created only when missing. If another process creates it in between, O_EXCL
    // fails with EEXIST and that file is opened instead, so both lock the same one.
    int descriptor = open_lock(0);
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = open_lock(O_CREAT | O_EXCL);
        if (descriptor < 0 && errno == EEXIST) {
            descriptor = open_lock(0);
        }
    }
    if (descriptor < 0) {
        return outcomes::failure(outcomes::kind::cannot_open, path, system_error());
    }
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const auto reason = system_error();
            ::close(descriptor);
            return outcomes::failure(outcomes::kind::cannot_lock, path, reason);
        }
        // Looked at only after a failed attempt: a free lock is taken even when stop is already
        // set, so the caller must check stop as well as held().
        if (stop) {
            ::close(descriptor);
            return std::nullopt;
        }
        // Polling keeps the wait stoppable; another window's rebuild takes far longer than a tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    descriptor_ = descriptor;
    return std::nullopt;
#endif
}

void cache_lock::release()
{
#ifndef _WIN32
    // Closing the descriptor gives up the lock. The lock file itself stays, since deleting it
    // would let one process lock the old file while another locks a new one.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
#endif
    descriptor_ = -1;
}

std::string per_user_cache_folder()
{
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
            // A session without HOME (a service, env -i): the account's own home folder.
            const struct passwd* account = getpwuid(getuid());
            home = account != nullptr ? account->pw_dir : nullptr;
        }
        // Checked again because the account may be unknown or its folder relative.
        if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
            return {};
        }
        base = std::filesystem::path(home) / ".cache";
    }
    return (base / "velmux" / "Cache").string();
}

io::io_status make_private_folder(const std::string& folder)
{
    const auto path = io::to_fs_path(folder);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    // The root folder is its own parent, which ends the recursion there.
    if (path.has_parent_path() && path.parent_path() != path) {
        if (auto status = make_private_folder(path.parent_path().string())) {
            return status;
        }
    }
#ifdef _WIN32
    std::filesystem::create_directory(path, error);
    if (error) {
        return outcomes::failure(outcomes::kind::cannot_create, folder, error);
    }
#else
    errno = 0;
    // EEXIST counts as success if a folder is there now, as when another process made it after the
    // check above.
    if (::mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && std::filesystem::is_directory(path, error))) {
        return outcomes::failure(outcomes::kind::cannot_create, folder, system_error());
    }
#endif
    return std::nullopt;
}

} // namespace preview
