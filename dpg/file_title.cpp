#include "file_title.h"

namespace dpg {

std::string Get_FileTitle(const std::string& path)
{
    const auto separator = path.rfind(directory_separator);
    return separator == std::string::npos ? std::string() : path.substr(separator + 1);
}

std::string default_output_name(const std::string& title, const std::string& suffix)
{
    // Titles are UTF-8: drop four characters, not four bytes.
    auto end = title.size();
    for (int dropped = 0; dropped < 4 && end > 0; ++dropped) {
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0U) == 0x80U);
    }
    return title.substr(0, end) + suffix;
}

} // namespace dpg
