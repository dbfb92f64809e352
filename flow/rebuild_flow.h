#pragma once

#include "flow/mod_dpg.h"
#include "io/file_io.h"
#include "outcomes/outcome.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Plug-ins > Rebuild as the window runs it on its opened file: a new DPG from the opened one with its
// header made right, asked for and reported through the dialog service.
namespace flow {

struct rebuild_request {
    std::string input;
    std::string output;
    std::optional<int> version;                // empty: the input's own
    bool overwrite = false;                    // the user agreed to replace an existing output
    std::optional<io::file_identity> expected; // the input must still be the opened file
    bool in_place = false;                     // the rebuilt file replaces the input; `output` is not used
};

struct rebuild_outcome {
    bool cancelled = false;
    outcomes::status error;        // what went wrong and what was kept
    std::vector<std::string> done; // what was made right, one line each, then the warnings
    // A cut copy, rebuilt from the part that is there: what is in the file and what is missing, one
    // sentence ("2,314 of 4,320 pictures, 1:36 of 3:00, are in the file; the rest of the copy is
    // missing"); empty for a whole file.
    std::string salvaged;
    // About a file written all the same ("PATH: was rebuilt without its owner, ..."), one line each.
    std::vector<std::string> warnings;

    bool ok() const { return !cancelled && !error; }
};

using rebuild_function = std::function<rebuild_outcome(const rebuild_request&, const io::copy_observer&)>;

// Asks for the output (proposing <title>_rebuilt.dpg, refusing the opened file itself) and the version,
// asks before replacing an existing file, rebuilds with progress and Cancel as a job, and tells what
// was done; `open_written` gets the written file when the user wants it opened.
void rebuild_opened_file(mod_dpg& dpg, const rebuild_function& rebuild,
                         std::function<void(const std::string&)> open_written);

} // namespace flow
