#include "file_io.h"
#include "system_calls.h"
#include "temporary_files.h"

#include <cerrno>
#include <random>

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
#include <sys/xattr.h>
#endif
#endif

namespace io {
namespace {

// A name for a temporary file: short, so that a target of the longest allowed name still gets one,
// and hidden, should a crash ever leave it behind.
std::filesystem::path temporary_name(const std::filesystem::path& folder, const std::string& prefix)
{
    static std::mt19937_64 names(std::random_device{}());
    return folder / to_fs_path(prefix + std::to_string(names() % 1000000000U) + ".part");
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

outcomes::outcome kept_existing(const std::string& target)
{
    return failure(kind::existing_kept, target);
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

#if defined(__linux__)
// The extended attributes of `path` (an ACL among them: system.posix_acl_access), given to the new file
// one by one; the names of those it could not take go to `not_kept`.
void take_extended_attributes(int descriptor, const std::filesystem::path& path, std::vector<std::string>& not_kept)
{
    std::vector<char> names;
    for (ssize_t size = listxattr(path.c_str(), nullptr, 0); size > 0; size = listxattr(path.c_str(), nullptr, 0)) {
        names.resize(static_cast<std::size_t>(size));
        const auto listed = listxattr(path.c_str(), names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            break;
        }
        if (errno != ERANGE) {
            names.clear();
            break;
        }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        bool kept = false;
        for (ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0); size >= 0;
             size = getxattr(path.c_str(), name.c_str(), nullptr, 0)) {
            value.resize(static_cast<std::size_t>(size));
            const auto got = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0) {
                kept = fsetxattr(descriptor, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
                break;
            }
            if (errno != ERANGE) {
                break;
            }
        }
        if (!kept) {
            not_kept.push_back(name == "system.posix_acl_access" ? "ACL" : "extended attribute " + name);
        }
    }
}
#endif

// The replacement takes the permission bits of the file it replaces, and where the system has them and
// allows it, its owner, group, extended attributes and ACL: a file rebuilt in place stays the user's
// file as the user had set it up.
// Windows keeps the read-only attribute only; the new file's security comes from its folder.
void take_attributes(std::FILE* file, const std::filesystem::path& named, const std::filesystem::path& replaced,
                     std::filesystem::perms perms, std::vector<std::string>& not_kept)
{
#ifdef _WIN32
    (void)file;
    (void)replaced;
    (void)not_kept;
    std::error_code ignored;
    std::filesystem::permissions(named, perms, ignored);
#else
    (void)named;
    const int descriptor = descriptor_of(file);
    struct stat old_file {};
    struct stat new_file {};
    if (stat(replaced.c_str(), &old_file) == 0 && fstat(descriptor, &new_file) == 0 &&
        (old_file.st_uid != new_file.st_uid || old_file.st_gid != new_file.st_gid) &&
        fchown(descriptor, old_file.st_uid, old_file.st_gid) != 0) {
        if (old_file.st_uid != new_file.st_uid) {
            not_kept.emplace_back("owner");
        }
        // A user may still give the file a group of their own.
        if (old_file.st_gid != new_file.st_gid && fchown(descriptor, static_cast<uid_t>(-1), old_file.st_gid) != 0) {
            not_kept.emplace_back("group");
        }
    }
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    fchmod(descriptor, static_cast<mode_t>(perms));
#if defined(__linux__)
    take_extended_attributes(descriptor, replaced, not_kept);
#endif
#endif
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
    const auto refuse = [&](kind what, std::errc reason) {
        return std::pair{path, io_status(failure(what, target, std::make_error_code(reason)))};
    };
    if (std::filesystem::is_directory(status)) {
        return refuse(kind::cannot_write, std::errc::is_a_directory);
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
        // Renaming over a device or a pipe would put a regular file in its place instead of writing to it.
        if (!std::filesystem::is_regular_file(status)) {
            return refuse(kind::not_regular_output, std::errc::operation_not_supported);
        }
        // Renaming needs only the folder's permission; the file's own protection is honoured here.
        if (!user_may_write(path)) {
            return refuse(kind::write_protected, std::errc::permission_denied);
        }
    }
    return {path, std::nullopt};
}

} // namespace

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
    temporary_prefix_ = std::string(options.temporary_prefix);
    not_kept_.clear();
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
            take_attributes(file.get(), temporary_, final_path_, status.permissions(), not_kept_);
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
            return failure(kind::cannot_create, target, reason);
        }
        return adopt(std::move(file));
    }
    // Some file systems have no unnamed files; a named temporary does the same job.
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = temporary_name(folder_, temporary_prefix_);
        errno = 0;
        file_handle file(open_new_file(candidate));
        if (file) {
            temporary_ = candidate;
            temporary_slot_ = register_temporary(candidate);
            return adopt(std::move(file));
        }
        if (errno == ENOENT) {
            return failure(kind::folder_missing, target);
        }
        if (errno != EEXIST) {
            return failure(kind::cannot_create, target, last_system_error());
        }
    }
    return failure(kind::cannot_create, target, std::make_error_code(std::errc::file_exists));
}

io_status replacement_file::write(std::span<const std::uint8_t> bytes)
{
    if (!file_) {
        return failure(kind::cannot_write, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    // An empty span (an empty GOP list) may have no data pointer, which fwrite must not be given.
    if (bytes.empty()) {
        return std::nullopt;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        // Given up at once: an incomplete file is never committed, and a named temporary does not stay
        // in the user's folder while the failure is reported.
        const auto reason = last_system_error();
        abandon();
        return failure(kind::cannot_write, target_, reason);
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
        const auto candidate = temporary_name(folder_, temporary_prefix_);
        if (link_descriptor(descriptor_of(file_.get()), candidate)) {
            temporary_ = candidate;
            temporary_slot_ = register_temporary(candidate);
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return failure(kind::cannot_write, target_, last_system_error());
        }
    }
#endif
    return failure(kind::cannot_write, target_, std::make_error_code(std::errc::file_exists));
}

io_status replacement_file::link_unnamed_in_place()
{
#ifdef __linux__
    // linkat never replaces a name, so the unnamed file goes in place only where the name is free.
    if (!link_descriptor(descriptor_of(file_.get()), final_path_)) {
        return errno == EEXIST ? kept_existing(target_) : failure(kind::cannot_write, target_, last_system_error());
    }
    errno = 0;
    if (std::fclose(file_.release()) != 0) {
        // The complete file has its name already; only closing it failed.
        return failure(kind::cannot_write, target_, last_system_error());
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
            return failure(kind::cannot_replace, target_, error);
        }
    } else {
        errno = 0;
        if (!rename_without_replacing(temporary_, final_path_)) {
            return errno == EEXIST ? kept_existing(target_) : failure(kind::cannot_write, target_, last_system_error());
        }
    }
    temporary_.clear();
    forget_temporary();
    return std::nullopt;
}

io_status replacement_file::write_at(std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    if (!file_) {
        return failure(kind::cannot_write, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    errno = 0;
    if (std::fflush(file_.get()) != 0 || !seek_to(file_.get(), offset) ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size() || std::fflush(file_.get()) != 0 ||
        !seek_to_end(file_.get())) {
        const auto reason = last_system_error();
        abandon();
        return failure(kind::cannot_write, target_, reason);
    }
    return std::nullopt;
}

io_status replacement_file::commit(existing_file existing, const std::function<io_status()>& last_check)
{
    if (!file_) {
        return failure(kind::cannot_write, target_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    const auto fail = [&](outcomes::outcome error) {
        abandon();
        return error;
    };
    errno = 0;
    // Before an existing file is given up its replacement must be on the disk, not only in the cache.
    if (std::fflush(file_.get()) != 0 || (target_existed_ && flush_ && !flush_to_disk(file_.get()))) {
        return fail(failure(kind::cannot_write, target_, last_system_error()));
    }
    if (last_check) {
        if (auto status = last_check()) {
            return fail(*status);
        }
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
        return fail(failure(kind::cannot_write, target_, last_system_error()));
    }
    if (auto status = move_in_place(existing)) {
        return fail(*status);
    }
    return std::nullopt;
}

std::string replacement_file::written_path() const
{
    if (!file_) {
        return {};
    }
    if (!temporary_.empty()) {
        return to_utf8(temporary_);
    }
#ifdef __linux__
    return "/proc/self/fd/" + std::to_string(descriptor_of(file_.get()));
#else
    return {};
#endif
}

void replacement_file::forget_temporary()
{
    unregister_temporary(temporary_slot_);
    temporary_slot_ = -1;
}

bool is_kept_existing(const io_status& status)
{
    return status && status->kind == kind::existing_kept;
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

io_status patch_file(const std::string& path, std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    std::int64_t length = 0;
    if (auto status = regular_file_size(path, length)) {
        return status;
    }
    if (offset < 0 || length - offset < static_cast<std::int64_t>(bytes.size())) {
        return failure(kind::too_short_for_patch, path, std::make_error_code(std::errc::invalid_argument));
    }
    errno = 0;
#ifdef _WIN32
    file_handle file(open_file(to_fs_path(path), "r+b"));
#else
    // As an input is opened: without waiting on a pipe put at the path since its length was taken.
    file_handle file;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        return failure(kind::not_regular_input, path, {});
    }
    const int flags = descriptor >= 0 ? fcntl(descriptor, F_GETFL) : -1;
    if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file.reset(fdopen(descriptor, "r+b"));
    }
    if (!file && descriptor >= 0) {
        const auto reason = last_system_error();
        ::close(descriptor);
        return failure(kind::cannot_open, path, reason);
    }
#endif
    if (!file) {
        return failure(kind::cannot_open, path, last_system_error());
    }
    errno = 0;
    if (!seek_to(file.get(), offset) || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        return failure(kind::cannot_write, path, last_system_error());
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) {
        return failure(kind::cannot_write, path, last_system_error());
    }
    return std::nullopt;
}

} // namespace io
