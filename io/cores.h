#pragma once

// The cores this process may run on: its CPU mask (taskset, a container's cpuset, a sandbox), not the
// machine's count, which std::thread::hardware_concurrency() gives. Every count of threads and jobs
// starts from it.
namespace io {

// At least 1.
int usable_cores();

} // namespace io
