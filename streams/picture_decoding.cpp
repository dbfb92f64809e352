/*
 * Parses a place in a video given as seconds or a percentage, and turns it into a picture number
 * from 0 to the last one.
 */
#include "picture_decoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace streams {

std::optional<picture_time> parse_picture_time(std::string_view text)
{
    picture_time at;
    at.percent = !text.empty() && text.back() == '%';
    if (at.percent) {
        text.remove_suffix(1);
    }
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, at.value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(at.value) || at.value < 0 ||
        (at.percent && at.value > 100)) {
        return std::nullopt;
    }
    return at;
}

std::int64_t picture_number_at(picture_time at, std::int64_t pictures, double fps)
{
    if (pictures <= 0) {
        return 0;
    }
    const double number = at.percent ? std::floor(static_cast<double>(pictures) * at.value / 100.0)
                                     : std::floor(at.value * std::max(fps, 0.0));
    // The cap at 9e18 keeps the cast within int64_t. 100% of 200 pictures gives 200, which the
    // outer min lowers to 199.
    return std::min(static_cast<std::int64_t>(std::min(number, 9e18)), pictures - 1);
}

} // namespace streams
