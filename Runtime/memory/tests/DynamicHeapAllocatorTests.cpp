/*
 * Checks a heap that serves requests from pools it makes on demand and sends those too big for
 * them to separate large allocations. The constructor arguments that matter here are the pool
 * size, the threshold below which requests get pools of their own (0 for none), the locking switch
 * and an optional bucket allocator placed in front. Many tests follow one pattern: allocate, see
 * from the pool and large counts which path was taken, release, and expect the counters to be back
 * at zero. Others read the bytes in front of a large block, or capture the log of a request that
 * must fail.
 */
#include "Runtime/memory/DynamicHeapAllocator.h"

#include "Runtime/memory/BucketAllocator.h"
#include "Runtime/memory/Tlsf.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

TEST(DynamicHeapAllocatorTest, RequestsAreRoundedToAlignmentThenToTheirClassStep)
{
    // The two steps show in 5000: it first becomes 5008, a multiple of 16, and then 5120. For 1000
    // the alignment alone gives 1008, which the second step leaves as it is.
    const struct { size_t size, rounded; } cases[] = {{1, 16}, {32, 32}, {48, 48}, {100, 112}, {1000, 1008}, {5000, 5120}, {1 << 20, 1 << 20}};
    for (const auto& c : cases)
        EXPECT_EQ(c.rounded, DynamicHeapAllocator::RoundedRequestSize(c.size, 16)) << c.size;
    // Rounding up this size would wrap around; 0 reports that, and no valid request in the table
    // rounds to it.
    EXPECT_EQ(0u, DynamicHeapAllocator::RoundedRequestSize(SIZE_MAX - 8, 16));
}

TEST(DynamicHeapAllocatorTest, QuarterOfThePoolOrMoreGoesToTheLargePath)
{
    DynamicHeapAllocator heap(4 * MiB, 0, true, nullptr, "TEST_HEAP");

    // No pool yet: a quarter of the pool size is a large allocation.
    void* quarter = heap.Allocate(MiB, 16);
    ASSERT_NE(nullptr, quarter);
    EXPECT_EQ(1, heap.GetLargeAllocationCount());
    EXPECT_EQ(0, heap.GetPoolCount(false));

    // Once the first pool exists and can serve it, the same request lives there.
    void* small = heap.Allocate(100, 16);
    // 100 bytes is far below a quarter of the pool size, so this request makes the first pool.
    EXPECT_EQ(1, heap.GetPoolCount(false));
    void* pooled = heap.Allocate(MiB, 16);
    EXPECT_EQ(1, heap.GetLargeAllocationCount());

    // More than the pool size is always large.
    void* huge = heap.Allocate(5 * MiB, 16);
    EXPECT_EQ(2, heap.GetLargeAllocationCount());
    // A large allocation reports exactly the size asked for, whereas a pool block reports its TLSF
    // block size, which can be greater.
    EXPECT_EQ(5 * MiB, heap.GetPtrSize(huge));

    // Pool blocks and large ones are released in a mixed order; the heap has to find out from the
    // pointer alone which path each came from.
    for (void* ptr : {quarter, small, pooled, huge})
    {
        EXPECT_TRUE(heap.Contains(ptr));
        EXPECT_TRUE(heap.TryDeallocate(ptr));
    }
    EXPECT_EQ(0, heap.GetLargeAllocationCount());
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0u, heap.GetReservedMemorySize());
    EXPECT_EQ(0u, heap.GetNumberOfAllocations());
}

TEST(DynamicHeapAllocatorTest, LastReleaseInAPoolReturnsThePool)
{
    DynamicHeapAllocator heap(MiB, 0, false, nullptr, "TEST_HEAP");
    void* first = heap.Allocate(1000, 16);
    void* second = heap.Allocate(3000, 16);
    EXPECT_EQ(MiB, heap.GetReservedMemorySize());
    // Pool blocks are charged with their TLSF block size, not with the 1000 and 3000 bytes
    // requested.
    EXPECT_EQ(tlsf_block_size(first) + tlsf_block_size(second), heap.GetAllocatedMemorySize());
    EXPECT_EQ(2u, heap.GetNumberOfAllocations());
    EXPECT_EQ(heap.GetAllocatedMemorySize(), heap.GetPeakAllocatedMemorySize());

    heap.Deallocate(first);
    // The second block still lives in the pool, so the pool must stay.
    EXPECT_EQ(MiB, heap.GetReservedMemorySize());
    heap.Deallocate(second);
    EXPECT_EQ(0u, heap.GetReservedMemorySize());
    EXPECT_EQ(0, heap.GetPoolCount(false));
    // With the pool gone its address range belongs to nobody; the stale pointer is only compared,
    // not read.
    EXPECT_FALSE(heap.Contains(first));
}

TEST(DynamicHeapAllocatorTest, SmallRequestsLiveInPoolsOfTheirOwn)
{
    DynamicHeapAllocator heap(4 * MiB, 1024, false, nullptr, "TEST_HEAP");
    void* small = heap.Allocate(512, 16);
    EXPECT_EQ(1, heap.GetPoolCount(true));
    EXPECT_EQ(0, heap.GetPoolCount(false));
    void* large = heap.Allocate(1024, 16); // rounded to 1024: not below the threshold
    EXPECT_EQ(1, heap.GetPoolCount(false));
    heap.Deallocate(small);
    heap.Deallocate(large);
    EXPECT_EQ(0, heap.GetPoolCount(true) + heap.GetPoolCount(false));
}

TEST(DynamicHeapAllocatorTest, NewPoolsAreMadeWhenThePoolsAreFullAndServeFromTheFront)
{
    DynamicHeapAllocator heap(MiB, 0, true, nullptr, "TEST_HEAP");
    std::vector<void*> blocks;
    // 200 KiB stays below the 256 KiB that make a quarter of the pool, so a full pool leads to a
    // new one and not to a large allocation. A pool holds five such blocks at most, and the loop
    // ends with the first block of the third pool.
    while (heap.GetPoolCount(false) < 3)
        blocks.push_back(heap.Allocate(200 * 1024, 16));
    EXPECT_EQ(0, heap.GetLargeAllocationCount());
    EXPECT_EQ(3 * MiB, heap.GetReservedMemorySize());
    for (void* ptr : blocks)
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(ptr) % 16);
    for (void* ptr : blocks)
        heap.Deallocate(ptr);
    EXPECT_EQ(0u, heap.GetReservedMemorySize());
    EXPECT_TRUE(heap.CheckIntegrity());
}

TEST(DynamicHeapAllocatorTest, LargeBlockKeepsTheGapFillAndLengthBeforeItsHeader)
{
    DynamicHeapAllocator heap(4 * MiB, 0, true, nullptr, "TEST_HEAP");
    // Half the pool size with no pool present takes the large path. The odd 3 bytes would reveal
    // any rounding of the recorded size.
    const size_t size = 2 * MiB + 3;
    unsigned char* ptr = static_cast<unsigned char*>(heap.Allocate(size, 64));
    ASSERT_NE(nullptr, ptr);
    EXPECT_TRUE(IsAligned(ptr, 64));
    EXPECT_EQ(size, heap.GetPtrSize(ptr));

    uint64_t header;
    memcpy(&header, ptr - 8, sizeof(header));
    // The header holds twice the size, with the lowest bit telling whether a gap precedes it:
    // 2097155 is stored as 4194310, or as 4194311 with a gap.
    EXPECT_EQ(uint64_t(size) * 2, header & ~uint64_t(1));
    if ((header & 1) != 0)
    {
        uint32_t gap;
        // The gap's length takes the gap's own last four bytes, right before the header.
        memcpy(&gap, ptr - 12, sizeof(gap));
        ASSERT_GE(gap, 8u);
        ASSERT_LT(gap, 64u);
        const unsigned char* start = ptr - 8 - gap;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(start) % 16);
        // Stops four bytes early, where the length begins: in a gap of 24, bytes 0 to 19 hold the
        // fill and 20 to 23 the length.
        for (uint32_t i = 0; i + 4 < gap; ++i)
            EXPECT_EQ(0xAA, start[i]);
    }
    EXPECT_EQ(size, heap.GetAllocatedMemorySize());
    EXPECT_EQ(size, heap.GetReservedMemorySize());
    // 71 is the 8-byte header plus the 63 bytes of padding that an alignment of 64 may need at
    // worst; it does not depend on the actual gap.
    EXPECT_EQ(64u + 7u, heap.GetOverheadMemorySize());
    heap.Deallocate(ptr);
    EXPECT_EQ(0u, heap.GetOverheadMemorySize());
}

TEST(DynamicHeapAllocatorTest, ReallocationGrowsInPlaceMovesAndKeepsContents)
{
    DynamicHeapAllocator heap(MiB, 0, false, nullptr, "TEST_HEAP");
    char* block = static_cast<char*>(heap.Allocate(100, 16));
    // Nine bytes include the terminator, which the string comparisons after each move rely on.
    memcpy(block, "contents", 9);

    // The rest of the pool follows the block: it grows in place.
    char* grown = static_cast<char*>(heap.Reallocate(block, 5000, 16));
    EXPECT_EQ(block, grown);
    EXPECT_STREQ("contents", grown);
    // The grown block replaces the old size in the counter and is not added to it.
    EXPECT_EQ(tlsf_block_size(grown), heap.GetAllocatedMemorySize());

    // A size the pool cannot hold moves the block to the large path, and back.
    char* large = static_cast<char*>(heap.Reallocate(grown, 2 * MiB, 16));
    EXPECT_EQ(1, heap.GetLargeAllocationCount());
    EXPECT_STREQ("contents", large);
    char* back = static_cast<char*>(heap.Reallocate(large, 64, 16));
    EXPECT_EQ(0, heap.GetLargeAllocationCount());
    EXPECT_STREQ("contents", back);

    // Size zero releases the block, so null means success here and the old pointer must not be
    // used again.
    EXPECT_EQ(nullptr, heap.Reallocate(back, 0, 16));
    EXPECT_EQ(0u, heap.GetNumberOfAllocations());
    void* fresh = heap.Reallocate(nullptr, 10, 16);
    EXPECT_TRUE(heap.Contains(fresh));
    heap.Deallocate(fresh);
}

TEST(DynamicHeapAllocatorTest, ForeignPointersAreNotOwned)
{
    DynamicHeapAllocator heap(MiB, 0, true, nullptr, "TEST_HEAP");
    // Gives the heap a pool to search, so that the refusals below do not come merely from an empty
    // heap.
    void* own = heap.Allocate(64, 16);
    int local = 0;
    void* system = malloc(64);
    EXPECT_FALSE(heap.Contains(&local));
    EXPECT_FALSE(heap.Contains(system));
    EXPECT_FALSE(heap.TryDeallocate(system));
    EXPECT_EQ(0u, heap.GetPtrSize(system));
    // Null counts as handled, while a foreign pointer is answered with false and stays with its
    // owner, which is why the system block is freed separately.
    EXPECT_TRUE(heap.TryDeallocate(nullptr));
    free(system);
    heap.Deallocate(own);
}

TEST(DynamicHeapAllocatorTest, OverflowingRoundingIsLogged)
{
    DynamicHeapAllocator heap(MiB, 0, true, nullptr, "TEST_HEAP");
    LogCapture capture;
    LogOutputKind kind;
    EXPECT_EQ(nullptr, heap.Allocate(SIZE_MAX - 8, 16));
    // The kind is filled in only through this call, so the test must stop here if the message is
    // absent; otherwise an unset value would be compared.
    ASSERT_TRUE(capture.Contains("Size overflow in allocator.", &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind);
}

TEST(DynamicHeapAllocatorTest, ExhaustedSystemHeapIsProbedFiveTimes)
{
    DynamicHeapAllocator heap(MiB, 0, true, nullptr, "TEST_HEAP");
    LogCapture capture;
    // 2 to the power of 60 is the 1152921504606846976 in the messages. It passes the rounding
    // without overflow, so the failure comes from the system heap.
    const size_t huge = size_t(1) << 60;
    EXPECT_EQ(nullptr, heap.Allocate(huge, 16));
    for (int probe = 1; probe <= 4; ++probe)
        EXPECT_TRUE(capture.Contains("DynamicHeapAllocator allocation probe " + std::to_string(probe) + " failed - Could not get memory for large allocation 1152921504606846976.\n"));
    // The fifth failure is reported by the out-of-memory message instead of a probe message.
    EXPECT_FALSE(capture.Contains("allocation probe 5"));
    EXPECT_TRUE(capture.Contains("DynamicHeapAllocator out of memory - Could not get memory for large allocation 1152921504606846976!\n"));
}

TEST(DynamicHeapAllocatorTest, BucketAllocatorInFrontServesSmallRequests)
{
    // Declared before the heap that points to it, so it is destroyed after the heap. Its sizes end
    // at 8 times 16, which is 128 bytes.
    BucketAllocator bucket("TEST_BUCKET", 16, 8, 4 * MiB, 1);
    DynamicHeapAllocator heap(MiB, 0, true, &bucket, "TEST_HEAP");
    void* small = heap.Allocate(64, 16);
    // The size would fit the bucket, but its elements are aligned to 16 only, so the heap serves
    // this one.
    void* aligned = heap.Allocate(64, 32);
    EXPECT_TRUE(bucket.Contains(small));
    EXPECT_FALSE(bucket.Contains(aligned));
    EXPECT_TRUE(heap.Contains(small));
    EXPECT_EQ(64u, heap.GetPtrSize(small));
    // Reallocated past the bucket's sizes, the block moves into the heap.
    void* moved = heap.Reallocate(small, 500, 16);
    EXPECT_FALSE(bucket.Contains(moved));
    // The move released the bucket element as well as copying it.
    EXPECT_EQ(0u, bucket.GetAllocatedMemorySize());
    heap.Deallocate(moved);
    heap.Deallocate(aligned);
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
}

TEST(DynamicHeapAllocatorTest, LockedHeapServesManyThreads)
{
    DynamicHeapAllocator heap(MiB, 0, true, nullptr, "TEST_HEAP");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // The thread number is captured by value, because the loop changes it while the threads
        // run.
        threads.emplace_back([&heap, t] {
            std::vector<unsigned char*> blocks;
            for (int i = 0; i < 2000; ++i)
            {
                const size_t size = 16 + size_t((i * 37 + t * 11) % 3000);
                unsigned char* ptr = static_cast<unsigned char*>(heap.Allocate(size, 16));
                // Sizes run from 16 to 3015, so both marked bytes lie inside the block.
                ptr[0] = ptr[size - 1] = static_cast<unsigned char>(t);
                blocks.push_back(ptr);
                // Each third round releases the oldest block, 667 of 2000, so threads free and
                // allocate at the same time while their lists keep growing. The push above ensures
                // that the list is not empty.
                if (i % 3 == 0)
                {
                    heap.Deallocate(blocks.front());
                    blocks.erase(blocks.begin());
                }
            }
            for (unsigned char* ptr : blocks)
            {
                // Another number here would mean that two threads were given overlapping memory.
                EXPECT_EQ(t, ptr[0]);
                heap.Deallocate(ptr);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still change the counters.
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0u, heap.GetReservedMemorySize());
}
