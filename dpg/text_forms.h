#pragma once

#include <cstdint>
#include <string>

// The text forms of numbers that every window and the player's command line use.
namespace dpg {

// Signed decimal, no grouping, no leading zeros.
std::string integer_text(std::int64_t value);

// The same with a comma between groups of three digits, as a sentence for people shows a count: "4,320".
std::string grouped_integer_text(std::int64_t value);

// A count and the word for it: "1 entry", "2 entries".
std::string count_text(std::int64_t count, const char* one, const char* many);

// Upper-case hexadecimal (a negative value as its 32-bit two's complement), "h (", the decimal value, ")".
std::string offset_text(std::int32_t value);

// The decimal value, " bytes (", whole mebibytes rounded toward zero, " MB)"; the main window's
// rows end in one more blank.
enum class size_text_end { blank, none };
std::string size_text(std::int32_t value, size_text_end end);

// Up to 15 significant digits, no trailing zeros, no exponent, no separator for whole values.
std::string real_text(double value, char decimal_separator);

// Frames per second of a DPG header's Fps field (times 256) as a real number.
double dpg_frames_per_second(std::int16_t fps);

// The DPG frame rate as a whole number: Fps divided by 256, truncated toward zero.
int dpg_whole_frame_rate(std::int16_t fps);

} // namespace dpg
