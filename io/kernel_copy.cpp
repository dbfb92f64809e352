#include "kernel_copy.h"

#ifdef __linux__
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace io {
namespace {

std::error_code last_system_error()
{
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

// One call of copy_file_range moves at most this much, so that the observer hears of progress and can
// stop the copy within a fraction of a second.
constexpr std::int64_t kernel_chunk = std::int64_t{8} << 20;

// Errors by which the kernel refuses to copy between this pair of files at all.
bool is_refusal(int code)
{
    return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP || code == EBADF || code == EPERM;
}

// What one call of the kernel's copy came to. A call that moves nothing before the end of the range
// means the source is shorter than when it was measured.
enum class step { moved, retry, refused, failed };

step outcome(ssize_t result, std::error_code& error)
{
    if (result > 0) {
        return step::moved;
    }
    if (result == 0) {
        error = std::make_error_code(std::errc::io_error);
        return step::failed;
    }
    if (errno == EINTR) {
        return step::retry;
    }
    if (is_refusal(errno)) {
        return step::refused;
    }
    error = last_system_error();
    return step::failed;
}

// Each of the kernel's copies below returns false when the kernel refuses this pair of files, with
// `copied` at the bytes that reached the output before that; the buffer carries on from there.
// Otherwise it returns true, with `error` set when the copy failed.

bool copy_file_to_file(int in, std::int64_t offset, std::int64_t size, int out, std::int64_t& copied,
                       std::error_code& error, const copy_observer& observer)
{
    loff_t in_offset = offset + copied;
    while (copied < size) {
        if (!keep_going(observer, copied, size, error)) {
            return true;
        }
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, kernel_chunk));
        const ssize_t moved = copy_file_range(in, &in_offset, out, nullptr, chunk, 0);
        switch (outcome(moved, error)) {
        case step::retry: continue;
        case step::refused: return false;
        case step::failed: return true;
        case step::moved: break;
        }
        copied += moved;
    }
    return true;
}

// The copy buffer's size. A pipe of 512 KiB had fewer slow outliers on a loaded machine
// (bench/preview.sh), but on a quiet one its median was 1.14 to 1.21 times cp's time against 1.06 for
// 1 MiB with the source in the cache (bench/run.sh); both figures are in bench/README.md.
constexpr int splice_pipe_size = static_cast<int>(copy_buffer_size);

bool copy_through_pipe(int in, std::int64_t offset, std::int64_t size, int out, std::int64_t& copied,
                       std::error_code& error, const copy_observer& observer)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    struct pipe_closer {
        int* ends;
        ~pipe_closer()
        {
            ::close(ends[0]);
            ::close(ends[1]);
        }
    } closer{ends};
    // Where the system allows less, the default pipe only costs speed.
    const int capacity = fcntl(ends[1], F_SETPIPE_SZ, splice_pipe_size);
    const std::int64_t batch = capacity > 0 ? capacity : 65536;

    loff_t in_offset = offset + copied;
    while (copied < size) {
        if (!keep_going(observer, copied, size, error)) {
            return true;
        }
        const ssize_t filled = splice(in, &in_offset, ends[1], nullptr,
                                      static_cast<std::size_t>(std::min(size - copied, batch)), SPLICE_F_MOVE);
        switch (outcome(filled, error)) {
        case step::retry: continue;
        case step::refused: return false;
        case step::failed: return true;
        case step::moved: break;
        }
        for (ssize_t drained = 0; drained < filled;) {
            const ssize_t moved =
                splice(ends[0], nullptr, out, nullptr, static_cast<std::size_t>(filled - drained), SPLICE_F_MOVE);
            switch (outcome(moved, error)) {
            case step::retry: continue;
            case step::refused: return false;
            case step::failed: return true;
            case step::moved: break;
            }
            drained += moved;
            copied += moved;
        }
    }
    return true;
}

} // namespace

// The kernel moves the bytes without passing them through user space. When source and output
// offsets lie at one place within their pages, copy_file_range moves whole pages (or shares them,
// on file systems that can). A stream of a DPG file rarely starts on a page boundary, though, and for
// such a range copy_file_range is about a third slower than for an aligned one: its own pipe of
// 64 KiB splits the output into writes that each end inside a page. A pipe of 512 KiB brings that
// back to the speed of an aligned copy.
bool kernel_copy(std::FILE* in, std::int64_t offset, std::int64_t size, std::FILE* out, std::int64_t& copied,
                 std::error_code& error, const copy_observer& observer)
{
    const int in_descriptor = fileno(in);
    const int out_descriptor = fileno(out);
    // As cp does: a longer read-ahead for a source that is not in the cache yet.
    posix_fadvise(in_descriptor, offset, size, POSIX_FADV_SEQUENTIAL);
    const auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    const auto out_position = static_cast<std::int64_t>(lseek(out_descriptor, 0, SEEK_CUR));
    const bool aligned = page > 0 && out_position >= 0 && (offset - out_position) % page == 0;
    // copy_file_range refuses files on two different file systems, where a pipe still serves.
    return (aligned && copy_file_to_file(in_descriptor, offset, size, out_descriptor, copied, error, observer)) ||
           copy_through_pipe(in_descriptor, offset, size, out_descriptor, copied, error, observer);
}

} // namespace io
#endif
