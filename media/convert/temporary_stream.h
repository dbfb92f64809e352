#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
    std::string create(const std::string& output, const std::string& suffix);
    // False when the bytes could not all be written (a full disk).
    bool write(const std::uint8_t* bytes, std::size_t size);
    bool close();
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int slot_ = -1; // in the registry of temporaries
    std::int64_t size_ = 0;
};

} // namespace media::convert_stages
