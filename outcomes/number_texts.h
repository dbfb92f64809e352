#pragma once

#include <cstdint>
#include <string>

// The text forms of numbers that every window, velmux-cli and the player's command line use, and the
// outcomes' words with them.
namespace outcomes {

// Signed decimal, no grouping, no leading zeros.
std::string integer_text(std::int64_t value);

// The same with a comma between groups of three digits, as a sentence for people shows a count: "4,320".
std::string grouped_integer_text(std::int64_t value);

// A count and the word for it: "1 entry", "2 entries".
std::string count_text(std::int64_t count, const char* one, const char* many);

// Up to 15 significant digits, no trailing zeros, no exponent, no separator for whole values.
std::string real_text(double value, char decimal_separator);

// A time as the player shows it, "m:ss.mmm" ("0:02.040"), minutes not bounded.
std::string play_time_text(double seconds);

} // namespace outcomes
