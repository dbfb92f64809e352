#pragma once

#include "io/file_io.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// The preview's cache folder as a store that several processes and users share: which folder it is,
// what it holds (its stamp) and who may change it (its lock). Standard C++ and the system's calls only.
namespace preview {

inline constexpr const char* video_cache_file = "cache.m1v";
inline constexpr const char* audio_cache_file = "cache.m2a";
inline constexpr const char* stamp_file = "cache.stamp";
inline constexpr const char* lock_file = "cache.lock";

using io::entry_identity;
using io::file_identity;

// A stream's byte range as the DPG header gives it.
struct stream_range {
    std::int64_t offset = 0;
    std::int64_t size = 0;

    bool operator==(const stream_range&) const = default;
};

// The bytes of a range that a file of `file_size` bytes really has: nothing past its end, nothing for
// a negative offset or size.
stream_range clip_to_file(stream_range range, std::int64_t file_size);

// What the cache folder holds: the streams of which DPG file, and the two cache files written for
// them. The cache files' own identities let a pair that anyone changed since count as stale.
struct cache_record {
    file_identity dpg;
    stream_range video;
    stream_range audio;
    file_identity video_file;
    file_identity audio_file;

    bool operator==(const cache_record&) const = default;
};

std::string stamp_text(const cache_record& record);
std::optional<cache_record> parse_stamp(const std::string& text);

// The stamp in `folder`; nothing when it is missing, unreadable, not a regular file or not a stamp.
std::optional<cache_record> read_stamp(const std::string& folder);

// Writes the stamp as a whole new file; a link in its place is replaced, never followed.
io::io_status write_stamp(const std::string& folder, const cache_record& record);

// Removes the stamp, so that a rebuild cut short leaves no record of a pair that is no longer whole.
io::io_status remove_stamp(const std::string& folder);

// The advisory lock of the cache folder, held while the cache is checked, rebuilt and handed to the
// player, so that processes that preview at the same time take turns. Released when destroyed.
class cache_lock {
public:
    cache_lock() = default;
    cache_lock(const cache_lock&) = delete;
    cache_lock& operator=(const cache_lock&) = delete;
    ~cache_lock() { release(); }

    // Waits for the lock until it is held or `stop` is set (then `held()` is false and nothing failed).
    io::io_status acquire(const std::string& folder, const std::atomic<bool>& stop);
    void release();
    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// The per-user cache folder: $XDG_CACHE_HOME/velmux/Cache, or ~/.cache/velmux/Cache when
// XDG_CACHE_HOME is unset, empty or relative; ~ is $HOME, or the account's home folder where HOME is
// unset or relative. Empty when none of them gives an absolute folder.
std::string per_user_cache_folder();

// Creates `folder` and each missing folder above it with mode 0700; an existing one is kept as it is.
io::io_status make_private_folder(const std::string& folder);

} // namespace preview
