#include "text_forms.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace dpg {

std::string integer_text(std::int64_t value)
{
    return std::to_string(value);
}

std::string grouped_integer_text(std::int64_t value)
{
    auto digits = integer_text(value);
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    for (auto at = digits.size(); at > first + 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string count_text(std::int64_t count, const char* one, const char* many)
{
    return integer_text(count) + " " + (count == 1 ? one : many);
}

std::string offset_text(std::int32_t value)
{
    std::array<char, 9> hex{};
    std::snprintf(hex.data(), hex.size(), "%X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return std::string(hex.data()) + "h (" + integer_text(value) + ")";
}

std::string size_text(std::int32_t value, size_text_end end)
{
    constexpr std::int32_t mebibyte = 1024 * 1024;
    return integer_text(value) + " bytes (" + integer_text(value / mebibyte) +
           (end == size_text_end::blank ? " MB) " : " MB)");
}

std::string real_text(double value, char decimal_separator)
{
    // Round to 15 significant digits, then lay the digits out without an exponent.
    std::array<char, 64> buffer{};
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
    if (digits == "0") {
        return "0";
    }
    std::string whole;
    std::string fraction;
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

double dpg_frames_per_second(std::int16_t fps)
{
    return static_cast<double>(fps) / 256.0;
}

int dpg_whole_frame_rate(std::int16_t fps)
{
    return fps / 256;
}

} // namespace dpg
