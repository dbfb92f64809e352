/*
 * Finds out when two files of one run would land in the same output. Each output is remembered
 * with its source under two keys, the file's identity and its normalised path, and a lookup tries
 * them in that order. The check before a batch uses two such records: one filled with all inputs
 * first, one that grows as outputs are accepted.
 */
#include "written_outputs.h"

#include "texts.h"

#include "io/file_identity.h"

namespace velmux_cli {

std::string written_outputs::earlier_source(const std::string& output) const
{
    // Identity finds a file reached by another name, such as a hard link; the path below serves
    // when no identity can be had.
    if (const auto identity = io::path_identity(output)) {
        if (const auto found = by_identity_.find({identity->device, identity->inode}); found != by_identity_.end()) {
            return found->second;
        }
    }
    const auto found = by_path_.find(io::normalised_path(output));
    return found != by_path_.end() ? found->second : std::string();
}

void written_outputs::add(const std::string& output, const std::string& source)
{
    if (const auto identity = io::path_identity(output)) {
        // emplace leaves an existing entry alone, so the first source noted for a file stays its
        // answer.
        by_identity_.emplace(std::pair{identity->device, identity->inode}, source);
    }
    by_path_.emplace(io::normalised_path(output), source);
}

std::vector<outcomes::status> output_clashes(const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& outputs)
{
    // Needs one output for each input, in the same order. An entry left empty means the output may
    // be written.
    std::vector<outcomes::status> clashes(inputs.size());
    written_outputs run_inputs;
    for (const auto& input : inputs) {
        run_inputs.add(input, input);
    }
    written_outputs claimed;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // This input as its own output is the single file's case, which the command itself refuses.
        if (const auto input = run_inputs.earlier_source(outputs[i]);
            !input.empty() && !io::same_file(input, inputs[i])) {
            clashes[i] = outcomes::with_kept(outcomes::failure(outcomes::kind::output_is_run_input, inputs[i]),
                                             outcomes::kept::nothing_for_this);
            clashes[i]->other = outputs[i];
        } else if (const auto first = claimed.earlier_source(outputs[i]); !first.empty()) {
            clashes[i] = outcomes::output_taken(inputs[i], outputs[i], first);
        } else {
            // With a/01.dpg and b/01.dpg both going to out/01.mkv, the first claims it here and
            // the second is refused above, naming a/01.dpg.
            claimed.add(outputs[i], inputs[i]);
        }
    }
    return clashes;
}

} // namespace velmux_cli
