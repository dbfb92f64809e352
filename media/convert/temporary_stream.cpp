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

std::string temporary_stream::create(const std::string& output, const std::string& suffix)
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
            return std::generic_category().message(errno);
        }
    }
    return std::generic_category().message(EEXIST);
}

bool temporary_stream::write(const std::uint8_t* bytes, std::size_t size)
{
    if (file_ == nullptr || std::fwrite(bytes, 1, size, file_) != size) {
        return false;
    }
    size_ += static_cast<std::int64_t>(size);
    return true;
}

bool temporary_stream::close()
{
    if (file_ == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

} // namespace media::convert_stages
