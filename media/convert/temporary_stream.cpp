#include "temporary_stream.h"

#include "io/file_io.h"
#include "io/temporary_files.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace media::convert_stages {

temporary_stream::~temporary_stream()
{
    close();
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(io::to_fs_path(path_), ignored);
    }
    // Only once the file has gone: a signal until then still removes it.
    io::unregister_temporary(slot_);
}

namespace {

// The system's reason of the last failed call; a stream that failed without one is an I/O error.
std::error_code last_error()
{
    return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

} // namespace

std::error_code temporary_stream::create(const std::string& output, const std::string& suffix)
{
    const auto target = io::to_fs_path(output);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
        // A leading dot keeps the streams out of sight in a file manager while they are written.
        const auto name = "." + target.filename().string() + "." + tag + suffix;
        const auto candidate = target.parent_path() / name;
        file_ = std::fopen(candidate.string().c_str(), "wbx");
        if (file_ != nullptr) {
            path_ = candidate.string();
            slot_ = io::register_temporary(candidate);
            return {};
        }
        if (errno != EEXIST) {
            return last_error();
        }
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code temporary_stream::write(const std::uint8_t* bytes, std::size_t size)
{
    if (failure_) {
        return failure_;
    }
    if (file_ == nullptr) {
        failure_ = std::make_error_code(std::errc::bad_file_descriptor);
        return failure_;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, size, file_) != size) {
        failure_ = last_error();
        return failure_;
    }
    size_ += static_cast<std::int64_t>(size);
    return {};
}

std::error_code temporary_stream::close()
{
    if (file_ == nullptr) {
        return failure_;
    }
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && !failure_) {
        failure_ = last_error();
    }
    return failure_;
}

} // namespace media::convert_stages
