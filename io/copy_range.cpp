#include "file_io.h"
#include "kernel_copy.h"
#include "system_calls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

namespace io {
namespace {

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

} // namespace

bool is_cancelled(const io_status& status)
{
    return status && status->kind == kind::cancelled;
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
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(size - copied, static_cast<std::int64_t>(buffer.size())));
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
        return failure(kind::cancelled, output.target(), error);
    }
    if (is_output_error(error)) {
        return failure(kind::cannot_write, output.target(), error);
    }
    if (error) {
        return failure(error == std::errc::io_error ? kind::ended_early : kind::cannot_read, source.path(), error);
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
    // The kernel's bytes pass no hash: a source that witnesses its reads is copied through the buffer.
    if (method == copy_method::fastest && source.is_open() && !source.witnessing()) {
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
io_status copy_with_viewer_beside(input_file& source, std::int64_t offset, std::int64_t size, replacement_file& output,
                                  const piece_viewer& look, const copy_observer& observer)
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
    if (size > 0 && source.is_open() && !source.witnessing()) {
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

} // namespace io
