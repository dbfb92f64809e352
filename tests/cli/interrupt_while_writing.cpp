// Loaded into velmux-cli with LD_PRELOAD: the first file the program creates (an output's temporary,
// named or unnamed) is created, and then SIGINT goes to the whole process, as Ctrl+C sends it, while
// that file holds a part of an output. Three variables change that: VELMUX_INTERRUPT_NAME, a text the
// created file's path must hold to count; VELMUX_INTERRUPT_AT, which created file (1, 2, ...) the signal
// follows; VELMUX_INTERRUPT_SIGNAL, its number.
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> created{0};

int setting(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

// Whether this creation of `path` is the one the signal follows.
bool is_the_one(const char* path)
{
    const char* wanted = std::getenv("VELMUX_INTERRUPT_NAME");
    if (wanted != nullptr && (path == nullptr || std::strstr(path, wanted) == nullptr)) {
        return false;
    }
    return ++created == setting("VELMUX_INTERRUPT_AT", 1);
}

bool creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t mode_of(int flags, va_list arguments)
{
    return creates(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

template <typename Real, typename... Arguments>
int open_then_interrupt(const char* name, const char* path, int flags, Arguments... arguments)
{
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
    const int descriptor = real(arguments...);
    if (descriptor >= 0 && creates(flags) && !interrupted && is_the_one(path) && !interrupted.exchange(true)) {
        kill(getpid(), setting("VELMUX_INTERRUPT_SIGNAL", SIGINT));
    }
    return descriptor;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(const char*, int, mode_t)>("open", path, flags, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(const char*, int, mode_t)>("open64", path, flags, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(int, const char*, int, mode_t)>("openat", path, flags, folder, path, flags,
                                                                       mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(int, const char*, int, mode_t)>("openat64", path, flags, folder, path, flags,
                                                                       mode);
}

// glibc's fopen opens without going through open(), so a temporary made by fopen (a named one, where
// the file system has no unnamed files) is caught here.
FILE* fopen(const char* path, const char* mode)
{
    static const auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen"));
    FILE* file = real(path, mode);
    if (file != nullptr && std::strchr(mode, 'w') != nullptr && !interrupted && is_the_one(path) &&
        !interrupted.exchange(true)) {
        kill(getpid(), setting("VELMUX_INTERRUPT_SIGNAL", SIGINT));
    }
    return file;
}

FILE* fopen64(const char* path, const char* mode)
{
    return fopen(path, mode);
}
}
