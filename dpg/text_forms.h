#pragma once

#include "outcomes/number_texts.h"

#include <cstdint>
#include <string>

// The text forms of numbers that every window and the player's command line use.
namespace dpg {

// The forms of plain numbers are the outcomes' (outcomes/number_texts.h).
using outcomes::count_text;
using outcomes::grouped_integer_text;
using outcomes::integer_text;
using outcomes::real_text;

// Upper-case hexadecimal (a negative value as its 32-bit two's complement), "h (", the decimal value, ")".
std::string offset_text(std::int32_t value);

// The decimal value, " bytes (", whole mebibytes rounded toward zero, " MB)"; the main window's
// rows end in one more blank.
enum class size_text_end { blank, none };
std::string size_text(std::int32_t value, size_text_end end);

// Frames per second of a DPG header's Fps field (times 256) as a real number.
double dpg_frames_per_second(std::int16_t fps);

// The DPG frame rate as a whole number: Fps divided by 256, truncated toward zero.
int dpg_whole_frame_rate(std::int16_t fps);

} // namespace dpg
