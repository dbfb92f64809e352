#include "cores.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace io {

int usable_cores()
{
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return std::popcount(static_cast<unsigned long long>(process));
    }
#else
    // A set large enough for any machine's CPU numbers: sched_getaffinity fails with EINVAL on a set
    // smaller than the kernel's, so it grows until the call succeeds.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int count = got ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got) {
            return std::max(count, 1);
        }
        if (errno != EINVAL) {
            break;
        }
    }
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace io
