#pragma once

#include <functional>
#include <optional>
#include <string>

// Work run where the permission bits hold. Root reads a file whatever its bits say, so a test of what
// a user cannot read runs its work in a child process that has become the user nobody first; any
// other user runs it in place. POSIX only.
namespace velmux_test {

#ifndef _WIN32
struct unprivileged_result {
    std::optional<std::string> output; // what the work returned; nothing when it could not run so
    std::string why_not;               // then, why not: for the test's skip message
};

// `probe` names a file or folder the work must not be able to open: when the child can still open it
// (a system that lets root's child keep its rights), the work does not run and why_not says so.
unprivileged_result run_unprivileged(const std::string& probe, const std::function<std::string()>& work);
#endif

} // namespace velmux_test
