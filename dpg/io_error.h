#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace dpg {

// The one error channel of the core: what failed, on which file, and the system's reason.
struct io_error {
    std::string action; // what could not be done, e.g. "could not be read"
    std::string path;
    std::error_code reason;
};

// Empty when the operation succeeded.
using io_status = std::optional<io_error>;

} // namespace dpg
