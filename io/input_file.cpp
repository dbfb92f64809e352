#include "file_io.h"
#include "system_calls.h"

#include <algorithm>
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

std::filesystem::path to_fs_path(const std::string& utf8_path)
{
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

std::string to_utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

namespace {

// Why `path` is no file to read, if it is none: known before it is opened, since opening a pipe for
// reading waits for a writer.
io_status not_readable_kind(const std::string& path, const std::filesystem::path& fs_path)
{
    std::error_code error;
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
    return std::nullopt;
}

} // namespace

io_status regular_file_size(const std::string& path, std::int64_t& size)
{
    const auto fs_path = to_fs_path(path);
    if (auto refusal = not_readable_kind(path, fs_path)) {
        return refusal;
    }
    std::error_code error;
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
    const auto fs_path = to_fs_path(path);
    if (auto refusal = not_readable_kind(path, fs_path)) {
        return refusal;
    }
    errno = 0;
    file_handle file(open_file(fs_path, "rb"));
    if (!file) {
        return failure(text::could_not_be_opened, path, last_system_error());
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
#ifdef _WIN32
    std::error_code error;
    const auto length = std::filesystem::file_size(fs_path, error);
    if (error) {
        return failure(text::could_not_be_opened, path, error);
    }
    identity_ = identity_of(file.get());
    size_ = static_cast<std::int64_t>(length);
#else
    // The length of the file that is open, not of whatever the path names by now.
    struct stat status {};
    if (fstat(descriptor_of(file.get()), &status) != 0) {
        return failure(text::could_not_be_opened, path, last_system_error());
    }
    identity_ = identity_from(status);
    size_ = identity_.size;
#endif
    file_ = std::move(file);
    path_ = path;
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
#ifdef _WIN32
    errno = 0;
    if (!seek_to(file_.get(), offset)) {
        return failure(text::could_not_be_read, path_, last_system_error());
    }
#endif
    if (read_observer_ && !read_observer_(bytes_read_, read_total_)) {
        return failure(text::copy_cancelled, path_, std::make_error_code(std::errc::operation_canceled));
    }
#ifdef _WIN32
    got = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    bytes_read_ += static_cast<std::int64_t>(got);
    if (got < bytes.size() && std::ferror(file_.get()) != 0) {
        auto reason = last_system_error();
        std::clearerr(file_.get());
        return failure(text::could_not_be_read, path_, reason);
    }
    std::clearerr(file_.get());
#else
    // pread seeks nothing: one call per read where a scan of thousands of files makes a few reads each,
    // and the descriptor's position stays the kernel copy's.
    const int descriptor = descriptor_of(file_.get());
    while (got < bytes.size()) {
        const auto read = pread(descriptor, bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            auto reason = last_system_error();
            bytes_read_ += static_cast<std::int64_t>(got);
            return failure(text::could_not_be_read, path_, reason);
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    bytes_read_ += static_cast<std::int64_t>(got);
#endif
    return std::nullopt;
}

void input_file::observe_reads(copy_observer observer, std::int64_t total)
{
    read_observer_ = std::move(observer);
    read_total_ = total;
    bytes_read_ = 0;
}

} // namespace io
