#pragma once

#include "file_identity.h"
#include "io_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Files of the core, with every I/O result checked. Paths cross this boundary as UTF-8 text.
namespace io {

std::filesystem::path to_fs_path(const std::string& utf8_path);
// The other way: a path as UTF-8 text, also on Windows, where path::string() gives the code page's.
std::string to_utf8(const std::filesystem::path& path);

// Length of an existing regular file; an error for anything else.
io_status regular_file_size(const std::string& path, std::int64_t& size);

// True when offset and size are not negative and the range ends inside a file of file_size bytes.
bool range_fits(std::int64_t offset, std::int64_t size, std::int64_t file_size);

struct file_closer {
    void operator()(std::FILE* file) const;
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Told after each piece of a long piece of work how many of its `total` bytes are done; returning
// false stops the work, which then fails with std::errc::operation_canceled.
using copy_observer = std::function<bool(std::int64_t done, std::int64_t total)>;

// A file opened for reading only; opening never creates a file, and never waits: what the path names
// when it is opened (a pipe put there since it was looked at, too) is looked at through the opened
// descriptor, and anything but a regular file is refused.
class input_file {
public:
    io_status open(const std::string& path);
    void close() { file_.reset(); }
    bool is_open() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }
    // The identity of the file that is open, taken when it was opened.
    const file_identity& identity() const { return identity_; }
    // Its identity now: a file written in place since it was opened has another size or time.
    file_identity current_identity() const;
    // A failure that names the file when it has been written in place since it was opened: what was
    // copied from it may hold some old bytes and some new.
    io_status unchanged_since_opened() const;
    // How many names the file had when it was opened (hard links); 1 where the system tells none.
    std::uint64_t links() const { return links_; }
    // False where the identity may miss a write that keeps the size: on FUSE the server says what the
    // times are, and fusefat moves none of them on a write.
    bool identity_shows_writes() const { return identity_shows_writes_; }

    // From now on every read is remembered with a hash of its bytes, for reads_unchanged(): where the
    // identity cannot tell, the bytes themselves do. Copies from a file that witnesses its reads go
    // through read_at, never the kernel's copy, so that what was written is what was hashed.
    void witness_reads() { witnessing_ = true; }
    bool witnessing() const { return witnessing_; }
    // Reads every range read since witness_reads() again; `same` tells whether each still holds the
    // bytes it held.
    io_status reads_unchanged(bool& same) const;

    // Reads up to bytes.size() bytes at offset; got tells how many there were before the end.
    io_status read_at(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got);

    // Told after every read how many bytes all reads have brought so far, of `total`; when it says no,
    // reads fail as cancelled. Long work that reads through read_at reports progress so.
    void observe_reads(copy_observer observer, std::int64_t total);

    std::FILE* handle() const { return file_.get(); }

private:
    // The read itself: neither observed, counted nor witnessed.
    io_status read_bytes(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) const;
    void remember(std::int64_t offset, std::span<const std::uint8_t> bytes);

    file_handle file_;
    std::string path_;
    std::int64_t size_ = 0;
    file_identity identity_;
    std::uint64_t links_ = 1;
    bool identity_shows_writes_ = true;
    struct witnessed_read {
        std::int64_t offset = 0;
        std::size_t size = 0;
        std::uint64_t hash = 0;
    };
    bool witnessing_ = false;
    std::vector<witnessed_read> witnessed_;
    copy_observer read_observer_;
    std::int64_t read_total_ = 0;
    std::int64_t bytes_read_ = 0;
};

// Why an existing file at `target` may not be replaced by a replacement_file, if it may not.
io_status check_replaceable(const std::string& target);

// A new file that takes the place of `target` only once every byte is written: it is written as a
// temporary file in the target's folder and put in place by commit(). It takes the permission bits,
// owner, group, extended attributes and ACL of an existing file it replaces, as far as it may. Until then, and
// whenever anything fails, the target keeps every byte; the temporary never outlives this object.
// Where the system allows it (Linux) the temporary has no name until commit(), so not even a killed
// process leaves one behind; a named temporary is removed on SIGINT, SIGTERM and SIGHUP once the
// program has called remove_temporaries_on_signals() (temporary_files.h). Only a regular file is ever replaced: a
// device, a pipe or a folder at the target's path is refused by create(), and so is a file the user may not write (as
// cp refuses it), although the folder would allow renaming over it. A link to a regular file is written through and
// stays a link; a dangling link is itself replaced, so nothing is created where it points.
//
// How an existing entry at the target's path is replaced. The defaults suit a file the user chose;
// files of a folder other users may write (the preview's cache) must never reach through a link
// there, and files that can be made again need not wait for the disk.
// What commit() does with a file that is at the target's path by then, whether it was there at
// create() or appeared since: keep it, unless replacing it was asked for (--force, or "Yes" to the
// overwrite question for that file). A kept file keeps every byte, the new one is removed, and commit()
// fails as is_kept_existing() tells.
enum class existing_file { keep, replace };

struct replace_options {
    bool through_link = true; // false: a link at the path is itself replaced; what it points to is never touched
    bool flush = true;        // false: no flush to the disk before an existing file is replaced
    // How a named temporary's name begins: a writer that may find its own leftovers (a card taken out
    // while it wrote) tells them from other programs' by a name of its own.
    std::string_view temporary_prefix = ".velmux-";
};

class replacement_file {
public:
    replacement_file() = default;
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file();

    io_status create(const std::string& target, replace_options options = {});
    io_status write(std::span<const std::uint8_t> bytes);
    // Writes `bytes` over bytes already written, from `offset` on; later writes go on at the end.
    io_status write_at(std::int64_t offset, std::span<const std::uint8_t> bytes);
    // Flushes the file (to the disk, where an existing file is replaced), then asks `last_check`, when
    // given, whether to go on: the last look at what the new file is to replace, made after the slow
    // flush and right before the rename. Its failure abandons the new file and is returned.
    io_status commit(existing_file existing, const std::function<io_status()>& last_check = {});
    void abandon();

    const std::string& target() const { return target_; }
    // What the file replaced had and the new one could not be given (the file system or the user's
    // rights do not allow it), by create(): "owner", "group", "ACL", "extended attribute NAME".
    // The permission bits are always kept.
    const std::vector<std::string>& not_kept() const { return not_kept_; }
    std::FILE* handle() const { return file_.get(); }
    // A path that opens the bytes written so far for reading, while they are not yet in place: the
    // temporary's name, or for a temporary without a name its descriptor's entry in /proc (Linux). Empty
    // when nothing is being written.
    std::string written_path() const;

private:
    io_status give_name();
    io_status link_unnamed_in_place();
    io_status move_in_place(existing_file existing);
    void forget_temporary();

    file_handle file_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_; // empty while the temporary has no name
    std::filesystem::path final_path_;
    std::string target_;
    bool target_existed_ = false;
    bool flush_ = true;
    std::string temporary_prefix_;
    int temporary_slot_ = -1; // in the registry of temporary_files.h
    std::vector<std::string> not_kept_;
};

// True for the failure of a commit() that kept a file it found at the target's path.
bool is_kept_existing(const io_status& status);

// How the bytes travel: through the kernel's copy where the system has one (the buffer takes over
// wherever the kernel refuses this pair of files), or always through the buffer.
enum class copy_method { fastest, buffered };

// True for the failure of work that its observer stopped.
bool is_cancelled(const io_status& status);

// Copies exactly `size` bytes of `source` from `offset` on to the end of `output`. The caller has
// checked range_fits; a file that shrank since is an error.
io_status copy_range(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                     const copy_observer& observer = {}, copy_method method = copy_method::fastest);

// Copies as copy_range does and shows every byte of the range to `look`, in order, in pieces. On Linux
// the kernel copies while a thread beside it reads the range for `look` (which runs on that thread);
// elsewhere each piece goes through the buffer and is shown on its way. A source that another
// program rewrites meanwhile may show `look` other bytes than were copied.
using piece_viewer = std::function<void(std::span<const std::uint8_t> piece)>;
io_status copy_range_viewing(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                             const piece_viewer& look, const copy_observer& observer = {});

// Writes `bytes` over the bytes at `offset` of an existing regular file that is long enough, in place.
io_status patch_file(const std::string& path, std::int64_t offset, std::span<const std::uint8_t> bytes);

// Size of the buffer that bounds the memory of every copy.
constexpr std::size_t copy_buffer_size = std::size_t{1} << 20;

} // namespace io
