#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// What velmux-cli says about a command line it cannot run: the checks of option values, in the words
// and the number forms of its other messages ("5 to 30", where CLI11's own say "5.000000 to
// 30.000000"), and every parse error as one line, "velmux-cli: what is wrong; where to look".
namespace velmux_cli {

// A number from `lowest` to `highest`, both included.
CLI::Validator number_within(double lowest, double highest);
// A whole number from `lowest` to `highest`, or from `lowest` up.
CLI::Validator whole_within(std::int64_t lowest, std::int64_t highest);
CLI::Validator whole_at_least(std::int64_t lowest);
// One of a few values.
CLI::Validator one_of(std::initializer_list<int> values);
CLI::Validator one_of(std::vector<std::string> names);

// A command line refused in velmux-cli's own sentence, which its line keeps as it is ("Moonshell 1 does
// not play version 4 files"); CLI11's own sentences begin with a capital that the line takes down.
class usage_refusal : public CLI::ValidationError {
public:
    explicit usage_refusal(const std::string& sentence) : CLI::ValidationError(sentence) {}
};

// The line for a command line that did not parse, naming the help of the command it was for.
std::string usage_problem_line(const CLI::App& program, const CLI::Error& error);

// A first argument that names no command of `program` (an option such as --help aside), or no command
// at all: the line saying so; empty when the arguments name one of its commands or ask for its help
// or version.
std::string command_problem(const CLI::App& program, int argc, const char* const* argv);

} // namespace velmux_cli
