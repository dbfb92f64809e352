/*
 * Words the complaints about a command line. The validators put their bounds or lists into text
 * once, when they are made, and give CLI11 a function that answers an accepted value with an empty
 * string and a refused one with a sentence. command_problem looks at the raw arguments by itself,
 * while usage_problem_line takes an error that CLI11 has raised and adds where the help is.
 */
#include "option_checks.h"

#include "texts.h"

#include "dpg/text_forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velmux_cli {
namespace {

std::string number_text(double value)
{
    return dpg::real_text(value, '.');
}

// True when the whole text is one number that fits the type. from_chars stops at the first
// character it cannot use, so "12x" fails on the comparison with the end; a leading space or plus
// sign fails too, and a number too large for the type comes back as an error.
template <typename Number> bool parse_whole(const std::string& text, Number& value)
{
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

// "0, 1, 2 and 4" in a message, "0, 1, 2 or 4" in the help.
template <typename Values> std::string list_text(const Values& values, std::string_view last_joint)
{
    std::string text;
    std::size_t i = 0;
    for (const auto& value : values) {
        // The first value is tested for first, so a list of one has no joint. Of 0, 1, 2, 4 the
        // value at i = 3 meets i + 1 == 4 and gets the last joint; those at 1 and 2 get a comma.
        text += (i == 0 ? "" : i + 1 == values.size() ? std::string(last_joint) : std::string(", ")) + value;
        ++i;
    }
    return text;
}

std::string range_text(const std::string& lowest, const std::string& highest)
{
    return lowest + " to " + highest;
}

std::string help_of(const CLI::App& program)
{
    std::string help(text::program_name);
    // Without a filter CLI11 lists the subcommands it met while parsing, so a failed "scan" is
    // sent to the help of scan and not to the general one.
    for (const auto* command : program.get_subcommands()) {
        help += " " + command->get_name();
    }
    return help + " --help";
}

} // namespace

CLI::Validator number_within(double lowest, double highest)
{
    const auto range = range_text(number_text(lowest), number_text(highest));
    return {[lowest, highest, range](std::string& value) -> std::string {
                double number = 0;
                const auto* end = value.data() + value.size();
                const auto [stop, error] = std::from_chars(value.data(), end, number);
                // from_chars also reads "inf" and "nan" as numbers; isfinite refuses them before
                // the bounds are compared.
                if (value.empty() || error != std::errc() || stop != end || !std::isfinite(number)) {
                    return value + " is not a number";
                }
                return number >= lowest && number <= highest ? std::string() : value + " is outside " + range;
            },
            range};
}

CLI::Validator whole_within(std::int64_t lowest, std::int64_t highest)
{
    const auto range = range_text(dpg::integer_text(lowest), dpg::integer_text(highest));
    return {[lowest, highest, range](std::string& value) -> std::string {
                std::int64_t number = 0;
                // A number beyond 64 bits fails here too, and is told as not whole rather than as
                // outside the range.
                if (!parse_whole(value, number)) {
                    return value + " is not a whole number";
                }
                return number >= lowest && number <= highest ? std::string() : value + " is outside " + range;
            },
            range};
}

CLI::Validator whole_at_least(std::int64_t lowest)
{
    const auto least = dpg::integer_text(lowest) + " or more";
    return {[lowest, least](std::string& value) -> std::string {
                std::int64_t number = 0;
                if (!parse_whole(value, number)) {
                    return value + " is not a whole number";
                }
                return number >= lowest ? std::string() : value + " is not " + least;
            },
            least};
}

CLI::Validator one_of(std::initializer_list<int> values)
{
    std::vector<std::string> names;
    for (const int value : values) {
        names.push_back(dpg::integer_text(value));
    }
    // The validator outlives this call but the array behind an initializer_list does not, so the
    // lambda owns a copy.
    const std::vector<int> allowed(values);
    const auto listed = list_text(names, " and ");
    return {[allowed, listed](std::string& value) -> std::string {
                int number = 0;
                // The numbers are compared, not their texts: "04" passes for 4.
                if (parse_whole(value, number) && std::find(allowed.begin(), allowed.end(), number) != allowed.end()) {
                    return {};
                }
                return value + " is not one of " + listed;
            },
            list_text(names, " or ")};
}

CLI::Validator one_of(std::vector<std::string> names)
{
    const std::vector<std::string> allowed(std::move(names));
    const auto listed = list_text(allowed, " and ");
    return {[allowed, listed](std::string& value) -> std::string {
                // Names must match exactly, upper and lower case included.
                return std::find(allowed.begin(), allowed.end(), value) != allowed.end()
                           ? std::string()
                           : value + " is not one of " + listed;
            },
            list_text(allowed, " or ")};
}

std::string usage_problem_line(const CLI::App& program, const CLI::Error& error)
{
    std::string what = error.what();
    // CLI11 begins its own sentences with a capital ("The following arguments were not expected").
    if (dynamic_cast<const usage_refusal*>(&error) == nullptr && what.size() > 1 &&
        std::isupper(static_cast<unsigned char>(what[0])) && std::islower(static_cast<unsigned char>(what[1]))) {
        // "The following" becomes "the following", while a word whose second letter is a capital
        // too keeps its form.
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    return text::problem(what + "; see '" + help_of(program) + "'");
}

std::string command_problem(const CLI::App& program, int argc, const char* const* argv)
{
    const auto commands_help = "; see '" + std::string(text::program_name) + " --help' for the commands";
    // The first argument without a leading dash decides. A request for help or the version ends
    // the search only when it comes before that argument.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            return {};
        }
        if (argument.starts_with('-')) {
            continue;
        }
        // This filter lets through all subcommands the program defines; the call without one gives
        // those already parsed.
        for (const auto* command : program.get_subcommands([](const CLI::App*) { return true; })) {
            if (command->get_name() == argument) {
                return {};
            }
        }
        return text::problem("unknown command '" + std::string(argument) + "'" + commands_help);
    }
    return text::problem("no command given" + commands_help);
}

} // namespace velmux_cli
