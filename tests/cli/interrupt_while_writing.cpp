// Loaded into velmux-cli with LD_PRELOAD: the first file the program creates (an output's temporary,
// named or unnamed) is created, and then SIGINT goes to the whole process, as Ctrl+C sends it, while
// that file holds a part of an output.
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

bool creates(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t mode_of(int flags, va_list arguments)
{
    return creates(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

template <typename Real, typename... Arguments>
int open_then_interrupt(const char* name, int flags, Arguments... arguments)
{
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
    const int descriptor = real(arguments...);
    if (descriptor >= 0 && creates(flags) && !interrupted.exchange(true)) {
        kill(getpid(), SIGINT);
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
    return open_then_interrupt<int (*)(const char*, int, mode_t)>("open", flags, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(const char*, int, mode_t)>("open64", flags, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(int, const char*, int, mode_t)>("openat", flags, folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_then_interrupt<int (*)(int, const char*, int, mode_t)>("openat64", flags, folder, path, flags, mode);
}
}
