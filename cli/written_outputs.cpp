#include "written_outputs.h"

#include "texts.h"

#include "io/file_io.h"

#include <filesystem>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velmux_cli {
namespace {

// Device and file number of the file a path leads to, through links; Windows gives none here.
std::optional<std::pair<unsigned long long, unsigned long long>> identity_of(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
#endif
}

std::string normalised(const std::string& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(io::to_fs_path(path), error);
    auto resolved = std::filesystem::weakly_canonical(absolute, error);
    auto text = (error ? absolute.lexically_normal() : resolved).generic_u8string();
    std::string key(text.begin(), text.end());
#ifdef _WIN32
    // Windows' file names are the same in either case.
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    return key;
}

} // namespace

std::string written_outputs::earlier_source(const std::string& output) const
{
    if (const auto identity = identity_of(output)) {
        if (const auto found = by_identity_.find(*identity); found != by_identity_.end()) {
            return found->second;
        }
    }
    const auto found = by_path_.find(normalised(output));
    return found != by_path_.end() ? found->second : std::string();
}

void written_outputs::add(const std::string& output, const std::string& source)
{
    if (const auto identity = identity_of(output)) {
        by_identity_.emplace(*identity, source);
    }
    by_path_.emplace(normalised(output), source);
}

std::vector<outcomes::status> output_clashes(const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& outputs)
{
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
            claimed.add(outputs[i], inputs[i]);
        }
    }
    return clashes;
}

} // namespace velmux_cli
