/*
 * Checks that the debug allocator puts a block right before a guard page, so that an overrun
 * faults at the write that causes it. The first tests work in the test process and compare
 * addresses, counters and log output with what the allocator reports, asking the kernel whether a
 * released page is gone. The death tests make the overrun in a child process, through one small
 * helper, and vary the guard mode, which is set before the block it applies to is allocated. The
 * last one reaches the allocator through the memory manager's command-line switch.
 */
#include "Runtime/memory/DebugAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>

namespace
{
// Whether the page holding the address is mapped (mincore fails on unmapped pages).
bool IsMapped(const void* address, size_t pageSize)
{
    // mincore writes one byte per page, so a single byte is enough for the one page asked about.
    // It rejects an address that is not page-aligned, hence the mask: with 4096-byte pages 0x12345
    // becomes 0x12000.
    unsigned char resident;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(pageSize - 1));
    return mincore(page, pageSize, &resident) == 0;
}

void WriteOneBytePast(char* block, size_t size)
{
    // The stored value is never read, so without volatile the compiler could drop the write and no
    // fault would occur.
    volatile char* end = block + size;
    *end = 1;
}
}

TEST(DebugAllocatorTest, BlocksEndAtTheirGuardPage)
{
    DebugAllocator debug("TEST_DEBUG");
    const size_t page = debug.GetPageSize();
    EXPECT_EQ(2, debug.GetGuardMode());
    const struct { size_t size; uint32_t alignment; } cases[] = {{64, 16}, {4096, 16}, {1, 16}, {100, 64}, {10000, 4096}};
    for (const auto& c : cases)
    {
        char* ptr = static_cast<char*>(debug.Allocate(c.size, c.alignment));
        ASSERT_NE(nullptr, ptr);
        EXPECT_TRUE(IsAligned(ptr, c.alignment));
        const uintptr_t end = reinterpret_cast<uintptr_t>(ptr) + c.size;
        // The end rounded up to a page is where the guard must start. A block of 100 bytes aligned
        // to 64 has to start 128 bytes before it, which leaves 28 bytes unguarded.
        const uintptr_t guard = (end + page - 1) & ~uintptr_t(page - 1);
        // As close to the guard as the alignment allows.
        EXPECT_LT(guard - end, size_t(c.alignment));
        if (c.size % c.alignment == 0)
        {
            EXPECT_EQ(0u, end % page) << "the byte after the block starts the guard page";
        }
        EXPECT_TRUE(debug.Contains(ptr));
        EXPECT_EQ(c.size, debug.GetPtrSize(ptr));
        memset(ptr, 0x33, c.size);
        debug.Deallocate(ptr);
        // The pointer serves only as an address here; reading through it would fault.
        EXPECT_FALSE(IsMapped(ptr, page));
    }
    EXPECT_EQ(0u, debug.GetAllocatedMemorySize());
    EXPECT_EQ(0u, debug.GetReservedMemorySize());
}

TEST(DebugAllocatorTest, CountersFollowTheMappings)
{
    DebugAllocator debug("TEST_DEBUG");
    const size_t page = debug.GetPageSize();
    void* ptr = debug.Allocate(100, 16);
    // The sum is rounded up to whole pages. With 4096-byte pages it is 8323, so the mapping takes
    // 12288 bytes and the overhead is 12188.
    const size_t mapping = (100 + 2 * page + 16 + 15 + page - 1) / page * page;
    EXPECT_EQ(100u, debug.GetAllocatedMemorySize());
    EXPECT_EQ(mapping, debug.GetReservedMemorySize());
    EXPECT_EQ(mapping - 100, debug.GetOverheadMemorySize());
    EXPECT_EQ(1u, debug.GetNumberOfAllocations());
    debug.Deallocate(ptr);
    // The peak is read after the release, to show that it does not fall with the current size.
    EXPECT_EQ(100u, debug.GetPeakAllocatedMemorySize());
    EXPECT_EQ(0u, debug.GetNumberOfAllocations());
}

TEST(DebugAllocatorTest, ReallocationCopiesIntoANewMapping)
{
    DebugAllocator debug("TEST_DEBUG");
    char* ptr = static_cast<char*>(debug.Reallocate(nullptr, 10, 16));
    strcpy(ptr, "debug");
    char* grown = static_cast<char*>(debug.Reallocate(ptr, 9000, 16));
    EXPECT_NE(ptr, grown);
    EXPECT_STREQ("debug", grown);
    char* shrunk = static_cast<char*>(debug.Reallocate(grown, 3, 16));
    // Three bytes leave no room for the terminator, so the string comparison used above would read
    // past the block.
    EXPECT_EQ(0, memcmp(shrunk, "deb", 3));
    // Only the last block still counts: both moves released the mapping they copied from.
    EXPECT_EQ(3u, debug.GetAllocatedMemorySize());
    debug.Deallocate(shrunk);
    debug.Deallocate(nullptr);
    EXPECT_FALSE(debug.Contains(nullptr));
    EXPECT_EQ(0u, debug.GetPtrSize(nullptr));
    int local[4] = {};
    EXPECT_FALSE(debug.Contains(&local[2]));
}

// The header keeps the distance to the mapping start and the overhead in 16 bits
// each: alignments whose blocks it cannot describe are refused with an error naming
// the alignment, and the ones it can are unmapped whole.
TEST(DebugAllocatorTest, LargeAlignmentsAreServedOrRefusedNeverMisrecorded)
{
    DebugAllocator debug("TEST_DEBUG");
    const size_t page = debug.GetPageSize();
    // 65536 is the first power of two that 16 bits cannot hold, and 32768 the last that they can.
    const struct { uint32_t alignment; bool served; } cases[] = {{16384, true}, {32768, true}, {65536, false}, {131072, false}, {1u << 24, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        // Made anew for each case, so that a message from an earlier alignment cannot satisfy the
        // check.
        LogCapture capture;
        char* ptr = static_cast<char*>(debug.Allocate(8, c.alignment));
        if (!c.served)
        {
            EXPECT_EQ(nullptr, ptr);
            EXPECT_TRUE(capture.Contains(std::to_string(c.alignment)));
            if (ptr != nullptr)
                debug.Deallocate(ptr);
        }
        else
        {
            ASSERT_NE(nullptr, ptr);
            EXPECT_TRUE(IsAligned(ptr, c.alignment));
            // Only the 8 requested bytes may be missing from the overhead; an overhead cut to 16
            // bits would break this sum.
            EXPECT_EQ(debug.GetReservedMemorySize(), debug.GetOverheadMemorySize() + 8);
            memset(ptr, 0x44, 8);
            debug.Deallocate(ptr);
            EXPECT_FALSE(IsMapped(ptr, page));
        }
        // Holds for both outcomes: a refused request must leave no mapping and no count behind.
        EXPECT_EQ(0u, debug.GetReservedMemorySize());
        EXPECT_EQ(0u, debug.GetAllocatedMemorySize());
        EXPECT_EQ(0u, debug.GetNumberOfAllocations());
    }
}

TEST(DebugAllocatorDeathTest, InaccessibleGuardPageCatchesAnOverrun)
{
    // The threadsafe style runs the test binary again for the child, which repeats the set-up
    // below and overruns a block of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DebugAllocator debug("TEST_DEBUG");
    char* ptr = static_cast<char*>(debug.Allocate(64, 16));
    EXPECT_DEATH(WriteOneBytePast(ptr, 64), "");
    // The fault happened in the child, so the block in this process is intact and is released as
    // usual.
    debug.Deallocate(ptr);
}

TEST(DebugAllocatorDeathTest, ReadOnlyGuardPageCatchesWritesOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DebugAllocator debug("TEST_DEBUG");
    debug.SetGuardMode(1);
    char* ptr = static_cast<char*>(debug.Allocate(64, 16));
    // 64 is a multiple of the alignment, so index 64 is the first byte of the guard page.
    EXPECT_EQ(0, static_cast<volatile char*>(ptr)[64]); // readable
    EXPECT_DEATH(WriteOneBytePast(ptr, 64), "");
    debug.Deallocate(ptr);

    // Mode 0 leaves the page writable.
    debug.SetGuardMode(0);
    ptr = static_cast<char*>(debug.Allocate(64, 16));
    // Runs in the test process itself: a fault here would end the whole run.
    WriteOneBytePast(ptr, 64);
    debug.Deallocate(ptr);
}

// The manager's debug set-up: an overrun of a labelled block faults. Runs in the
// death test's child, which exits normally only when the overrun went unnoticed.
namespace
{
void OverrunUnderDebugAllocator(MemoryLabel label)
{
    static const char* argv[] = {"player", "-debugallocator"};
    SetupCommandLine(2, argv);
    GetMemoryManager().InitializeMainThread();
    char* block = static_cast<char*>(MallocWithLabel(48, 16, label));
    // A normal exit makes the death test fail, so a block routed to another allocator cannot pass
    // by dying for some other reason.
    if (std::string(AllocatorNameOf(block)) != "ALLOC_DEBUG")
        _exit(0);
    WriteOneBytePast(block, 48);
    _exit(0);
}
}

TEST(DebugAllocatorDeathTest, DebugAllocatorSwitchGuardsLabelledBlocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (MemoryLabel label : {kMemDefault, kMemTempAlloc, kMemString})
        EXPECT_DEATH(OverrunUnderDebugAllocator(label), "") << GetMemoryLabelName(label);
}
