/*
 * The wrappers pick the Windows or POSIX call at compile time and tell failure by their return
 * value alone, which leaves the reason in errno for last_system_error.
 */
#include "system_calls.h"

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
#endif

namespace io {

std::error_code last_system_error()
{
    // An error_code of value 0 tests as no error, so a failure that left errno at 0 becomes EIO.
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
    // Works below stdio: bytes still in the FILE's buffer are not covered until fflush has passed
    // them on.
    return _commit(descriptor_of(file)) == 0;
#else
    return fsync(descriptor_of(file)) == 0;
#endif
}

} // namespace io
