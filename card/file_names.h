#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names a card's file system takes. A console's card is FAT (FAT16 or FAT32, long names): a long
// name is at most 255 UTF-16 units, holds none of \ / : * ? " < > | nor a control character, and does
// not end in a dot or a blank (Windows drops those, so the file would be found under another name).
// Windows also refuses the device names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with any
// extension. Names are compared without regard to case, as FAT compares them.
namespace card {

// Why a name cannot be used on the card as it is; every reason that applies.
enum class name_fault {
    refused_character, // one of \ / : * ? " < > |
    control_character, // below U+0020
    not_utf8,          // bytes that are no UTF-8 text
    trailing_dot_or_blank,
    too_long,    // more than 255 UTF-16 units
    device_name, // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension
    empty,       // nothing left, or nothing given
};

struct name_on_card {
    std::string name;               // the name to use; the name given when it needs no change
    std::vector<name_fault> faults; // empty when the given name is used as it is

    bool changed() const { return !faults.empty(); }
};

// The name a file called `name` (UTF-8, one path component) gets on the card: each refused or control
// character and each byte that is not UTF-8 becomes "_", the dots and blanks at the end go, a device
// name gets "_" after it, and a name too long loses the end of its stem, keeping its extension.
name_on_card card_name(std::string_view name);

// The maximum length of a long name on FAT, in UTF-16 units.
inline constexpr std::size_t max_name_units = 255;

// The length of UTF-8 text in UTF-16 units; bytes that are not UTF-8 count one each.
std::size_t utf16_units(std::string_view text);

// The same name for FAT: equal when only the case of ASCII letters differs.
bool same_name_on_card(std::string_view a, std::string_view b);

// `name` with " (N)" before its extension, within the length FAT allows: "clip (2).dpg".
std::string numbered_name(std::string_view name, int number);

} // namespace card
