#pragma once

#include <cstddef>
#include <string>

namespace dpg {

// The platform's directory separator: the backslash on Windows; on Linux, where a backslash is an
// ordinary file-name character, the slash.
#ifdef _WIN32
constexpr char directory_separator = '\\';
#else
constexpr char directory_separator = '/';
#endif

// The text after the last directory separator of path; empty when there is none.
std::string Get_FileTitle(const std::string& path);

// The longest file name, in bytes, that the usual file systems hold (Linux's NAME_MAX; in UTF-16
// units, which a UTF-8 name never has more of than bytes, it is Windows' limit too).
constexpr std::size_t name_max = 255;

// stem followed by suffix, the stem shortened at a UTF-8 character boundary where both together would
// be longer than name_max bytes.
std::string fitting_name(const std::string& stem, const std::string& suffix);

// The window's proposal: a file title without its last four characters (its extension, as a rule)
// followed by suffix. A title of four characters or fewer is kept whole rather than leaving an empty
// stem, and a long one is shortened to fit (fitting_name).
std::string default_output_name(const std::string& title, const std::string& suffix);

// velmux-cli's name for an output: the file name without its last extension ("abc" and "x.y" give
// "abc" and "x"; a name starting with its only dot is kept whole) followed by suffix, shortened to fit.
std::string stem_output_name(const std::string& file_name, const std::string& suffix);

} // namespace dpg
