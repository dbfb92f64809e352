#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names as a terminal shows them. Paths are taken as UTF-8, as everywhere in velmux-cli, whatever the
// user's locale; a byte that is not part of a valid UTF-8 sequence is shown escaped, never sent raw.
namespace velmux_cli {

// `name` in ls's quoting for a terminal (its default since coreutils 8.25, --quoting-style=shell-escape):
// as it is when nothing in it is special to a shell; else in single quotes ('my film.dpg'), or double
// quotes for a name whose only special character is a single quote ("it's.dpg"); control characters,
// DEL, C1 controls, characters the C library calls unprintable and bytes that are not UTF-8 as $'...'
// escapes between the quoted runs: a line break in "a\nb" shows as 'a'$'\n''b'. What is shown is a
// shell word that gives `name` back, so it can be pasted into a command line. (For a name that holds
// both a single quote and such a character, ls adds quotes of its own here and there; this form is the
// plain one.)
std::string shell_quoted(std::string_view name);

// The columns `text` takes on a terminal: 2 for a wide or full-width character (CJK, most emoji), 0
// for a combining or zero-width one, 1 for the others; a byte that is not UTF-8 counts 1. From the C
// library's tables of its UTF-8 locale; on Windows, where the C library has none, one column per
// character.
std::size_t display_width(std::string_view text);

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text);

} // namespace velmux_cli
