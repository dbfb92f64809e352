#pragma once

#include "dpg/extract.h"
#include "outcomes/outcome.h"
#include "streams/remux_result.h"

#include <cstdint>
#include <string>
#include <string_view>

// The window's message boxes about extraction and the remux, each laid out from what the core reports.
namespace flow::text {

// An outcome as a message box says it: "The file", its path and what happened (with the system's
// reason on a line of its own) on lines of their own with a full stop, then what was kept as a
// paragraph of its own. The words are outcomes/words.h's.
std::string message(const outcomes::outcome& o);

// A failed file operation, then that nothing was written.
std::string not_written(const outcomes::outcome& error);

std::string stream_out_of_range(std::string_view stream, std::int64_t offset, std::int64_t size, std::int64_t file_size,
                                const std::string& path);

// A failed extraction of `what` (a stream's name), with what was kept; empty for a cancelled one,
// which the user asked for.
std::string extraction_failed(const dpg::extract_error& error, std::string_view what);

// An output whose extension names no container the remux writes.
std::string remux_unknown_container(const std::string& output);
// A remux of `source` into `output` that did not succeed.
std::string remux_failed(const streams::remux_result& result, const std::string& source, const std::string& output);
// The closing message of a remux that succeeded, with the note on an unofficial frame rate code when
// the result has one.
std::string remux_written(const std::string& output, const streams::remux_result& result);

} // namespace flow::text
