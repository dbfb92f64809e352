#pragma once

#include "dpg_fixture.h"
#include "fat_image.h"

#include <gtest/gtest.h>

namespace velmux_test {

#ifdef __linux__
// A test on a FAT card: `image`, an image of `kibibytes` KiB mounted through FUSE, and `sources`, a folder
// for what is sent to it; skipped where no image can be mounted.
template <unsigned kibibytes, unsigned fat_bits = 0> class on_fat_card : public testing::Test {
protected:
    void SetUp() override
    {
        if (!image.refusal().empty()) {
            GTEST_SKIP() << image.refusal();
        }
    }

    const temp_dir dir;
    const temp_dir sources;
    fat_image image{dir.path(), kibibytes, fat_bits};
};
#endif

} // namespace velmux_test
