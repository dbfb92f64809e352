/*
 * Expects io::usable_cores to equal the size of the calling thread's affinity mask, first as found
 * and then after narrowing it, so an answer remembered from the first call would fail. On Windows
 * no test is compiled.
 */
#include "io/cores.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#endif

namespace {

#ifndef _WIN32
// The mask of the calling thread, set for the test's length and put back after it.
class narrowed_mask {
public:
    narrowed_mask() { sched_getaffinity(0, sizeof saved_, &saved_); }
    ~narrowed_mask() { sched_setaffinity(0, sizeof saved_, &saved_); }
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_{};
};

TEST(cores, countsTheMaskNotTheMachine)
{
    narrowed_mask mask;
    const int allowed = CPU_COUNT(&mask.saved());
    ASSERT_GT(allowed, 0);
    EXPECT_EQ(io::usable_cores(), allowed);

    cpu_set_t first_two;
    CPU_ZERO(&first_two);
    int kept = 0;
    // Takes the first two CPUs of the old mask; where it allows one, kept stays at 1.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mask.saved())) {
            CPU_SET(cpu, &first_two);
            ++kept;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof first_two, &first_two), 0);
    EXPECT_EQ(io::usable_cores(), kept);
}
#endif

} // namespace
