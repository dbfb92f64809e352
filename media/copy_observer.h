#pragma once

#include <cstdint>
#include <functional>

namespace dpg {

// Told how many of the bytes to read are done; returning false cancels. The same alias as the one the
// file layer declares for its copies, so both name one type.
using copy_observer = std::function<bool(std::int64_t done, std::int64_t total)>;

} // namespace dpg
