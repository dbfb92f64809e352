#include "file_identity.h"

#include "file_io.h"
#include "system_calls.h"

#include <chrono>
#include <filesystem>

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

#ifndef _WIN32
file_identity identity_from(const struct stat& status)
{
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    // st_ctim is the change time statx gives as stx_ctime.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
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
        // NTFS keeps a change time beside the write time; FAT keeps none and gives 0.
        FILE_BASIC_INFO basic{};
        const std::int64_t changed =
            GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0
                ? (basic.ChangeTime.QuadPart - ticks_before_1970) * 100
                : 0;
        return {status.dwVolumeSerialNumber, high_low(status.nFileIndexHigh, status.nFileIndexLow),
                static_cast<std::int64_t>(high_low(status.nFileSizeHigh, status.nFileSizeLow)),
                (ticks - ticks_before_1970) * 100, changed};
    }
#else
    struct stat status {};
    if (fstat(descriptor_of(file), &status) == 0) {
        return identity_from(status);
    }
#endif
    return {};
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

std::optional<file_identity> path_identity(const std::string& path)
{
#ifdef _WIN32
    // Only an open handle tells the volume and the file index.
    file_handle file(open_file(to_fs_path(path), "rb"));
    if (!file) {
        return std::nullopt;
    }
    return identity_of(file.get());
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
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

std::string normalised_path(const std::string& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(to_fs_path(path), error);
    auto resolved = std::filesystem::weakly_canonical(absolute, error);
    auto text = (error ? absolute.lexically_normal() : resolved).generic_u8string();
    std::string key(text.begin(), text.end());
#ifdef _WIN32
    // Windows' file names are the same in either case.
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    return key;
}

bool same_contents(const file_identity& a, const file_identity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool is_opened_file(const file_identity& current, const std::optional<file_identity>& opened)
{
    return !opened || same_contents(current, *opened);
}

} // namespace io
