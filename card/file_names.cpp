/*
 * Turns any name into one a FAT card takes, noting each kind of change, and numbers names that
 * would clash. The text is walked one UTF-8 sequence at a time by a strict decoder, which the
 * cleaning, measuring and cutting all share, so a cut falls between whole characters. Lengths are
 * counted in UTF-16 units, not bytes, because FAT long names are limited that way. Case is folded
 * for ASCII letters only.
 */
#include "file_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace card {
namespace {

constexpr std::string_view refused_characters = "\\/:*?\"<>|";

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ascii_folded(std::string_view a, std::string_view b)
{
    // The form of std::equal with both ends also compares lengths, so a name is not equal to a
    // longer one that starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

// The length in bytes of the UTF-8 sequence at the start of `text`, or nullopt when it is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::optional<std::size_t> sequence_length(std::string_view text, std::uint32_t& code_point)
{
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the test
    // for ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; the loops that call this stop at
    // the end of the text.
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    // The lead byte gives the length and the top bits of the code point. The minimum is the
    // smallest code point that needs that length: C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = code_point << 6 | (byte(i) & 0x3Fu);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        // The code point may already hold a refused or partial value here, so callers should use
        // it only when a length is returned.
        return std::nullopt;
    }
    return length;
}

void add_fault(std::vector<name_fault>& faults, name_fault fault)
{
    if (std::find(faults.begin(), faults.end(), fault) == faults.end()) {
        faults.push_back(fault);
    }
}

bool strip_trailing_dots_and_blanks(std::string& name)
{
    const auto kept = name.find_last_not_of(". ");
    // A name of nothing but dots and blanks has no character to keep and becomes empty.
    const auto size = kept == std::string::npos ? 0 : kept + 1;
    const bool stripped = size != name.size();
    name.resize(size);
    return stripped;
}

// The length of the device name that `name` begins with, before its extension; 0 when it is none.
std::size_t device_name_length(std::string_view name)
{
    // Cut at the first dot, not the last, and without blanks before it: "con .tar.gz" gives "con",
    // so 3.
    auto base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    const bool plain_device =
        std::any_of(plain.begin(), plain.end(), [&](auto d) { return same_ascii_folded(base, d); });
    const bool numbered_device =
        base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
        (same_ascii_folded(base.substr(0, 3), "com") || same_ascii_folded(base.substr(0, 3), "lpt"));
    return plain_device || numbered_device ? base.size() : 0;
}

// The first `units` UTF-16 units' worth of whole characters of valid UTF-8 text.
std::string_view first_units(std::string_view text, std::size_t units)
{
    std::size_t at = 0;
    std::size_t counted = 0;
    while (at < text.size()) {
        std::uint32_t code_point = 0;
        const auto length = sequence_length(text.substr(at), code_point).value_or(1);
        const std::size_t width = code_point >= 0x10000 ? 2 : 1;
        // A character beyond U+FFFF takes two units and is kept whole or left out: with room for
        // 2, "a" followed by an emoji gives only "a".
        if (counted + width > units) {
            break;
        }
        counted += width;
        at += length;
    }
    return text.substr(0, at);
}

// The extension kept when a long name is cut: a short one after the last dot, not the whole name.
std::size_t extension_start(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A dot at the start, as in ".profile", begins no extension, and neither does a tail of more
    // than 16 units, dot included. The name's size is returned then, which makes the extension
    // empty.
    if (dot == std::string_view::npos || dot == 0 || utf16_units(name.substr(dot)) > 16) {
        return name.size();
    }
    return dot;
}

std::string fit_length(std::string_view name, std::size_t units)
{
    const auto dot = extension_start(name);
    const auto extension = name.substr(dot);
    const auto extension_units = utf16_units(extension);
    // Keeps the subtraction below from wrapping under zero. With a limit of 255, a name ending in
    // ".dpg" keeps 251 units of its stem.
    if (extension_units >= units) {
        return std::string(first_units(name, units));
    }
    return std::string(first_units(name.substr(0, dot), units - extension_units)) + std::string(extension);
}

} // namespace

std::size_t utf16_units(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        const auto length = sequence_length(text.substr(at), code_point);
        units += length && code_point >= 0x10000 ? 2 : 1;
        at += length.value_or(1);
    }
    return units;
}

name_on_card card_name(std::string_view name)
{
    name_on_card result;
    auto& faults = result.faults;
    std::string& used = result.name;
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t code_point = 0;
        const auto length = sequence_length(name.substr(at), code_point);
        if (!length) {
            add_fault(faults, name_fault::not_utf8);
            used += '_';
            // Moves on by one byte only, so decoding picks up again at the next valid character; a
            // three-byte sequence cut to two bytes gives two underscores.
            ++at;
            continue;
        }
        if (code_point < 0x20) {
            add_fault(faults, name_fault::control_character);
            // The range test must come before the cast to char, which would drop the high bits:
            // U+013A would turn into 0x3A, a colon.
            used += '_';
        } else if (code_point < 0x80 &&
                   refused_characters.find(static_cast<char>(code_point)) != std::string_view::npos) {
            add_fault(faults, name_fault::refused_character);
            used += '_';
        } else {
            used.append(name.substr(at, *length));
        }
        at += *length;
    }
    // Done before the device check and the length check, so both see the name as it will be used.
    if (strip_trailing_dots_and_blanks(used)) {
        add_fault(faults, name_fault::trailing_dot_or_blank);
    }
    if (const auto device = device_name_length(used); device > 0) {
        add_fault(faults, name_fault::device_name);
        // Goes right after the device part, where it breaks the match: "con.txt" becomes
        // "con_.txt". It adds a unit, so the length is checked afterwards.
        used.insert(device, 1, '_');
    }
    if (utf16_units(used) > max_name_units) {
        add_fault(faults, name_fault::too_long);
        used = fit_length(used, max_name_units);
        // The cut can leave a dot or blank at the end. No fault is added for it, as the cut itself
        // is already noted.
        strip_trailing_dots_and_blanks(used);
    }
    // Comes last because stripping can leave nothing: "..." ends as "_" with both
    // trailing_dot_or_blank and empty noted.
    if (used.empty()) {
        add_fault(faults, name_fault::empty);
        used.assign(1, '_');
    }
    return result;
}

bool same_name_on_card(std::string_view a, std::string_view b)
{
    return same_ascii_folded(a, b);
}

std::string numbered_name(std::string_view name, int number)
{
    const std::string suffix = " (" + std::to_string(number) + ")";
    const auto dot = extension_start(name);
    std::string stem(name.substr(0, dot));
    const std::string extension(name.substr(dot));
    // The min keeps the unsigned subtraction from wrapping. For " (2)" and ".dpg", 4 units each,
    // the stem may take 247.
    const auto room = max_name_units - std::min(max_name_units, utf16_units(suffix) + utf16_units(extension));
    stem = std::string(first_units(stem, room));
    return stem + suffix + extension;
}

} // namespace card
