#pragma once

#include "outcomes/outcome.h"

#include <algorithm>
#include <map>
#include <utility>

// What velmux-cli returns to the shell. With several files the worst outcome of the batch wins, so a
// script sees it: the highest code that occurred, except that any failure outranks a salvaged file.
namespace velmux_cli {

enum exit_code : int {
    done = 0,          // everything asked for was done
    usage_error = 1,   // the command line could not be understood
    not_dpg_data = 2,  // a file is not a DPG file, or a stream it names lies outside it
    io_failure = 3,    // a file could not be read or written, or an existing output was kept
    check_finding = 4, // a check found an error in a file
    salvaged = 5,      // a cut copy was rebuilt from the part that is there: the rest is missing
};

// The code of a failure: 2 for what an input holds, 3 for the rest.
inline exit_code code_of(const outcomes::outcome& failure)
{
    return outcomes::is_input_fault(failure.kind) ? not_dpg_data : io_failure;
}

// How bad an outcome is for a batch: a salvaged file was written, so every failure outranks it.
inline int weight(exit_code code)
{
    return code == salvaged ? 1 : code == done ? 0 : static_cast<int>(code) + 1;
}

// How a file ended, as a batch's summary tells it: by its code, except the ways of ending with code 3
// with nothing wrong in the file, which say what was kept or left undone rather than that a file could
// not be read or written.
enum class ended {
    by_code,
    existing_kept, // an output at its path, which replacing was not asked for, was kept
    output_of_run, // its output is another file of the run: another input's output, or an input
    cancelled,     // the user stopped it (Ctrl+C)
    not_sent,      // a send that had stopped before it
};

// A file's code, and the way it ended; a code alone ends by its code.
struct file_end {
    file_end(exit_code with = done, ended way = ended::by_code) : code(with), how(way) {}
    exit_code code;
    ended how;
};

// How a file ended that failed with `failure`, with the code `code` (code_of's unless a command says
// otherwise).
inline file_end end_of(const outcomes::outcome& failure, exit_code code)
{
    switch (failure.kind) {
    case outcomes::kind::existing_kept: return {code, ended::existing_kept};
    case outcomes::kind::output_taken:
    case outcomes::kind::output_is_run_input: return {code, ended::output_of_run};
    case outcomes::kind::cancelled: return {code, ended::cancelled};
    default: return {code, ended::by_code};
    }
}

inline file_end end_of(const outcomes::outcome& failure)
{
    return end_of(failure, code_of(failure));
}

// The outcome of a batch of files: each file adds its own end, and the summary tells how many files
// ended with each code, in each way.
class batch_outcome {
public:
    void add(file_end end)
    {
        ++files_;
        ++counts_[{end.code, end.how}];
        if (weight(end.code) > weight(worst_)) {
            worst_ = end.code;
        }
    }
    int files() const { return files_; }
    // How many files ended with `code`, however they ended, and each code and way that occurred, from 0 up.
    int count(exit_code code) const
    {
        int files = 0;
        for (const auto& [end, count] : counts_) {
            files += end.first == code ? count : 0;
        }
        return files;
    }
    const std::map<std::pair<exit_code, ended>, int>& counts() const { return counts_; }
    exit_code worst() const { return worst_; }

private:
    int files_ = 0;
    std::map<std::pair<exit_code, ended>, int> counts_;
    exit_code worst_ = done;
};

} // namespace velmux_cli
