/*
 * Carries raw fuzz bytes to a parsed DPG file through one path per process, which each open_input
 * call overwrites, and gives the targets require to abort on a broken invariant.
 */
#pragma once

#include "dpg/dpg_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

// The fuzz input as a DPG file on disk (in memory where /dev/shm exists), opened as the program
// opens one.
namespace velmux_fuzz {

inline std::filesystem::path input_path()
{
    static const std::filesystem::path path = [] {
        const auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                              : std::filesystem::temp_directory_path();
        return base / ("velmux-fuzz-" + std::to_string(getpid()) + ".dpg");
    }();
    return path;
}

inline std::optional<dpg::dpg_file> open_input(const std::uint8_t* data, std::size_t size)
{
    {
        // Truncating drops the tail of a longer earlier input, and the block closes the stream so
        // that open_dpg sees every byte.
        std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Empty when the reader refuses the bytes; the caller must test it before use.
    return dpg::open_dpg(input_path().string()).file;
}

inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

} // namespace velmux_fuzz
