#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// What was done to a file or what failed on it, as the core reports it: a kind, never a text. The
// words are outcomes/words.h's, laid out once by each front end: velmux-cli as one line on standard
// error, the window as its message box (flow/), the library window as a row's line.
namespace outcomes {

enum class kind {
    // Reading a file.
    cannot_open,       // reason
    not_regular_input, // a pipe, a device: nothing to read a length from
    cannot_read,       // reason
    ended_early,       // the file ended before the range being read did
    changed_on_disk,   // the file is no longer the one that was opened: written, replaced or moved
    // Writing a file.
    cannot_create,      // reason
    folder_missing,     // the output's folder does not exist
    cannot_write,       // reason
    cannot_replace,     // reason
    cannot_lock,        // reason
    not_regular_output, // a pipe, a device or a folder at the output's path
    write_protected,    // the user may not write the file the output would replace
    existing_kept,      // a file at the output's path, which replacing was not asked for
    cancelled,          // the user stopped the work
    too_short_for_patch,
};

// What is left as it was after a failure, said after what happened.
enum class kept {
    unsaid,             // nothing to say: the work writes nothing, or the words say it
    nothing_written,    // no output was put in place
    patch_not_applied,  // the extracted file, without the frame-rate correction
    player_not_started, // the preview
};

struct outcome {
    outcomes::kind kind = kind::cannot_open;
    std::string path;       // the file it is about
    std::error_code reason; // the system's reason, where there is one
    outcomes::kept kept = kept::unsaid;
};

// Empty when the work succeeded.
using status = std::optional<outcome>;

// The failure of a file operation: what failed, on which file, and the system's reason.
inline outcome failure(kind what, std::string path, std::error_code reason = {})
{
    return outcome{what, std::move(path), reason, kept::unsaid};
}

} // namespace outcomes
