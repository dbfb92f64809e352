#pragma once

#include "flow/rebuild_flow.h"

// The rebuild behind Plug-ins > Rebuild: velmux-cli's rebuild of one file, and what changed in the
// header, read back from the file it wrote. Empty in a build without velmux-cli's media commands.
create::rebuild_function cli_rebuild();
