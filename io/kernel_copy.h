#pragma once

#include "file_io.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

// The kernel's own copy between two files, which moves the bytes without passing them through user
// space. Linux only; elsewhere every copy goes through the buffer of copy_range.
namespace io {

// Asks the observer whether to go on; a no stops the work as cancelled.
inline bool keep_going(const copy_observer& observer, std::int64_t done, std::int64_t total, std::error_code& error)
{
    if (observer && !observer(done, total)) {
        error = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    return true;
}

#ifdef __linux__
// Copies `size` bytes of `in` from `offset` on to the end of `out`. Returns false when the kernel
// refuses this pair of files, with `copied` at the bytes that reached the output before that; the
// buffer carries on from there. Otherwise returns true, with `error` set when the copy failed.
bool kernel_copy(std::FILE* in, std::int64_t offset, std::int64_t size, std::FILE* out, std::int64_t& copied,
                 std::error_code& error, const copy_observer& observer);
#endif

} // namespace io
