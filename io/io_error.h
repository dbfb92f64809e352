#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace io {

// The one error channel of the core: what failed, on which file, and the system's reason.
struct io_error {
    std::string action; // what could not be done, e.g. "could not be read"
    std::string path;
    std::error_code reason;
};

// Empty when the operation succeeded.
using io_status = std::optional<io_error>;

} // namespace io

namespace io::text {

// What failed on a file, shown between its path and the system's reason.
inline constexpr std::string_view could_not_be_opened = "could not be opened";
inline constexpr std::string_view could_not_be_read = "could not be read";
inline constexpr std::string_view ended_before_stream = "ended before the stream did";
inline constexpr std::string_view could_not_be_created = "could not be created";
inline constexpr std::string_view could_not_be_written = "could not be written";
inline constexpr std::string_view could_not_be_replaced = "could not be replaced";
inline constexpr std::string_view could_not_be_locked = "could not be locked";
inline constexpr std::string_view not_regular_file = "is not a regular file, so it cannot be replaced";
inline constexpr std::string_view write_protected =
    "is write-protected or belongs to another user, so it was not replaced";
inline constexpr std::string_view copy_cancelled = "was not written: the copy was cancelled";
inline constexpr std::string_view too_short_for_patch = "is too short for the bytes to be patched";
inline constexpr std::string_view kept_as_it_is = "already exists and was kept as it is";
// An input that is a pipe or a device; the failure has no system reason.
inline constexpr std::string_view not_a_regular_file = "is not a regular file";

} // namespace io::text
