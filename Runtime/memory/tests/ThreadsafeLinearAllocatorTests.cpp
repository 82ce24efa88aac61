/*
 * Exercises a linear allocator that cuts pieces from fixed-size blocks by moving an offset forward
 * and reuses a block once its last piece is released. Requests that do not fit go to the manager's
 * TempOverflow allocator, so the tests watch that allocator next to the one under test. Frame
 * maintenance ages the blocks and logs the leaks, which LogCapture picks up. The last test passes
 * pieces between threads, as a piece may be released by a thread that did not allocate it.
 */
#include "Runtime/memory/ThreadsafeLinearAllocator.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/SystemHeapAllocator.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// These texts are looked up in the captured log, so they have to change together with the
// allocator's messages.
const char kInvalidPointer[] = "Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!";
const char kFourFramesOld[] = "Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak";
const char kRemaining[] = "Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance";

// This allocator belongs to the manager and may already hold blocks, so its byte count is compared
// with an earlier reading and not with zero.
BaseAllocator* Overflow()
{
    return GetMemoryManager().GetAllocator(kMemTempOverflow);
}
}

TEST(ThreadsafeLinearAllocatorTest, AllocationsBumpThroughTheBlockWithAlignedHeaders)
{
    ThreadsafeLinearAllocator linear(MiB, 64, "TEST_LINEAR");
    // The first block is created by the constructor, before anything is requested, and its full
    // size counts as reserved.
    EXPECT_EQ(1, linear.GetBlocksCreated());
    EXPECT_EQ(size_t(MiB), linear.GetReservedMemorySize());
    char* first = static_cast<char*>(linear.Allocate(100, 16));
    char* second = static_cast<char*>(linear.Allocate(10, 64));
    EXPECT_TRUE(IsAligned(first, 16));
    EXPECT_TRUE(IsAligned(second, 64));
    EXPECT_GE(second, first + 100 + 16);
    EXPECT_EQ(100u, linear.GetPtrSize(first));
    EXPECT_EQ(10u, linear.GetPtrSize(second));
    EXPECT_TRUE(linear.Contains(first));
    EXPECT_FALSE(ThreadsafeLinearAllocator::IsOverflowAllocation(first));
    // Pieces of size + alignment + 15 bytes.
    EXPECT_EQ(size_t(100 + 16 + 15 + 10 + 64 + 15), linear.GetAllocatedMemorySize());
    EXPECT_TRUE(linear.TryDeallocate(first));
    linear.Deallocate(second);
    EXPECT_EQ(0u, linear.GetAllocatedMemorySize());
}

TEST(ThreadsafeLinearAllocatorTest, RequestsOfABlockOrMoreOverflowAndAreReleasedThere)
{
    ThreadsafeLinearAllocator linear(MiB, 64, "TEST_LINEAR");
    const size_t overflowBefore = Overflow()->GetAllocatedMemorySize();
    // size + alignment + 15 reaches the block size.
    void* spilled = linear.Allocate(size_t(MiB) - 31, 16);
    // (1 MiB - 31) + 16 + 15 is exactly 1 MiB, and a piece has to be smaller than a block. The
    // request at the end of the test is one byte less and stays in the block.
    ASSERT_NE(nullptr, spilled);
    EXPECT_TRUE(ThreadsafeLinearAllocator::IsOverflowAllocation(spilled));
    EXPECT_EQ(1, linear.GetOverflowAllocationCount());
    EXPECT_GT(Overflow()->GetAllocatedMemorySize(), overflowBefore);
    linear.Deallocate(spilled);
    EXPECT_EQ(0, linear.GetOverflowAllocationCount());
    EXPECT_EQ(overflowBefore, Overflow()->GetAllocatedMemorySize());

    void* fits = linear.Allocate(size_t(MiB) - 32, 16);
    EXPECT_FALSE(ThreadsafeLinearAllocator::IsOverflowAllocation(fits));
    linear.Deallocate(fits);
}

TEST(ThreadsafeLinearAllocatorTest, FullBlocksOverflowUntilOneEmptiesAndBecomesCurrent)
{
    constexpr int kBlockSize = 4096;
    constexpr int kMaxBlocks = 3;
    ThreadsafeLinearAllocator linear(kBlockSize, kMaxBlocks, "TEST_LINEAR");
    // Each piece is 1000 + 16 + 15 bytes: 3 per block.
    std::vector<void*> blocks[kMaxBlocks];
    // Three pieces take 3093 of 4096 bytes, and the 1003 left are too few for another 1031. Nine
    // requests therefore fill all three blocks.
    for (int block = 0; block < kMaxBlocks; ++block)
        for (int i = 0; i < 3; ++i)
            blocks[block].push_back(linear.Allocate(1000, 16));
    EXPECT_EQ(kMaxBlocks, linear.GetBlocksCreated());

    void* spilled = linear.Allocate(1000, 16);
    EXPECT_TRUE(ThreadsafeLinearAllocator::IsOverflowAllocation(spilled));
    // An index of -1 means that no block is current, so further requests go to TempOverflow until
    // a block empties.
    EXPECT_EQ(-1, linear.GetCurrentBlockIndex());
    // The TempOverflow allocator answers for the pieces it holds. A heap answers
    // for any address inside its blocks; a system-heap allocator (the set-up of
    // "systemallocator") knows its blocks by their start only, and a piece begins
    // past its block's start.
    EXPECT_EQ(Overflow()->Contains(spilled), linear.Contains(spilled));
    if (dynamic_cast<SystemHeapAllocator*>(Overflow()) == nullptr)
    {
        EXPECT_TRUE(linear.Contains(spilled));
    }
    for (void* ptr : blocks[0])
        EXPECT_FALSE(ThreadsafeLinearAllocator::IsOverflowAllocation(ptr));

    // Releasing the last allocation of block 1 makes it current again.
    for (void* ptr : blocks[1])
        linear.Deallocate(ptr);
    EXPECT_EQ(1, linear.GetCurrentBlockIndex());
    char* reused = static_cast<char*>(linear.Allocate(1000, 16));
    EXPECT_FALSE(ThreadsafeLinearAllocator::IsOverflowAllocation(reused));
    // The same address as the block's first piece shows that the offset went back to the start
    // when the block emptied.
    EXPECT_EQ(blocks[1][0], reused);

    linear.Deallocate(reused);
    linear.Deallocate(spilled);
    // The pieces of block 1 were released above; only those of blocks 0 and 2 are still live.
    for (int block : {0, 2})
        for (void* ptr : blocks[block])
            linear.Deallocate(ptr);
    EXPECT_EQ(0u, linear.GetAllocatedMemorySize());
}

TEST(ThreadsafeLinearAllocatorTest, AllocationOlderThanFourFramesIsReportedOnce)
{
    ThreadsafeLinearAllocator linear(MiB, 64, "TEST_LINEAR");
    LogCapture capture;
    void* old = linear.Allocate(64, 16);
    for (int frame = 0; frame < 3; ++frame)
    {
        // The short-lived piece shows that fresh allocations in the same block do not hide the age
        // of the old one. The block never empties here, because old stays live throughout.
        void* young = linear.Allocate(64, 16);
        linear.FrameMaintenance(false);
        linear.Deallocate(young);
    }
    EXPECT_EQ(0, capture.Count(kFourFramesOld));
    // The fourth call since old was allocated, and the first one that may report it.
    linear.FrameMaintenance(false);
    LogOutputKind kind;
    ASSERT_TRUE(capture.Contains(kFourFramesOld, &kind));
    EXPECT_EQ(kLogOutputKindWarning, kind);
    // The block stays overdue during these eight frames, yet the warning must not be repeated.
    for (int frame = 0; frame < 8; ++frame)
        linear.FrameMaintenance(false);
    EXPECT_EQ(1, capture.Count(kFourFramesOld));

    // With the clean-up flag a live allocation is a leak.
    EXPECT_EQ(0, capture.Count(kRemaining));
    linear.FrameMaintenance(true);
    ASSERT_TRUE(capture.Contains(kRemaining, &kind));
    EXPECT_EQ(kLogOutputKindWarning, kind);
    linear.Deallocate(old);
    // Drops the earlier warnings, so the zero counts below speak for the last call alone.
    capture.Clear();
    linear.FrameMaintenance(true);
    EXPECT_EQ(0, capture.Count(kRemaining));
    EXPECT_EQ(0, capture.Count(kFourFramesOld));
}

TEST(ThreadsafeLinearAllocatorTest, SecondReleaseIsReportedAndIgnored)
{
    ThreadsafeLinearAllocator linear(MiB, 64, "TEST_LINEAR");
    // Holds the block's count above zero. With ptr as the only piece, its first release would
    // empty the block, and a wrongly repeated decrement would be harder to see.
    void* keep = linear.Allocate(32, 16);
    void* ptr = linear.Allocate(32, 16);
    LogCapture capture;
    linear.Deallocate(ptr);
    EXPECT_EQ(0, capture.Count(kInvalidPointer));
    linear.Deallocate(ptr);
    LogOutputKind kind;
    ASSERT_TRUE(capture.Contains(kInvalidPointer, &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind);
    EXPECT_GT(linear.GetAllocatedMemorySize(), 0u); // the block's count was not lowered twice
    // Releasing keep has to end at exactly zero, which fails if the repeated release had changed
    // the counter.
    linear.Deallocate(keep);
    EXPECT_EQ(0u, linear.GetAllocatedMemorySize());
}

TEST(ThreadsafeLinearAllocatorTest, ReallocationKeepsAFittingBlockAndMovesOthers)
{
    ThreadsafeLinearAllocator linear(MiB, 64, "TEST_LINEAR");
    char* ptr = static_cast<char*>(linear.Allocate(100, 16));
    strcpy(ptr, "job data");
    EXPECT_EQ(ptr, linear.Reallocate(ptr, 50, 16));
    // 5000 bytes do not fit in the piece, so the contents move to a new one. The old piece is
    // released on the way, which is why a single Deallocate at the end reaches zero.
    char* grown = static_cast<char*>(linear.Reallocate(ptr, 5000, 16));
    EXPECT_NE(ptr, grown);
    EXPECT_STREQ("job data", grown);
    EXPECT_EQ(5000u, linear.GetPtrSize(grown));
    // Ten bytes would fit where the data is, but the stricter alignment asks for a move. The text
    // needs nine bytes with its terminator, so it survives the smaller size.
    char* realigned = static_cast<char*>(linear.Reallocate(grown, 10, 256));
    EXPECT_TRUE(IsAligned(realigned, 256));
    EXPECT_STREQ("job data", realigned);
    linear.Deallocate(realigned);
    EXPECT_EQ(0u, linear.GetAllocatedMemorySize());
}

TEST(ThreadsafeLinearAllocatorTest, ThreadsAllocateAndReleaseAcrossEachOther)
{
    ThreadsafeLinearAllocator linear(64 * 1024, 8, "TEST_LINEAR");
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // One slot per thread. A block is owned by whoever takes it out with exchange, so two threads
    // can never release the same one.
    std::atomic<void*> handoff[kThreads];
    for (std::atomic<void*>& slot : handoff)
        slot.store(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                const size_t size = 16 + size_t((i * 13 + t) % 2000);
                unsigned char* ptr = static_cast<unsigned char*>(linear.Allocate(size, 16));
                ASSERT_NE(nullptr, ptr);
                ptr[0] = ptr[size - 1] = static_cast<unsigned char>(t);
                // Takes the block the next thread has published, if there is one, so releases
                // regularly happen on a thread other than the allocating one.
                if (void* other = handoff[(t + 1) % kThreads].exchange(nullptr))
                    linear.Deallocate(other);
                // From here on the neighbour may release ptr, so this thread must not touch it
                // again. A block still in the slot was not picked up and is released here.
                if (void* mine = handoff[t].exchange(ptr))
                    linear.Deallocate(mine);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // At most one block per slot remains once the threads have ended.
    for (std::atomic<void*>& slot : handoff)
        if (void* ptr = slot.exchange(nullptr))
            linear.Deallocate(ptr);
    EXPECT_EQ(0u, linear.GetAllocatedMemorySize());
    EXPECT_EQ(0, linear.GetOverflowAllocationCount());
}
