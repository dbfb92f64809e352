#include "terminal_text.h"

#include <algorithm>
#include <optional>

#ifndef _WIN32
#include <clocale>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>
#endif

namespace velmux_cli {
namespace {

// The code point whose UTF-8 form begins at text[at], and the bytes it takes; none (taking 1 byte) for
// a byte that begins no valid form.
std::optional<char32_t> code_point_at(std::string_view text, std::size_t at, std::size_t& length)
{
    length = 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t count = 0;
    char32_t value = 0;
    char32_t least = 0; // the smallest value of that length: below it the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < count) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    length = count;
    return value;
}

#ifndef _WIN32
// The C library's character tables for UTF-8, whatever locale the user runs in; null where the
// system has no C.UTF-8 (the rules below then stand alone).
locale_t utf8_ctype()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}
#endif

bool printable(char32_t c)
{
    // C0 controls, DEL, C1 controls and the noncharacters, which no font draws.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
        return false;
    }
#ifndef _WIN32
    if (const auto locale = utf8_ctype()) {
        return iswprint_l(static_cast<wint_t>(c), locale) != 0;
    }
#endif
    return true;
}

// Characters that a shell reads as more than themselves, wherever they stand in a word.
bool shell_special(char c)
{
    return std::string_view(" !\"$&'()*;<=>?[\\^`|").find(c) != std::string_view::npos;
}

// Characters that need no quotes in a word, nor in double quotes beside a single quote: ls puts a name
// whose only special character is a single quote in double quotes only when the rest is of these.
bool plain_beside_quote(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view(" %+,-./:@]_").find(c) != std::string_view::npos;
}

void append_escape(std::string& out, unsigned char byte)
{
    static constexpr std::string_view named = "abtnvfr"; // the escapes of 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += named[byte - 7];
    } else {
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

// Printable ASCII, which the names on a card mostly are: shown and counted as they are.
bool plain_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

std::string shell_quoted(std::string_view name)
{
    if (!name.empty() && plain_ascii(name) && name.front() != '#' && name.front() != '~' && name != "{" &&
        name != "}" && std::none_of(name.begin(), name.end(), [](char c) { return c == '\'' || shell_special(c); })) {
        return std::string(name);
    }
    bool unprintable = false;
    bool quote = false;
    bool special = name.empty() || name.front() == '#' || name.front() == '~' || name == "{" || name == "}";
    bool only_quote_special = true;
    for (std::size_t i = 0, length = 0; i < name.size(); i += length) {
        const auto c = code_point_at(name, i, length);
        if (!c || !printable(*c)) {
            unprintable = true;
        } else if (name[i] == '\'') {
            quote = true;
        } else if (shell_special(name[i])) {
            special = true;
        }
        if (name[i] != '\'' && !plain_beside_quote(name[i]) && !(i == 0 && (name[i] == '#' || name[i] == '~'))) {
            only_quote_special = false;
        }
    }
    if (!unprintable && !quote && !special) {
        return std::string(name);
    }
    if (!unprintable && quote && only_quote_special) {
        return "\"" + std::string(name) + "\"";
    }
    // Single quotes around the printable runs, each single quote of the name as \' outside them, and
    // each run of other characters as one $'...' of escaped bytes.
    std::string out = "'";
    bool inside = true;
    bool escaping = false;
    for (std::size_t i = 0, length = 0; i < name.size(); i += length) {
        const auto c = code_point_at(name, i, length);
        if (!c || !printable(*c)) {
            if (!escaping) {
                out += inside ? "'$'" : "$'";
                inside = false;
                escaping = true;
            }
            for (std::size_t k = 0; k < length; ++k) {
                append_escape(out, static_cast<unsigned char>(name[i + k]));
            }
            continue;
        }
        if (escaping) {
            out += '\'';
            escaping = false;
        }
        if (name[i] == '\'') {
            out += inside ? "'\\''" : "\\''";
        } else {
            if (!inside) {
                out += '\'';
            }
            out.append(name.substr(i, length));
        }
        inside = true;
    }
    // Closes the last quoted run, or the last $'...'.
    out += '\'';
    return out;
}

std::size_t display_width(std::string_view text)
{
    if (plain_ascii(text)) {
        return text.size();
    }
    std::size_t columns = 0;
#ifdef _WIN32
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        code_point_at(text, i, length);
        ++columns;
    }
#else
    const auto locale = utf8_ctype();
    const auto previous = locale ? uselocale(locale) : static_cast<locale_t>(nullptr);
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const auto c = code_point_at(text, i, length);
        const int width = c && locale ? wcwidth(static_cast<wchar_t>(*c)) : 1;
        columns += width < 0 ? 1 : static_cast<std::size_t>(width);
    }
    if (locale) {
        uselocale(previous);
    }
#endif
    return columns;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        if (!code_point_at(text, i, length)) {
            return false;
        }
    }
    return true;
}

} // namespace velmux_cli
