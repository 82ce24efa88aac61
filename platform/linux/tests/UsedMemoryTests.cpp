#include "platform/linux/UsedMemory.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

TEST(UsedMemoryTest, UsedRAMIsBetweenZeroAndTheTotal)
{
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    const uint64_t totalMB = uint64_t(info.totalram) * info.mem_unit / (1024 * 1024);
    const int32_t used = GetUsedRAMInMB();
    EXPECT_GT(used, 0);
    EXPECT_LE(uint64_t(used), totalMB);
}
