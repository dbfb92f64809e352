#include "utf8_arguments.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose definitions it uses.
#include <shellapi.h>

#include <memory>
#endif

namespace velmux_cli {
namespace {

#ifdef _WIN32
// Fills `values` from the UTF-16 command line; false when the system cannot give or convert it.
bool read_wide_command_line(std::vector<std::string>& values)
{
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!wide) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.get()[i], -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            return false;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        if (WideCharToMultiByte(CP_UTF8, 0, wide.get()[i], -1, value.data(), size, nullptr, nullptr) != size) {
            return false;
        }
        value.pop_back(); // the terminating null
        values.push_back(std::move(value));
    }
    return true;
}
#endif

} // namespace

utf8_arguments::utf8_arguments(int argc, char** argv)
{
#ifdef _WIN32
    if (!read_wide_command_line(values_)) {
        values_.clear();
        values_.assign(argv, argv + argc); // the code page's text is better than none
    }
#else
    values_.assign(argv, argv + argc);
#endif
    for (auto& value : values_) {
        pointers_.push_back(value.data());
    }
    pointers_.push_back(nullptr);
}

} // namespace velmux_cli
