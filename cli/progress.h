#pragma once

#include "io/file_io.h"

#include <ostream>
#include <string>

// The progress of one long piece of work on a terminal: percent done on one line that each step
// rewrites, cleared when the work ends so that what follows starts at the left margin.
namespace velmux_cli {

io::copy_observer progress_observer(std::ostream& err, const std::string& output);
void clear_progress_line(std::ostream& err, const std::string& output);

} // namespace velmux_cli
