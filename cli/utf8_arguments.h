#pragma once

#include <string>
#include <vector>

namespace velmux_cli {

// The command line's arguments as UTF-8, which is what the core takes for paths. On Windows main()'s
// argv is in the ANSI code page, where a name such as "Книга.dpg" has become "?????.dpg"; the
// arguments are taken from the UTF-16 command line instead. Elsewhere they are argv as it is.
class utf8_arguments {
public:
    utf8_arguments(int argc, char** argv);
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> values_;
    std::vector<char*> pointers_; // into values_, ending with a null pointer as argv does
};

} // namespace velmux_cli
