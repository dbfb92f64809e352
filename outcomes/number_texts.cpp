/*
 * Turns integers, real numbers and times into text with fixed rules, so the result does not depend
 * on the program's locale. Integer forms build on one plain decimal text, to which grouping or a
 * counted word is added. Real numbers are rounded first and laid out digit by digit afterwards. No
 * state is kept between calls.
 */
#include "number_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace outcomes {

std::string integer_text(std::int64_t value)
{
    return std::to_string(value);
}

std::string grouped_integer_text(std::int64_t value)
{
    auto digits = integer_text(value);
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    // Runs from the right, so an insertion never shifts a position still to be visited: 4320 gets
    // its comma at index 1. The strict comparison keeps a comma from the front of 432 and, through
    // `first`, from behind the sign of -432.
    for (auto at = digits.size(); at > first + 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string count_text(std::int64_t count, const char* one, const char* many)
{
    return integer_text(count) + " " + (count == 1 ? one : many);
}

std::string real_text(double value, char decimal_separator)
{
    // Round to 15 significant digits, then lay the digits out without an exponent.
    std::array<char, 64> buffer{};
    // One digit before the point and 14 after it make the 15. A sum such as 0.1 + 0.2 comes out as
    // 3.00000000000000e-01 and ends as "0.3".
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific, 14);
    std::string scientific(buffer.data(), result.ptr);
    const auto e = scientific.find('e');
    if (e == std::string::npos) {
        return scientific; // inf or nan
    }
    const bool negative = scientific[0] == '-';
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    const int exponent = std::stoi(scientific.substr(e + 1));
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    // Returning before the sign is applied makes negative zero plain "0".
    if (digits == "0") {
        return "0";
    }
    std::string whole;
    std::string fraction;
    // The exponent places the point among the digits. 0.05 has digits "5" and exponent -2, so one
    // zero precedes them; 1500 has "15" and 3, so two zeros follow; 29.97 has "2997" and 1, which
    // splits into "29" and "97".
    if (exponent < 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
        whole = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
        fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    std::string text = negative ? "-" + whole : whole;
    if (!fraction.empty()) {
        text += decimal_separator;
        text += fraction;
    }
    return text;
}

std::string play_time_text(double seconds)
{
    // Rounding once to whole milliseconds, before splitting, lets a carry reach the minutes:
    // 59.9996 becomes 60000 and prints "1:00.000", not "0:60.000". Negative times count as zero.
    const auto millis = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(millis / 60000),
                  static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
    return text;
}

} // namespace outcomes
