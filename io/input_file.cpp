/*
 * Opens an input file and reads byte ranges of it by offset; a returned status is empty on
 * success. open() accepts regular files only and records the identity, size and link count.
 * read_at() then asks the observer, reads through read_bytes(), counts the bytes and, while
 * witnessing is on, stores a hash of what it got. reads_unchanged() later reads those ranges again
 * and compares hashes, whereas unchanged_since_opened() compares only the file's identity. The
 * path conversions, size check and range check at the top hold no state of their own.
 */
#include "content_hash.h"
#include "file_io.h"
#include "system_calls.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace io {

std::filesystem::path to_fs_path(const std::string& utf8_path)
{
    // The char8_t string makes the path constructor take the bytes as UTF-8; a plain char string
    // would be read in the system's narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

std::string to_utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

namespace {

// Why `path` is no file to read, if it is none, by what the path names now: for a length without an
// open, and on Windows, where no pipe waits at a file's path.
io_status not_readable_kind(const std::string& path, const std::filesystem::path& fs_path)
{
    std::error_code error;
    const auto status = std::filesystem::status(fs_path, error);
    if (error) {
        return failure(kind::cannot_open, path, error);
    }
    if (std::filesystem::is_directory(status)) {
        return failure(kind::cannot_open, path, std::make_error_code(std::errc::is_a_directory));
    }
    // A pipe or a device has no length to read a header against; the system's "Operation not
    // supported" would not say why.
    if (!std::filesystem::is_regular_file(status)) {
        return failure(kind::not_regular_input, path, {});
    }
    return std::nullopt;
}

#ifndef _WIN32
bool on_fuse(int descriptor)
{
#ifdef __linux__
    constexpr unsigned long fuse_magic = 0x65735546;
    struct statfs system {};
    // A failed fstatfs counts as not FUSE. The cast is there because the type of f_type differs
    // between architectures.
    return fstatfs(descriptor, &system) == 0 && static_cast<unsigned long>(system.f_type) == fuse_magic;
#else
    (void)descriptor;
    return false;
#endif
}
#endif

} // namespace

io_status regular_file_size(const std::string& path, std::int64_t& size)
{
    const auto fs_path = to_fs_path(path);
    if (auto refusal = not_readable_kind(path, fs_path)) {
        return refusal;
    }
    std::error_code error;
    const auto length = std::filesystem::file_size(fs_path, error);
    if (error) {
        return failure(kind::cannot_open, path, error);
    }
    // Written only on success, so after a failure the caller's value is as it was.
    size = static_cast<std::int64_t>(length);
    return std::nullopt;
}

bool range_fits(std::int64_t offset, std::int64_t size, std::int64_t file_size)
{
    // Subtracting avoids the overflow that offset + size could run into, and the earlier tests
    // keep the difference from going negative. With a file of 100 bytes, offset 90 takes a size of
    // 10 but not 11, and offset 100 takes only 0.
    return offset >= 0 && size >= 0 && offset <= file_size && size <= file_size - offset;
}

void file_closer::operator()(std::FILE* file) const
{
    // The result of the close is lost here. Code that must know it releases the handle and calls
    // fclose itself, as replacement_file::commit does.
    std::fclose(file);
}

io_status input_file::open(const std::string& path)
{
    close();
    // Records of earlier reads describe the previous file, so they go before anything below can
    // fail.
    witnessing_ = false;
    witnessed_.clear();
    const auto fs_path = to_fs_path(path);
#ifdef _WIN32
    if (auto refusal = not_readable_kind(path, fs_path)) {
        return refusal;
    }
    errno = 0;
    file_handle file(open_file(fs_path, "rb"));
    if (!file) {
        return failure(kind::cannot_open, path, last_system_error());
    }
    // Without a stdio buffer, a range that is read again comes from the file and not from bytes
    // kept by an earlier read.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::error_code error;
    const auto length = std::filesystem::file_size(fs_path, error);
    if (error) {
        return failure(kind::cannot_open, path, error);
    }
    identity_ = identity_of(file.get());
    size_ = static_cast<std::int64_t>(length);
    BY_HANDLE_FILE_INFORMATION status{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_of(file.get())));
    // At least 1 in every case, also when the system cannot tell the count.
    links_ = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &status) && status.nNumberOfLinks > 0
                 ? status.nNumberOfLinks
                 : 1;
    identity_shows_writes_ = true;
#else
    // A pipe put at the path since anyone looked would make a plain open wait for a writer: the open
    // does not wait, and the descriptor says what was opened.
    errno = 0;
    const int descriptor = ::open(fs_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return failure(kind::cannot_open, path, last_system_error());
    }
    struct stat status {};
    // For failures while the bare descriptor still has no owner. The error is built as the
    // argument, so errno is read before close can change it.
    const auto refuse = [&](outcomes::outcome error) {
        ::close(descriptor);
        return error;
    };
    if (fstat(descriptor, &status) != 0) {
        return refuse(failure(kind::cannot_open, path, last_system_error()));
    }
    if (S_ISDIR(status.st_mode)) {
        return refuse(failure(kind::cannot_open, path, std::make_error_code(std::errc::is_a_directory)));
    }
    // A pipe or a device has no length to read a header against; the system's "Operation not
    // supported" would not say why.
    if (!S_ISREG(status.st_mode)) {
        return refuse(failure(kind::not_regular_input, path, {}));
    }
    // Only the open had to be non-blocking. F_SETFL replaces the whole set of status flags, so the
    // present ones are fetched first and written back without that one.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(failure(kind::cannot_open, path, last_system_error()));
    }
    // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
    // closed by refuse.
    file_handle file(fdopen(descriptor, "rb"));
    if (!file) {
        return refuse(failure(kind::cannot_open, path, last_system_error()));
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // The length of the file that is open, not of whatever the path names by now.
    identity_ = identity_from(status);
    size_ = identity_.size;
    links_ = status.st_nlink > 0 ? static_cast<std::uint64_t>(status.st_nlink) : 1;
    identity_shows_writes_ = !on_fuse(descriptor);
#endif
    // Handed over last: on any earlier return the local handle closes the file and file_ never
    // holds a refused one.
    file_ = std::move(file);
    path_ = path;
    return std::nullopt;
}

file_identity input_file::current_identity() const
{
    return file_ ? identity_of(file_.get()) : file_identity{};
}

io_status input_file::unchanged_since_opened() const
{
    if (!same_contents(current_identity(), identity_)) {
        return failure(kind::changed_on_disk, path_);
    }
    return std::nullopt;
}

io_status input_file::read_at(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got)
{
    got = 0;
    if (!file_) {
        return failure(kind::cannot_read, path_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    if (offset < 0) {
        return failure(kind::cannot_read, path_, std::make_error_code(std::errc::invalid_seek));
    }
    // Asked before the read, with the bytes of earlier reads only, so a no costs no further
    // reading. For three reads of 100 bytes the observer hears 0, 100 and 200, but not 300.
    if (read_observer_ && !read_observer_(bytes_read_, read_total_)) {
        return failure(kind::cancelled, path_, std::make_error_code(std::errc::operation_canceled));
    }
    auto status = read_bytes(offset, bytes, got);
    // Counted even when the read failed, since part of the bytes may have arrived before the
    // error.
    bytes_read_ += static_cast<std::int64_t>(got);
    // An empty status means success. Only the bytes that arrived are remembered, so a read cut
    // short by the end of the file is witnessed at its real length.
    if (!status) {
        remember(offset, bytes.first(got));
    }
    return status;
}

io_status input_file::read_bytes(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) const
{
    got = 0;
#ifdef _WIN32
    errno = 0;
    if (!seek_to(file_.get(), offset)) {
        return failure(kind::cannot_read, path_, last_system_error());
    }
    got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    // A short count alone is no error, as the file may simply end there; the error flag decides.
    if (got < bytes.size() && std::ferror(file_.get()) != 0) {
        auto reason = last_system_error();
        std::clearerr(file_.get());
        return failure(kind::cannot_read, path_, reason);
    }
    std::clearerr(file_.get());
#else
    // pread seeks nothing: one call per read where a scan of thousands of files makes a few reads each,
    // and the descriptor's position stays the kernel copy's.
    const int descriptor = descriptor_of(file_.get());
    // pread may return less than asked: if 1000 bytes are wanted and 600 come, the next call asks
    // for 400 at offset + 600.
    while (got < bytes.size()) {
        const auto read = pread(descriptor, bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return failure(kind::cannot_read, path_, last_system_error());
        }
        // End of the file: the status stays empty and the caller learns of the short read from got
        // alone.
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
#endif
    return std::nullopt;
}

void input_file::remember(std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    if (witnessing_ && !bytes.empty()) {
        // Keeping a hash instead of the bytes holds each record to a small fixed size, however
        // long the read was.
        witnessed_.push_back({offset, bytes.size(), content_hash(bytes)});
    }
}

io_status input_file::reads_unchanged(bool& same) const
{
    // Stays true when a read below fails, so the status must be looked at before this answer.
    same = true;
    if (witnessed_.empty()) {
        return std::nullopt;
    }
    if (!file_) {
        return failure(kind::cannot_read, path_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    std::vector<std::uint8_t> buffer;
    for (const auto& read : witnessed_) {
        buffer.resize(read.size);
        std::size_t got = 0;
        // Goes past read_at, so that checking neither moves the observer's count nor adds to the
        // list being walked.
        if (auto failure = read_bytes(read.offset, buffer, got)) {
            return failure;
        }
        // A shorter result is a change, not an error: if 4096 bytes were witnessed and 1000 are
        // left, same becomes false. The first difference settles it.
        if (got != read.size || content_hash(buffer) != read.hash) {
            same = false;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void input_file::observe_reads(copy_observer observer, std::int64_t total)
{
    read_observer_ = std::move(observer);
    read_total_ = total;
    // Progress starts anew with each observer, so reads made before this call do not count towards
    // its total.
    bytes_read_ = 0;
}

} // namespace io
