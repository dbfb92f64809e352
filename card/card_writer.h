#pragma once

#include "io/file_io.h"

#include <string>
#include <string_view>

// One file put on a card so that it is there whole or not at all: written as a hidden temporary in the
// target's folder, flushed to the card, read back from the card and compared byte for byte with the
// source, and only then renamed into place. A cancel, a full card, a failed read back or a card taken
// out leaves the target as it was and removes the temporary (where the card is still there to remove
// it from); files put on the card before stay as they are.
namespace card {

enum class write_result {
    written,
    already_there,     // the target holds the same bytes already: nothing was written
    kept_existing,     // another file has the target's name and replacing it was not asked for
    cancelled,         // the observer said stop
    card_full,         // the card ran out of space, or the file is larger than its file system takes
    read_back_differs, // the card gave back other bytes than were written to it
    failed,            // `error` says what could not be read or written, and why
};

struct card_write {
    write_result result = write_result::written;
    io::io_status error; // with failed and card_full; names the source or the target

    bool ok() const { return result == write_result::written || result == write_result::already_there; }
};

// How a send's temporaries on a card are named, so that a later send finds those that a card taken out
// (or a program killed) left behind.
inline constexpr std::string_view send_temporary_prefix = ".velmux-send-";

// Removes from `folder` the temporaries of sends cut short. Only while the card's send lock is held: no
// other send writes to the card then, and no other program names its temporaries so.
void remove_left_temporaries(const std::string& folder);

// Copies `source` to `target`, replacing a file there only when `replace` is set. The observer hears of
// twice the source's size: the write, then the read back.
card_write write_to_card(const std::string& source, const std::string& target, bool replace,
                         const io::copy_observer& observer = {});

// Whether two files hold the same bytes; an error when either cannot be read.
io::io_status same_bytes(const std::string& a, const std::string& b, bool& same, const io::copy_observer& observer = {},
                         std::int64_t done_before = 0, std::int64_t total = 0);

} // namespace card
