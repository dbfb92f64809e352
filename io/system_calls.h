#pragma once

#include "file_identity.h"
#include "io_error.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#ifndef _WIN32
struct stat;
#endif

// The system's calls under the file layer, in one spelling for Windows and POSIX. For io/ itself.
namespace io {

std::error_code last_system_error();
std::FILE* open_file(const std::filesystem::path& path, const char* mode);
bool seek_to(std::FILE* file, std::int64_t offset);
bool seek_to_end(std::FILE* file);
int descriptor_of(std::FILE* file);
bool flush_to_disk(std::FILE* file);
// The identity of the file that is open as `file`; all zero when the system tells none.
file_identity identity_of(std::FILE* file);
#ifndef _WIN32
file_identity identity_from(const struct stat& status);
#endif
// Failures are outcomes: outcomes::failure(kind, path, reason).
using outcomes::failure;
using outcomes::kind;

} // namespace io
