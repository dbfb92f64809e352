#include "card_writer.h"

#include "volume.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace card {
namespace {

namespace fs = std::filesystem;

// A failed write to a card that has no room left for the file is a full card, whatever the error:
// not every file system says ENOSPC (fusefat says EPERM).
bool out_of_room(const std::string& target, std::int64_t size)
{
    volume card;
    return !volume_of(io::to_utf8(io::to_fs_path(target).parent_path()), card) && card.space_told() &&
           on_card_bytes(size, card.cluster_bytes) > static_cast<std::int64_t>(card.free_bytes);
}

card_write failed_with(outcomes::outcome error, std::int64_t size)
{
    const bool full = error.reason == std::errc::no_space_on_device || error.reason == std::errc::file_too_large ||
                      (error.kind == outcomes::kind::cannot_write && out_of_room(error.path, size));
    return {full ? write_result::card_full : write_result::failed, std::move(error)};
}

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

// The written bytes to the card, and out of the cache, so that reading them back reads the card.
io::io_status flush_out_of_cache(io::replacement_file& output)
{
    errno = 0;
    if (std::fflush(output.handle()) != 0) {
        return outcomes::failure(outcomes::kind::cannot_write, output.target(), last_error());
    }
#ifdef _WIN32
    // FlushFileBuffers, under the C runtime's name.
    if (_commit(_fileno(output.handle())) != 0) {
        return outcomes::failure(outcomes::kind::cannot_write, output.target(), last_error());
    }
#else
    const int descriptor = fileno(output.handle());
    if (::fsync(descriptor) != 0) {
        return outcomes::failure(outcomes::kind::cannot_write, output.target(), last_error());
    }
#ifdef POSIX_FADV_DONTNEED
    // Advice only: where the system keeps the pages, the read back reads the cache.
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
#endif
#endif
    return std::nullopt;
}

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(io::to_fs_path(path), error));
}

} // namespace

io::io_status same_bytes(const std::string& a, const std::string& b, bool& same, const io::copy_observer& observer,
                         std::int64_t done_before, std::int64_t total)
{
    same = false;
    io::input_file first;
    io::input_file second;
    if (auto status = first.open(a)) {
        return status;
    }
    if (auto status = second.open(b)) {
        return status;
    }
    if (first.size() != second.size()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> one(io::copy_buffer_size);
    std::vector<std::uint8_t> other(io::copy_buffer_size);
    for (std::int64_t offset = 0; offset < first.size();) {
        std::size_t got_one = 0;
        std::size_t got_other = 0;
        if (auto status = first.read_at(offset, one, got_one)) {
            return status;
        }
        if (auto status = second.read_at(offset, other, got_other)) {
            return status;
        }
        if (got_one != got_other || got_one == 0 ||
            !std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(got_one), other.begin())) {
            return std::nullopt;
        }
        offset += static_cast<std::int64_t>(got_one);
        if (observer && !observer(done_before + offset, total)) {
            return outcomes::failure(outcomes::kind::cancelled, b);
        }
    }
    same = true;
    return std::nullopt;
}

void remove_left_temporaries(const std::string& folder)
{
    std::error_code error;
    for (fs::directory_iterator entry(io::to_fs_path(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = io::to_utf8(entry->path().filename());
        if (name.starts_with(send_temporary_prefix) && entry->is_regular_file(error)) {
            // What cannot be removed stays: it takes room, but it is no file the console lists.
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

card_write write_to_card(const std::string& source, const std::string& target, bool replace,
                         const io::copy_observer& observer)
{
    io::input_file input;
    if (auto status = input.open(source)) {
        return {write_result::failed, status};
    }
    const std::int64_t size = input.size();
    if (exists(target)) {
        bool same = false;
        if (auto status = same_bytes(source, target, same); !status && same) {
            return {write_result::already_there, std::nullopt};
        }
        if (!replace) {
            return {write_result::kept_existing, std::nullopt};
        }
    }

    io::replacement_file output;
    // Whatever is at the target's name on a card is itself replaced: a card holds no links to follow.
    if (auto status =
            output.create(target, {.through_link = false, .flush = true, .temporary_prefix = send_temporary_prefix})) {
        return failed_with(*status, size);
    }
    const std::int64_t total = 2 * size;
    const io::copy_observer writing = [&](std::int64_t done, std::int64_t) {
        return !observer || observer(done, total);
    };
    // Through the buffer, not the kernel's copy: an error of the card then tells itself from one of the
    // source, as a card taken out fails with the same ENOTCONN or EIO that a failing source would.
    if (auto status = io::copy_range(input, 0, size, output, writing, io::copy_method::buffered)) {
        output.abandon();
        return io::is_cancelled(status) ? card_write{write_result::cancelled, status} : failed_with(*status, size);
    }
    if (auto status = flush_out_of_cache(output)) {
        output.abandon();
        return failed_with(*status, size);
    }
    bool same = false;
    if (auto status = same_bytes(source, output.written_path(), same, observer, size, total)) {
        output.abandon();
        if (io::is_cancelled(status)) {
            return {write_result::cancelled, status};
        }
        // The temporary's own name means nothing to the user: the target is what could not be read.
        if (status->path != source) {
            status->path = target;
        }
        return failed_with(*status, size);
    }
    if (!same) {
        output.abandon();
        return {write_result::read_back_differs, std::nullopt};
    }
    if (auto status = output.commit(replace ? io::existing_file::replace : io::existing_file::keep)) {
        if (io::is_kept_existing(status)) {
            return {write_result::kept_existing, std::nullopt};
        }
        return failed_with(*status, size);
    }
    return {};
}

} // namespace card
