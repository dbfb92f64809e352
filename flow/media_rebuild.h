#pragma once

#include "rebuild_flow.h"

// Plug-ins > Rebuild's work, done by the media library's rebuild: cancellable, with progress.
namespace flow {

rebuild_function media_rebuild();

} // namespace flow
