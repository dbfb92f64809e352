#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

// A stream file beside the output, named so that a user sees what it is, removed when this ends, and
// entered in the registry of temporaries that a signal removes, as every writer's are.
namespace media::convert_stages {

class temporary_stream {
public:
    temporary_stream() = default;
    temporary_stream(const temporary_stream&) = delete;
    temporary_stream& operator=(const temporary_stream&) = delete;
    ~temporary_stream();

    // Empty on success, else the system's reason.
    std::error_code create(const std::string& output, const std::string& suffix);
    // The system's reason when the bytes could not all be written (a full disk); a failed stream
    // takes no more bytes.
    std::error_code write(const std::uint8_t* bytes, std::size_t size);
    // The buffered bytes go to the disk here, so a full disk may show only now.
    std::error_code close();
    // The first failure of write() or close(); empty while there was none.
    std::error_code failure() const { return failure_; }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int slot_ = -1; // in the registry of temporaries
    std::int64_t size_ = 0;
    std::error_code failure_;
};

} // namespace media::convert_stages
