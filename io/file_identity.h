#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace io {

// What tells one file from another and from an earlier state of itself: a file renamed over the
// path, or written since, has another identity. Windows gives no device and inode here.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0; // modification time, nanoseconds since the epoch
    // Change time, which every write moves and no program can set: a write of the same size whose
    // modification time was put back still shows here. 0 where the system keeps none.
    std::int64_t changed_ns = 0;

    bool operator==(const file_identity&) const = default;
};

// The identity of the directory entry at `path` itself, a link too; nothing when there is none.
std::optional<file_identity> entry_identity(const std::string& path);

// The identity of the file that `path` names now, through a link too; nothing when there is none.
std::optional<file_identity> path_identity(const std::string& path);

// True when a and b name one existing file, also through another path or a link.
bool same_file(const std::string& a, const std::string& b);

// The path made absolute and whole, through its links where they exist (and in one case on Windows),
// so that two spellings of one path compare equal: what tells files apart that have no identity yet
// (an output still to be written) or that the system gives none of.
std::string normalised_path(const std::string& path);

// Whether two identities show one file with the same bytes, leaving out the change time: a link made
// to the file or removed moves that too, and a reader needs only the bytes it was shown. What replaces
// a file compares whole identities, since a write it misses is lost.
bool same_contents(const file_identity& a, const file_identity& b);

// Whether a file, by its identity now, is still the one whose identity was taken when it was first
// opened (same_contents); a caller that opened nothing before (no identity) asks for nothing. One
// answer for every reader that opens a file again, so that they all refuse the same files.
bool is_opened_file(const file_identity& current, const std::optional<file_identity>& opened);

} // namespace io
