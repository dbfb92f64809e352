#pragma once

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

// A file title without its last four characters (its extension, as a rule) followed by suffix;
// a title of four characters or fewer leaves the suffix alone.
std::string default_output_name(const std::string& title, const std::string& suffix);

} // namespace dpg
