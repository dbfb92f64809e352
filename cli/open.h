#pragma once

#include "exit_codes.h"

#include "dpg/dpg_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Opening one file of the command line: the file, or why not, as a code, a kind and a message.
namespace velmux_cli {

struct opened_file {
    std::optional<dpg::dpg_file> file;
    std::unique_ptr<io::input_file> input; // with the file: what it was read from, still open
    exit_code code = done;
    std::string_view error_kind; // with a failure: cannot_open, not_dpg or short_header
    std::string message;         // with a failure: the text for the user, one line "PATH: what happened"
};

opened_file open_file(const std::string& path);

using opened_work = std::function<file_end(const std::string& path, const dpg::dpg_file& file)>;
using failed_open = std::function<void(const std::string& path, const opened_file& failure)>;

// The files of a command, opened in turn. One that does not open is told in one line on `err`,
// counted with its code and handed to `failed`; one that opens goes to `work`, whose end is counted.
batch_outcome each_opened_file(const std::vector<std::string>& files, std::ostream& err, const opened_work& work,
                               const failed_open& failed = {});

// The same for work that reads the files further: it is given the file that was opened, still open.
using opened_input_work =
    std::function<file_end(const std::string& path, const dpg::dpg_file& file, io::input_file& input)>;
batch_outcome each_opened_input(const std::vector<std::string>& files, std::ostream& err,
                                const opened_input_work& work);

// The end of a command's batch: its output flushed, the summary after more than one file; the worst
// code.
exit_code end_batch(const batch_outcome& outcome, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
