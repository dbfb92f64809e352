#pragma once

#include "outcomes/outcome.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmux_cli {

// The outputs one run has written, so that two files of a batch whose outputs have one name (a/01.dpg
// and b/01.dpg into one folder) never write over each other, also with --force. Outputs are told
// apart by the file system's identity of the written file and by their normalised absolute path, not
// by the text of the command line.
class written_outputs {
public:
    // The input whose output `output` already was in this run; empty when none was.
    std::string earlier_source(const std::string& output) const;
    // Notes `output`, just written from `source`.
    void add(const std::string& output, const std::string& source);

private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> by_identity_; // device, file number
    std::map<std::string, std::string> by_path_;
};

// Before a batch whose outputs are known up front starts (and its jobs may run at once): for each
// input, why its output may not be written in this run, or nothing when it may. An
// output that an earlier input of the run also makes, or that is another input of the run, is refused,
// also with --force: the later file of a pair would replace the earlier's result, and an input is never
// written.
std::vector<outcomes::status> output_clashes(const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& outputs);

} // namespace velmux_cli
