/*
 * Tells which volume a path lies on, its identity and its room, lists the folders at its root and
 * flushes it. volume_of() resolves the path, fills in the mount point and identity, and then hands
 * the record to measure_space(), which needs the mount point to be set. Windows is asked through
 * Win32; elsewhere the device number is looked up in the mount table, with a climb through the
 * parent folders as the fallback. Failures carry the path and the system's error code, and an
 * empty status means success.
 */
#include "volume.h"

#include "io/file_io.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <cstdio>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace card {
namespace {

namespace fs = std::filesystem;

using outcomes::failure;

#ifdef _WIN32
std::error_code last_error()
{
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::string utf8_of(const wchar_t* text)
{
    return io::to_utf8(fs::path(text));
}
#else
// Has to be called straight after the call that failed, since a later one may overwrite errno.
std::error_code last_error()
{
    return std::error_code(errno, std::generic_category());
}

// A field of /proc/self/mountinfo, whose blanks, tabs, line breaks and backslashes are written as octal
// escapes ("\040").
std::string unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal
            // digits after it is kept as it stands.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool lies_under(const std::string& path, const std::string& folder)
{
    if (folder == "/") {
        return true;
    }
    // The character after the prefix has to be a slash: "/media/card2" begins with "/media/card"
    // but does not lie under it.
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// The mount of device `id` whose mount point is the deepest one above `path`: a folder mounted twice
// (a bind mount) is told by where the path lies.
bool find_mount(const std::string& path, std::uint64_t id, volume& found)
{
    std::ifstream mounts("/proc/self/mountinfo");
    bool any = false;
    for (std::string line; std::getline(mounts, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        std::istringstream fields(line);
        std::string mount_id, parent, numbers, root, mount_point;
        fields >> mount_id >> parent >> numbers >> root >> mount_point;
        const auto colon = numbers.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const auto major = std::stoull(numbers.substr(0, colon));
        const auto minor = std::stoull(numbers.substr(colon + 1));
        if (makedev(major, minor) != id) {
            continue;
        }
        // Unescaped before the comparison, because `path` holds plain blanks.
        mount_point = unescaped(mount_point);
        // With the device mounted at "/mnt" and "/mnt/card", the path "/mnt/card/a" picks the
        // longer one, in whichever order they are listed. Of two equally long ones the first
        // stays.
        if (!lies_under(path, mount_point) || (any && mount_point.size() <= found.mount_point.size())) {
            continue;
        }
        std::string field;
        // The number of optional fields varies, so the type can only be found after the lone "-".
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        found.mount_point = mount_point;
        found.file_system = type;
        found.device = unescaped(source);
        any = true;
    }
    return any;
}

// The highest folder above `path` that is still on its device: where no mount table says it.
std::string highest_on_device(fs::path path, std::uint64_t id)
{
    // Climbs while the parent has the same device number, and stops at the root, at a parent on
    // another device or at one that cannot be examined.
    while (path.has_parent_path() && path.parent_path() != path) {
        struct stat parent {};
        if (::stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != id) {
            break;
        }
        path = path.parent_path();
    }
    return path.string();
}
#endif

} // namespace

// Rounds up to whole clusters: with clusters of 32768 bytes, 1 byte takes 32768, 32769 bytes take
// 65536 and 0 take none. A cluster size of 0 counts as 1, and a negative length as 0.
std::int64_t on_card_bytes(std::int64_t bytes, std::uint64_t cluster)
{
    const auto unit = static_cast<std::int64_t>(std::max<std::uint64_t>(cluster, 1));
    return (std::max<std::int64_t>(bytes, 0) + unit - 1) / unit * unit;
}

io::io_status measure_space(volume& measured)
{
#ifdef _WIN32
    const auto root = io::to_fs_path(measured.mount_point);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
        return failure(outcomes::kind::cannot_measure, measured.mount_point, last_error());
    }
    measured.free_bytes = available.QuadPart;
    measured.total_bytes = total.QuadPart;
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    // Only the cluster size comes from this call. If it fails, cluster_bytes stays as it was and
    // the measurement still succeeds.
    if (GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
        measured.cluster_bytes = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
    }
#else
    struct statvfs space {};
    if (::statvfs(measured.mount_point.c_str(), &space) != 0) {
        return failure(outcomes::kind::cannot_measure, measured.mount_point, last_error());
    }
    // The block counts are in units of f_frsize; f_bsize stands in where that is 0.
    const std::uint64_t unit = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
    measured.free_bytes = std::uint64_t{space.f_bavail} * unit;
    measured.total_bytes = std::uint64_t{space.f_blocks} * unit;
    // vfat tells its cluster as the block size.
    measured.cluster_bytes = std::max<std::uint64_t>(space.f_bsize, unit);
#endif
    return std::nullopt;
}

io::io_status volume_of(const std::string& path, volume& found)
{
    found = {};
    std::error_code error;
    // Links are resolved first, so that the mount is looked up for the place the path really leads
    // to. This also makes a path that does not exist fail here.
    const auto real = fs::canonical(io::to_fs_path(path), error);
    if (error) {
        return failure(outcomes::kind::cannot_open, path, error);
    }
#ifdef _WIN32
    wchar_t root[MAX_PATH + 1]{};
    if (!GetVolumePathNameW(real.c_str(), root, MAX_PATH)) {
        return failure(outcomes::kind::cannot_open, path, last_error());
    }
    found.mount_point = utf8_of(root);
    wchar_t label[MAX_PATH + 1]{};
    wchar_t file_system[MAX_PATH + 1]{};
    DWORD serial = 0;
    if (GetVolumeInformationW(root, label, MAX_PATH, &serial, nullptr, nullptr, file_system, MAX_PATH)) {
        found.label = utf8_of(label);
        found.file_system = utf8_of(file_system);
        // A serial of 0x1234ABCD becomes "1234-ABCD", the form udisks_block::id_uuid has for FAT.
        char text[16];
        std::snprintf(text, sizeof text, "%04lX-%04lX", static_cast<unsigned long>(serial >> 16),
                      static_cast<unsigned long>(serial & 0xFFFF));
        found.serial = text;
        found.id = serial;
    }
#else
    struct stat status {};
    if (::stat(real.c_str(), &status) != 0) {
        return failure(outcomes::kind::cannot_open, path, last_error());
    }
    found.id = status.st_dev;
    // The fallback sets only the mount point; file_system and device then stay as the reset above
    // left them.
    if (!find_mount(real.string(), found.id, found)) {
        found.mount_point = highest_on_device(real, found.id);
    }
#endif
    return measure_space(found);
}

// An error while listing ends the loop without being reported: the result is then empty or holds
// the folders found so far.
std::vector<std::string> root_folders(const std::string& mount_point)
{
    std::vector<std::string> folders;
    std::error_code error;
    for (fs::directory_iterator entry(io::to_fs_path(mount_point), error), end; !error && entry != end;
         entry.increment(error)) {
        // Kept apart from `error`, so that one entry whose kind cannot be told is left out without
        // ending the listing.
        std::error_code kind_error;
        if (entry->is_directory(kind_error)) {
            folders.push_back(io::to_utf8(entry->path().filename()));
        }
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// `path` may be any folder on the volume, as syncfs writes out the whole file system it lies on.
// Outside Linux this does nothing and reports success.
io::io_status flush_volume(const std::string& path)
{
#ifdef __linux__
    const int folder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (folder < 0) {
        return failure(outcomes::kind::cannot_flush, path, last_error());
    }
    const bool flushed = ::syncfs(folder) == 0;
    // Read before close(), which may change errno; it matters only when the flush failed.
    const auto reason = last_error();
    ::close(folder);
    if (!flushed) {
        return failure(outcomes::kind::cannot_flush, path, reason);
    }
#else
    (void)path;
#endif
    return std::nullopt;
}

} // namespace card
