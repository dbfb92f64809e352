#include "file_io.h"

#include "kernel_copy.h"
#include "io_error.h"
#include "temporary_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <random>
#include <thread>
#include <vector>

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
#endif

namespace io {
namespace {

std::error_code last_system_error()
{
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
#ifdef _WIN32
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seek_to(std::FILE* file, std::int64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool seek_to_end(std::FILE* file)
{
#ifdef _WIN32
    return _fseeki64(file, 0, SEEK_END) == 0;
#else
    return fseeko(file, 0, SEEK_END) == 0;
#endif
}

int descriptor_of(std::FILE* file)
{
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

bool flush_to_disk(std::FILE* file)
{
#ifdef _WIN32
    return _commit(descriptor_of(file)) == 0;
#else
    return fsync(descriptor_of(file)) == 0;
#endif
}

#ifndef _WIN32
file_identity identity_from(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}
#endif

file_identity identity_of(std::FILE* file)
{
#ifdef _WIN32
    // The C runtime's stat has no file number (st_ino is 0) and whole seconds only, so another file
    // renamed over the path with the same size and time would pass for the opened one; the system's
    // volume serial number and file index tell them apart.
    BY_HANDLE_FILE_INFORMATION status{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_of(file)));
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &status)) {
        const auto high_low = [](DWORD high, DWORD low) {
            return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
        };
        // FILETIME counts 100 ns since 1601-01-01; 11644473600 s lie between then and 1970-01-01.
        constexpr std::int64_t ticks_before_1970 = 11644473600LL * 10000000;
        const auto ticks = static_cast<std::int64_t>(
            high_low(status.ftLastWriteTime.dwHighDateTime, status.ftLastWriteTime.dwLowDateTime));
        return {status.dwVolumeSerialNumber, high_low(status.nFileIndexHigh, status.nFileIndexLow),
                static_cast<std::int64_t>(high_low(status.nFileSizeHigh, status.nFileSizeLow)),
                (ticks - ticks_before_1970) * 100};
    }
#else
    struct stat status {};
    if (fstat(descriptor_of(file), &status) == 0) {
        return identity_from(status);
    }
#endif
    return {};
}

io_error failure(std::string_view action, const std::string& path, std::error_code reason)
{
    return io_error{std::string(action), path, reason};
}

// A name for a temporary file: short, so that a target of the longest allowed name still gets one,
// and hidden, should a crash ever leave it behind.
std::filesystem::path temporary_name(const std::filesystem::path& folder)
{
    static std::mt19937_64 names(std::random_device{}());
    return folder / (".velmux-" + std::to_string(names() % 1000000000U) + ".part");
}

// Creates a new file at `path` for writing, never taking over one that is there (errno EEXIST then).
std::FILE* open_new_file(const std::filesystem::path& path)
{
#ifdef _WIN32
    // Shared for deletion, so that the console's Ctrl+C handler can remove it while it is being written.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                : code == ERROR_ACCESS_DENIED                             ? EACCES
                : code == ERROR_PATH_NOT_FOUND                            ? ENOENT
                                                                          : EIO;
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
#else
    return open_file(path, "wbx");
#endif
}

// Renames `from` to `to` only while no entry named `to` exists; errno EEXIST when one does.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD code = GetLastError();
    errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
            : code == ERROR_ACCESS_DENIED                             ? EACCES
                                                                      : EIO;
    return false;
#else
#ifdef __linux__
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
#endif
    // A file system without the flag (FUSE, as a rule): a link is refused where a name exists.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // Neither (a FUSE file system over vfat): the last look before the rename is the best there is.
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

io_error kept_existing(const std::string& target)
{
    return io_error{std::string(text::kept_as_it_is), target, std::make_error_code(std::errc::file_exists)};
}

// Whether the file's permission bits let this user write it. Root's power to write anything is not
// used: a file protected by its bits, or owned by another user and not open to others, stays
// protected, as a file manager keeps it.
bool user_may_write(const std::filesystem::path& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return true; // gone since it was looked at: nothing left to protect
    }
    const mode_t bit = status.st_uid == geteuid() ? S_IWUSR : status.st_gid == getegid() ? S_IWGRP : S_IWOTH;
    return (status.st_mode & bit) != 0 && (geteuid() == 0 || access(path.c_str(), W_OK) == 0);
#endif
}

// The replacement takes the permissions of the file it replaces.
void take_permissions(std::FILE* file, const std::filesystem::path& named, std::filesystem::perms perms)
{
#ifdef _WIN32
    (void)file;
    std::error_code ignored;
    std::filesystem::permissions(named, perms, ignored);
#else
    (void)named;
    fchmod(descriptor_of(file), static_cast<mode_t>(perms));
#endif
}

// Errors of the kernel's copy that belong to the file being written rather than to the one being read.
bool is_output_error(std::error_code error)
{
    return error == std::errc::no_space_on_device || error == std::errc::file_too_large ||
           error == std::errc::read_only_file_system
#ifdef EDQUOT
           || error.value() == EDQUOT
#endif
        ;
}

// The path that a replacement of `target` renames over, or why the target may not be replaced.
std::pair<std::filesystem::path, io_status> replaceable_path(const std::string& target, bool through_link)
{
    auto path = to_fs_path(target);
    std::error_code error;
    // Replacing a link replaces the file it points to and keeps the link.
    if (through_link && std::filesystem::is_symlink(path, error)) {
        auto resolved = std::filesystem::canonical(path, error);
        if (!error) {
            path = std::move(resolved);
        }
    }
    const auto status =
        through_link ? std::filesystem::status(path, error) : std::filesystem::symlink_status(path, error);
    const auto refuse = [&](std::string_view action, std::errc reason) {
        return std::pair{path, io_status(failure(action, target, std::make_error_code(reason)))};
    };
    if (std::filesystem::is_directory(status)) {
        return refuse(text::could_not_be_written, std::errc::is_a_directory);
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
        // Renaming over a device or a pipe would put a regular file in its place instead of writing to it.
        if (!std::filesystem::is_regular_file(status)) {
            return refuse(text::not_regular_file, std::errc::operation_not_supported);
        }
        // Renaming needs only the folder's permission; the file's own protection is honoured here.
        if (!user_may_write(path)) {
            return refuse(text::write_protected, std::errc::permission_denied);
        }
    }
    return {path, std::nullopt};
}

} // namespace

std::filesystem::path to_fs_path(const std::string& utf8_path)
{
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

std::string to_utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::optional<file_identity> entry_identity(const std::string& path)
{
#ifdef _WIN32
    std::error_code error;
    const auto fs_path = to_fs_path(path);
    const auto size = std::filesystem::file_size(fs_path, error);
    const auto written = std::filesystem::last_write_time(fs_path, error);
    if (error) {
        return std::nullopt;
    }
    return file_identity{0, 0, static_cast<std::int64_t>(size),
                         std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count()};
#else
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identity_from(status);
#endif
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ignored;
    return std::filesystem::equivalent(to_fs_path(a), to_fs_path(b), ignored);
}

io_status regular_file_size(const std::string& path, std::int64_t& size)
{
    std::error_code error;
    const auto fs_path = to_fs_path(path);
    const auto status = std::filesystem::status(fs_path, error);
    if (error) {
        return failure(text::could_not_be_opened, path, error);
    }
    if (std::filesystem::is_directory(status)) {
        return failure(text::could_not_be_opened, path, std::make_error_code(std::errc::is_a_directory));
    }
    // A pipe or a device has no length to read a header against; the system's "Operation not
    // supported" would not say why.
    if (!std::filesystem::is_regular_file(status)) {
        return failure(text::not_a_regular_file, path, {});
    }
    const auto length = std::filesystem::file_size(fs_path, error);
    if (error) {
        return failure(text::could_not_be_opened, path, error);
    }
    size = static_cast<std::int64_t>(length);
    return std::nullopt;
}

bool range_fits(std::int64_t offset, std::int64_t size, std::int64_t file_size)
{
    return offset >= 0 && size >= 0 && offset <= file_size && size <= file_size - offset;
}

void file_closer::operator()(std::FILE* file) const
{
    std::fclose(file);
}

io_status input_file::open(const std::string& path)
{
    close();
    std::int64_t length = 0;
    if (auto status = regular_file_size(path, length)) {
        return status;
    }
    errno = 0;
    file_handle file(open_file(to_fs_path(path), "rb"));
    if (!file) {
        return failure(text::could_not_be_opened, path, last_system_error());
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    identity_ = identity_of(file.get());
    file_ = std::move(file);
    path_ = path;
    size_ = length;
    return std::nullopt;
}

file_identity input_file::current_identity() const
{
    return file_ ? identity_of(file_.get()) : file_identity{};
}

io_status input_file::read_at(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got)
{
    got = 0;
    if (!file_) {
        return failure(text::could_not_be_read, path_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    if (offset < 0) {
        return failure(text::could_not_be_read, path_, std::make_error_code(std::errc::invalid_seek));
    }
    errno = 0;
    if (!seek_to(file_.get(), offset)) {
        return failure(text::could_not_be_read, path_, last_system_error());
    }
    if (read_observer_ && !read_observer_(bytes_read_, read_total_)) {
        return failure(text::copy_cancelled, path_, std::make_error_code(std::errc::operation_canceled));
    }
    got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    bytes_read_ += static_cast<std::int64_t>(got);
    if (got < bytes.size() && std::ferror(file_.get()) != 0) {
        auto reason = last_system_error();
        std::clearerr(file_.get());
        return failure(text::could_not_be_read, path_, reason);
    }
    std::clearerr(file_.get());
    return std::nullopt;
}

void input_file::observe_reads(copy_observer observer, std::int64_t total)
{
    read_observer_ = std::move(observer);
    read_total_ = total;
    bytes_read_ = 0;
}

replacement_file::~replacement_file()
{
    abandon();
}

io_status check_replaceable(const std::string& target)
{
    return replaceable_path(target, true).second;
}

io_status replacement_file::create(const std::string& target, replace_options options)
{
    abandon();
    target_ = target;
    flush_ = options.flush;
    auto [resolved, refusal] = replaceable_path(target, options.through_link);
    if (refusal) {
        return refusal;
    }
    final_path_ = std::move(resolved);
    std::error_code error;
    // Without following, the entry itself is looked at: a link, whatever it points to, is replaced
    // like a file and lends the new file no permissions.
    const auto status = options.through_link ? std::filesystem::status(final_path_, error)
                                             : std::filesystem::symlink_status(final_path_, error);
    const bool link = std::filesystem::is_symlink(status);
    target_existed_ = std::filesystem::exists(status) || link;
    folder_ = final_path_.parent_path();
    if (folder_.empty()) {
        folder_ = ".";
    }
    const auto adopt = [&](file_handle file) {
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        if (target_existed_ && !link) {
            take_permissions(file.get(), temporary_, status.permissions());
        }
        file_ = std::move(file);
        return std::nullopt;
    };

#ifdef __linux__
    // A file without a name vanishes with the process unless commit() links it into the folder.
    errno = 0;
    const int unnamed = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        file_handle file(fdopen(unnamed, "wb"));
        if (!file) {
            const auto reason = last_system_error();
            ::close(unnamed);
            return failure(text::could_not_be_created, target, reason);
        }
        return adopt(std::move(file));
    }
    // Some file systems have no unnamed files; a named temporary does the same job.
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = temporary_name(folder_);
        errno = 0;
        file_handle file(open_new_file(candidate));
        if (file) {
            temporary_ = candidate;
            temporary_slot_ = register_temporary(candidate);
            return adopt(std::move(file));
        }
        if (errno != EEXIST) {
            return failure(text::could_not_be_created, target, last_system_error());
        }
    }
    return failure(text::could_not_be_created, target, std::make_error_code(std::errc::file_exists));
}

io_status replacement_file::write(std::span<const std::uint8_t> bytes)
{
    if (!file_) {
        return failure(text::could_not_be_written, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        // Given up at once: an incomplete file is never committed, and a named temporary does not stay
        // in the user's folder while the failure is reported.
        const auto reason = last_system_error();
        abandon();
        return failure(text::could_not_be_written, target_, reason);
    }
    return std::nullopt;
}

#ifdef __linux__
namespace {

// Gives the unnamed file of `descriptor` the name `name`; false with errno EEXIST when it is taken.
bool link_descriptor(int descriptor, const std::filesystem::path& name)
{
    // Linking by descriptor needs a privilege that the /proc path does not.
    const auto by_proc = "/proc/self/fd/" + std::to_string(descriptor);
    errno = 0;
    return linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
           (errno != EEXIST && linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
}

} // namespace
#endif

io_status replacement_file::give_name()
{
#ifdef __linux__
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = temporary_name(folder_);
        if (link_descriptor(descriptor_of(file_.get()), candidate)) {
            temporary_ = candidate;
            temporary_slot_ = register_temporary(candidate);
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return failure(text::could_not_be_written, target_, last_system_error());
        }
    }
#endif
    return failure(text::could_not_be_written, target_, std::make_error_code(std::errc::file_exists));
}

io_status replacement_file::link_unnamed_in_place()
{
#ifdef __linux__
    // linkat never replaces a name, so the unnamed file goes in place only where the name is free.
    if (!link_descriptor(descriptor_of(file_.get()), final_path_)) {
        return errno == EEXIST ? kept_existing(target_)
                               : failure(text::could_not_be_written, target_, last_system_error());
    }
    errno = 0;
    if (std::fclose(file_.release()) != 0) {
        // The complete file has its name already; only closing it failed.
        return failure(text::could_not_be_written, target_, last_system_error());
    }
#endif
    return std::nullopt;
}

io_status replacement_file::move_in_place(existing_file existing)
{
    if (existing == existing_file::replace) {
        std::error_code error;
        std::filesystem::rename(temporary_, final_path_, error);
        if (error) {
            return failure(text::could_not_be_replaced, target_, error);
        }
    } else {
        errno = 0;
        if (!rename_without_replacing(temporary_, final_path_)) {
            return errno == EEXIST ? kept_existing(target_)
                                   : failure(text::could_not_be_written, target_, last_system_error());
        }
    }
    temporary_.clear();
    forget_temporary();
    return std::nullopt;
}

io_status replacement_file::write_at(std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    if (!file_) {
        return failure(text::could_not_be_written, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    errno = 0;
    if (std::fflush(file_.get()) != 0 || !seek_to(file_.get(), offset) ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size() || std::fflush(file_.get()) != 0 ||
        !seek_to_end(file_.get())) {
        const auto reason = last_system_error();
        abandon();
        return failure(text::could_not_be_written, target_, reason);
    }
    return std::nullopt;
}

io_status replacement_file::commit(existing_file existing)
{
    if (!file_) {
        return failure(text::could_not_be_written, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    const auto fail = [&](io_error error) {
        abandon();
        return error;
    };
    errno = 0;
    // Before an existing file is given up its replacement must be on the disk, not only in the cache.
    if (std::fflush(file_.get()) != 0 || (target_existed_ && flush_ && !flush_to_disk(file_.get()))) {
        return fail(failure(text::could_not_be_written, target_, last_system_error()));
    }
    if (temporary_.empty() && existing == existing_file::keep) {
        if (auto status = link_unnamed_in_place()) {
            return fail(*status);
        }
        return std::nullopt;
    }
    if (temporary_.empty()) {
        if (auto status = give_name()) {
            return fail(*status);
        }
    }
    errno = 0;
    if (std::fclose(file_.release()) != 0) {
        return fail(failure(text::could_not_be_written, target_, last_system_error()));
    }
    if (auto status = move_in_place(existing)) {
        return fail(*status);
    }
    return std::nullopt;
}

void replacement_file::forget_temporary()
{
    unregister_temporary(temporary_slot_);
    temporary_slot_ = -1;
}

bool is_kept_existing(const io_status& status)
{
    return status && status->reason == std::errc::file_exists && status->action == text::kept_as_it_is;
}

void replacement_file::abandon()
{
    file_.reset();
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
    forget_temporary();
}

bool is_cancelled(const io_status& status)
{
    return status && status->reason == std::errc::operation_canceled;
}

namespace {

// A piece read for a scan is used again at once (by the scan, and through the buffer by the write);
// a piece that stays in the processor's cache in between took a 1 GiB mux from 0.48 s to 0.40 s
// against pieces of copy_buffer_size.
constexpr std::size_t viewing_buffer_size = copy_buffer_size / 2;

// The read and write loop through one buffer, from `copied` bytes on; `look` sees each piece.
io_status buffered_copy(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                        const piece_viewer& look, const copy_observer& observer, std::int64_t& copied,
                        std::error_code& error)
{
    std::vector<std::uint8_t> buffer(look ? viewing_buffer_size : copy_buffer_size);
    while (copied < size && keep_going(observer, copied, size, error)) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(size - copied, static_cast<std::int64_t>(buffer.size())));
        std::size_t got = 0;
        if (auto status = source.read_at(offset + copied, std::span(buffer.data(), want), got)) {
            return status;
        }
        if (got == 0) {
            error = std::make_error_code(std::errc::io_error);
            break;
        }
        const std::span<const std::uint8_t> piece(buffer.data(), got);
        if (look) {
            look(piece);
        }
        if (auto status = output.write(piece)) {
            return status;
        }
        copied += static_cast<std::int64_t>(got);
    }
    return std::nullopt;
}

// The failure that ends a copy, or the observer told of its end.
io_status copy_outcome(input_file& source, std::int64_t size, replacement_file& output, const copy_observer& observer,
                       std::error_code error)
{
    if (error == std::errc::operation_canceled) {
        return failure(text::copy_cancelled, output.target(), error);
    }
    if (is_output_error(error)) {
        return failure(text::could_not_be_written, output.target(), error);
    }
    if (error) {
        return failure(error == std::errc::io_error ? text::ended_before_stream : text::could_not_be_read,
                       source.path(), error);
    }
    if (observer && size > 0) {
        observer(size, size);
    }
    return std::nullopt;
}

} // namespace

io_status copy_range(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                     const copy_observer& observer, copy_method method)
{
    if (size <= 0) {
        return std::nullopt;
    }
    std::int64_t copied = 0;
    std::error_code error;
#ifdef __linux__
    if (method == copy_method::fastest && source.is_open()) {
        kernel_copy(source.handle(), offset, size, output.handle(), copied, error, observer);
    }
#else
    (void)method;
#endif
    if (!error && copied < size) {
        if (auto status = buffered_copy(source, offset, size, output, {}, observer, copied, error)) {
            return status;
        }
    }
    return copy_outcome(source, size, output, observer, error);
}

#ifdef __linux__
namespace {

// The kernel's copy, and beside it a thread that reads the same range into a buffer of its own for
// `look`: the copy and the scan run at once, so the scan adds little to a copy as fast as cp's, where
// the buffer made every byte cross into user space and back. pread at explicit offsets leaves the
// descriptor's position to the copy, and shares the read-ahead the kernel's copy asks for.
io_status copy_with_viewer_beside(input_file& source, std::int64_t offset, std::int64_t size,
                                  replacement_file& output, const piece_viewer& look, const copy_observer& observer)
{
    std::atomic<bool> stop{false};
    std::error_code view_error;
    // What the viewer throws (out of memory, or `look` itself) reaches the caller as it would from the
    // buffered copy, rather than ending the program from a thread.
    std::exception_ptr view_exception;
    std::thread viewer([&] {
        try {
            std::vector<std::uint8_t> buffer(viewing_buffer_size);
            const int descriptor = fileno(source.handle());
            for (std::int64_t seen = 0; seen < size && !stop.load(std::memory_order_relaxed);) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(size - seen, static_cast<std::int64_t>(buffer.size())));
                const auto got = pread(descriptor, buffer.data(), want, offset + seen);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    view_error = got == 0 ? std::make_error_code(std::errc::io_error) : last_system_error();
                    return;
                }
                look(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
                seen += got;
            }
        } catch (...) {
            view_exception = std::current_exception();
        }
    });
    io_status status;
    try {
        status = copy_range(source, offset, size, output, observer, copy_method::fastest);
    } catch (...) {
        stop = true;
        viewer.join();
        throw;
    }
    if (status) {
        stop = true;
    }
    viewer.join();
    if (view_exception) {
        std::rethrow_exception(view_exception);
    }
    if (!status && view_error) {
        status = copy_outcome(source, size, output, {}, view_error);
    }
    return status;
}

} // namespace
#endif

io_status copy_range_viewing(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                             const piece_viewer& look, const copy_observer& observer)
{
#ifdef __linux__
    if (size > 0 && source.is_open()) {
        return copy_with_viewer_beside(source, offset, size, output, look, observer);
    }
#endif
    std::int64_t copied = 0;
    std::error_code error;
    if (size > 0) {
        if (auto status = buffered_copy(source, offset, size, output, look, observer, copied, error)) {
            return status;
        }
    }
    return copy_outcome(source, size, output, observer, error);
}

io_status patch_file(const std::string& path, std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    std::int64_t length = 0;
    if (auto status = regular_file_size(path, length)) {
        return status;
    }
    if (offset < 0 || length - offset < static_cast<std::int64_t>(bytes.size())) {
        return failure(text::too_short_for_patch, path, std::make_error_code(std::errc::invalid_argument));
    }
    errno = 0;
    file_handle file(open_file(to_fs_path(path), "r+b"));
    if (!file) {
        return failure(text::could_not_be_opened, path, last_system_error());
    }
    errno = 0;
    if (!seek_to(file.get(), offset) || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        return failure(text::could_not_be_written, path, last_system_error());
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) {
        return failure(text::could_not_be_written, path, last_system_error());
    }
    return std::nullopt;
}

} // namespace io
