/*
 * Derives output file names from paths and titles by pure string work, without touching the disk.
 * Both name makers cut an ending off and hand the rest to fitting_name, which keeps UTF-8
 * characters whole.
 */
#include "file_title.h"

namespace dpg {

std::string Get_FileTitle(const std::string& path)
{
    const auto separator = path.rfind(directory_separator);
    return separator == std::string::npos ? std::string() : path.substr(separator + 1);
}

namespace {

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

} // namespace

std::string fitting_name(const std::string& stem, const std::string& suffix)
{
    // Past this test the suffix is shorter than name_max, so the room left for the stem is at
    // least one byte and stem[end] lies inside the stem.
    if (stem.size() + suffix.size() <= name_max || suffix.size() >= name_max) {
        return stem + suffix;
    }
    auto end = name_max - suffix.size();
    // stem[end] is the first byte dropped. With 251 bytes of room and a three-byte character
    // starting at 250, end steps back to 250 and the character goes whole.
    while (end > 0 && is_continuation_byte(stem[end])) {
        --end;
    }
    return stem.substr(0, end) + suffix;
}

std::string default_output_name(const std::string& title, const std::string& suffix)
{
    // Titles are UTF-8: drop four characters, not four bytes.
    auto end = title.size();
    // "é.avi" has 6 bytes; four passes leave end at 2, which keeps both bytes of the "é".
    for (int dropped = 0; dropped < 4 && end > 0; ++dropped) {
        do {
            --end;
        } while (end > 0 && is_continuation_byte(title[end]));
    }
    return fitting_name(end > 0 ? title.substr(0, end) : title, suffix);
}

std::string stem_output_name(const std::string& file_name, const std::string& suffix)
{
    const auto dot = file_name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    return fitting_name(has_extension ? file_name.substr(0, dot) : file_name, suffix);
}

} // namespace dpg
