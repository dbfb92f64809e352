#pragma once

#include "outcomes/outcome.h"

// The one error channel of the core: what failed (a kind), on which file, and the system's reason.
namespace io {

// Empty when the operation succeeded.
using io_status = outcomes::status;

} // namespace io
