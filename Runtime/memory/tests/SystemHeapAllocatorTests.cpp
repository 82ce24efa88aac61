/*
 * Each test builds its own SystemHeapAllocator, takes blocks from it and then checks what the
 * allocator knows about them: which addresses it owns, the header in front of a block, the byte
 * counters and the number of 4 GiB regions in use. Blocks are released before a test ends, because
 * the closing checks expect the counters or the region count to be back at zero.
 */
#include "Runtime/memory/SystemHeapAllocator.h"

#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Compared with the captured log text, so it must match the allocator's message letter for letter,
// unusual spelling included.
const char kManyRegions[] = "Using memoryadresses from more that 16GB of memory";
}

TEST(SystemHeapAllocatorTest, OwnsExactlyTheLiveBlocksItHandedOut)
{
    SystemHeapAllocator heap("TEST_SYSTEM");
    std::vector<void*> blocks;
    // The sizes sit on both sides of the 16-byte alignment (15, 16, 17) and run from one byte to
    // well past a page.
    for (size_t size : {1, 15, 16, 17, 100, 4096, 100000})
        blocks.push_back(heap.Allocate(size, 16));
    int local = 0;
    void* foreign = malloc(64);
    EXPECT_FALSE(heap.Contains(&local));
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.Contains(nullptr));
    // A refused release must leave the block untouched, which is why the test can still pass it to
    // free at the end.
    EXPECT_FALSE(heap.TryDeallocate(foreign));
    for (void* ptr : blocks)
    {
        EXPECT_TRUE(heap.Contains(ptr));
        // Only the block's own address is known, not the bytes inside it.
        EXPECT_FALSE(heap.Contains(static_cast<char*>(ptr) + 16));
    }
    for (void* ptr : blocks)
        EXPECT_TRUE(heap.TryDeallocate(ptr));
    for (void* ptr : blocks)
        EXPECT_FALSE(heap.Contains(ptr));
    EXPECT_EQ(0, heap.GetRegionCount());
    free(foreign);
}

TEST(SystemHeapAllocatorTest, BlocksCarryTheHeaderedLayoutAndAreCounted)
{
    SystemHeapAllocator heap("TEST_SYSTEM");
    const size_t overheadBefore = heap.GetOverheadMemorySize();
    unsigned char* ptr = static_cast<unsigned char*>(heap.Allocate(1000, 64));
    EXPECT_TRUE(IsAligned(ptr, 64));
    EXPECT_EQ(1000u, heap.GetPtrSize(ptr));
    uint64_t header;
    // The 8 bytes before the block hold the size shifted left by one, with bit 0 as a flag: 1000
    // becomes 2000, or 2001 when a padding gap precedes the header.
    memcpy(&header, ptr - 8, sizeof(header));
    EXPECT_EQ(2000u, header & ~uint64_t(1));
    if ((header & 1) != 0)
    {
        uint32_t gap;
        memcpy(&gap, ptr - 12, sizeof(gap));
        // The gap ends where the header starts, and its last 4 bytes hold its own length. With a
        // gap of 16 the loop checks ptr - 24 to ptr - 13. Writing i + 4 < gap keeps the unsigned
        // arithmetic from wrapping for a gap below 4.
        for (uint32_t i = 0; i + 4 < gap; ++i)
            EXPECT_EQ(0xAA, ptr[-8 - int(gap) + int(i)]);
    }
    EXPECT_EQ(1000u, heap.GetAllocatedMemorySize());
    // The 1000 requested bytes plus 23 bytes of bookkeeping. The overhead check below is only a
    // lower bound, since the tree's nodes are counted there as well.
    EXPECT_EQ(1023u, heap.GetReservedMemorySize());
    EXPECT_GE(heap.GetOverheadMemorySize(), overheadBefore + 23);
    EXPECT_EQ(1u, heap.GetNumberOfAllocations());
    memset(ptr, 0x11, 1000);
    heap.Deallocate(ptr);
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0u, heap.GetReservedMemorySize());
    EXPECT_EQ(0u, heap.GetOverheadMemorySize()); // the tree's nodes are gone too
    EXPECT_EQ(1000u, heap.GetPeakAllocatedMemorySize());
}

TEST(SystemHeapAllocatorTest, ReallocationKeepsContentsAndOwnership)
{
    SystemHeapAllocator heap("TEST_SYSTEM");
    // A request that cannot be met returns null and must not be counted; the exact byte counts
    // checked in the loop would show it.
    EXPECT_EQ(nullptr, heap.Allocate(size_t(1) << 62, 16));
    char* ptr = static_cast<char*>(heap.Reallocate(nullptr, 32, 16));
    strcpy(ptr, "system heap block");
    // The steps grow, shrink and change the alignment. The smallest size, 18, is exactly the 17
    // characters of the text plus its terminator, so no step cuts the text short.
    const struct { size_t size; uint32_t alignment; } steps[] = {{100000, 16}, {64, 256}, {20, 16}, {5000, 4096}, {18, 16}};
    for (const auto& step : steps)
    {
        char* moved = static_cast<char*>(heap.Reallocate(ptr, step.size, step.alignment));
        ASSERT_NE(nullptr, moved);
        EXPECT_TRUE(IsAligned(moved, step.alignment));
        EXPECT_EQ(0, memcmp(moved, "system heap block", step.size < 18 ? step.size : 18)) << step.size;
        EXPECT_EQ(step.size, heap.GetPtrSize(moved));
        EXPECT_TRUE(heap.Contains(moved));
        // Equality shows that the old size left the counter when the new one entered it, whether
        // or not the block moved.
        EXPECT_EQ(step.size, heap.GetAllocatedMemorySize());
        ptr = moved;
    }
    // A refused reallocation leaves the block registered and valid.
    EXPECT_EQ(nullptr, heap.Reallocate(ptr, size_t(1) << 62, 16));
    EXPECT_TRUE(heap.Contains(ptr));
    EXPECT_STREQ("system heap block", ptr);
    heap.Deallocate(ptr);
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0, heap.GetRegionCount());
}

// Blocks from more than five 4 GiB regions are tracked too, so each one is
// released through its real start. The heap is taken into further regions with
// blocks of many size classes (a sanitizer's heap gives each class its own
// region) and, where needed, with blocks large enough to be mapped one by one.
TEST(SystemHeapAllocatorTest, BlocksBeyondFiveRegionsAreTrackedAndReleased)
{
    SystemHeapAllocator heap("TEST_SYSTEM");
    LogCapture capture;
    std::vector<void*> blocks;
    std::set<uint64_t> regions;
    // A null result is skipped, so running out of memory only means fewer regions. The upper 32
    // address bits number the 4 GiB region: 0x7f1200001000 gives 0x7f12.
    auto add = [&](size_t size) {
        void* ptr = heap.Allocate(size, 16);
        if (ptr == nullptr)
            return;
        blocks.push_back(ptr);
        regions.insert(uint64_t(reinterpret_cast<uintptr_t>(ptr)) >> 32);
    };
    // Sizes grow by a quarter plus 16 (16, 36, 61, 92 and so on) up to 1 MiB, stopping early once
    // seven regions are reached.
    for (size_t size = 16; size <= (size_t(1) << 20) && regions.size() < 7; size += size / 4 + 16)
        add(size);
    for (int i = 0; i < 40 && regions.size() < 7; ++i)
        add(size_t(1) << 30);
    if (regions.size() < 6)
    {
        // GTEST_SKIP returns from the test, so the blocks have to be released first.
        for (void* ptr : blocks)
            heap.Deallocate(ptr);
        GTEST_SKIP() << "the system heap stayed within " << regions.size() << " regions";
    }

    EXPECT_EQ(int(regions.size()), heap.GetRegionCount());
    // Noted once, however many regions lie beyond the fifth.
    EXPECT_EQ(1, capture.Count(kManyRegions));
    LogOutputKind kind;
    // ASSERT ends the test when the message is absent, so kind is not read without having been
    // set.
    ASSERT_TRUE(capture.Contains(kManyRegions, &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind);
    for (void* ptr : blocks)
        EXPECT_TRUE(heap.Contains(ptr));
    for (void* ptr : blocks)
        EXPECT_TRUE(heap.TryDeallocate(ptr));
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0u, heap.GetNumberOfAllocations());
    EXPECT_EQ(0, heap.GetRegionCount());
}

TEST(SystemHeapAllocatorTest, ThreadsShareTheHeap)
{
    SystemHeapAllocator heap("TEST_SYSTEM");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&heap, t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 5000; ++i)
            {
                // Sizes range from 16 to 515 bytes, and t shifts the sequence so that the threads
                // ask for different sizes in the same round.
                blocks.push_back(heap.Allocate(16 + size_t((i * 31 + t) % 500), 16));
                if (i % 2 == 1)
                {
                    // Every second round releases the block before the newest one, so 2500 of a
                    // thread's 5000 blocks survive to the final loop. The erase keeps that loop
                    // from releasing a block twice.
                    EXPECT_TRUE(heap.TryDeallocate(blocks[blocks.size() - 2]));
                    blocks.erase(blocks.end() - 2);
                }
            }
            for (void* ptr : blocks)
                EXPECT_TRUE(heap.TryDeallocate(ptr));
        });
    }
    // The joins must come before the counters are read and before heap, which the threads hold by
    // reference, is destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0, heap.GetRegionCount());
}
