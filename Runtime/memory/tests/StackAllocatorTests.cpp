#include "Runtime/memory/StackAllocator.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace
{
// In the test process the manager is not initialised, so the overflow label's
// allocator is the fallback heap.
class StackAllocatorTest : public ::testing::Test
{
protected:
    BaseAllocator* Overflow() const { return GetMemoryManager().GetAllocator(kMemTempOverflow); }
    const char* Block() const { return static_cast<const char*>(m_Stack.GetBlock()); }

    StackAllocator m_Stack{MiB, kMemTempOverflow, "TEST_STACK"};
};
}

TEST_F(StackAllocatorTest, AllocationsArePushedAtAlignedAddressesAfterTheirHeaders)
{
    char* first = static_cast<char*>(m_Stack.Allocate(100, 16));
    EXPECT_EQ(Block() + 16, first);
    char* second = static_cast<char*>(m_Stack.Allocate(32, 64));
    const uintptr_t firstEnd = reinterpret_cast<uintptr_t>(first) + 100;
    EXPECT_EQ(((firstEnd + 63) & ~uintptr_t(63)) + 64, reinterpret_cast<uintptr_t>(second));
    EXPECT_EQ(100u, m_Stack.GetPtrSize(first));
    EXPECT_EQ(32u, m_Stack.GetPtrSize(second));
    EXPECT_EQ(132u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(32u, m_Stack.GetOverheadMemorySize());
    EXPECT_EQ(2u, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(MiB, m_Stack.GetReservedMemorySize());
    m_Stack.Deallocate(second);
    m_Stack.Deallocate(first);
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(0u, m_Stack.GetOverheadMemorySize());
    EXPECT_EQ(132u, m_Stack.GetPeakAllocatedMemorySize());
}

TEST_F(StackAllocatorTest, OutOfOrderReleasesAreReclaimedWhenTheyReachTheTop)
{
    void* a = m_Stack.Allocate(10, 16);
    void* b = m_Stack.Allocate(20, 16);
    void* c = m_Stack.Allocate(30, 16);
    EXPECT_TRUE(m_Stack.TryDeallocate(b));
    EXPECT_EQ(40u, m_Stack.GetAllocatedMemorySize());
    EXPECT_TRUE(m_Stack.TryDeallocate(c));
    // Only A is left: the next allocation lands where B was.
    void* again = m_Stack.Allocate(20, 16);
    EXPECT_EQ(b, again);
    m_Stack.Deallocate(again);
    m_Stack.Deallocate(a);
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(a, m_Stack.Allocate(10, 16));
}

TEST_F(StackAllocatorTest, RequestsTheBlockCannotHoldGoToTheOverflowLabel)
{
    void* keep = m_Stack.Allocate(MiB - 4096, 16);
    ASSERT_EQ(Block() + 16, keep);
    const size_t overflowBefore = Overflow()->GetAllocatedMemorySize();
    char* spilled = static_cast<char*>(m_Stack.Allocate(8192, 16));
    ASSERT_NE(nullptr, spilled);
    EXPECT_TRUE(Overflow()->Contains(spilled));
    EXPECT_TRUE(m_Stack.Contains(spilled)); // through the overflow allocator
    EXPECT_EQ(Overflow()->GetPtrSize(spilled), m_Stack.GetPtrSize(spilled));
    memset(spilled, 'x', 8192);

    char* grown = static_cast<char*>(m_Stack.Reallocate(spilled, 20000, 16));
    EXPECT_TRUE(Overflow()->Contains(grown));
    EXPECT_EQ('x', grown[8191]);
    EXPECT_TRUE(m_Stack.TryDeallocate(grown));
    EXPECT_EQ(overflowBefore, Overflow()->GetAllocatedMemorySize());
    m_Stack.Deallocate(keep);
}

TEST_F(StackAllocatorTest, TheTopGrowsInPlaceOthersMove)
{
    char* below = static_cast<char*>(m_Stack.Allocate(64, 16));
    char* top = static_cast<char*>(m_Stack.Allocate(64, 16));
    strcpy(below, "below");
    strcpy(top, "top");

    EXPECT_EQ(top, m_Stack.Reallocate(top, 4096, 16));
    EXPECT_EQ(4096u, m_Stack.GetPtrSize(top));
    EXPECT_EQ(64u + 4096u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(top, m_Stack.Reallocate(top, 10, 16)); // shrinking in place too

    char* moved = static_cast<char*>(m_Stack.Reallocate(below, 100, 16));
    EXPECT_NE(below, moved);
    EXPECT_GT(moved, top);
    EXPECT_STREQ("below", moved);
    EXPECT_EQ(110u, m_Stack.GetAllocatedMemorySize());

    // A block that is not aligned to the new alignment moves.
    char* realigned = static_cast<char*>(m_Stack.Reallocate(moved, 100, 4096));
    EXPECT_TRUE(IsAligned(realigned, 4096));
    EXPECT_STREQ("below", realigned);

    // Growing beyond the block goes to the overflow label.
    char* spilled = static_cast<char*>(m_Stack.Reallocate(realigned, 2 * MiB, 16));
    EXPECT_TRUE(Overflow()->Contains(spilled));
    EXPECT_STREQ("below", spilled);
    m_Stack.Deallocate(spilled);
    m_Stack.Deallocate(top);
    EXPECT_TRUE(m_Stack.IsEmpty());
}

TEST_F(StackAllocatorTest, ABlockShrunkBelowTheTopEndsWhereItsNewSizeSays)
{
    char* below = static_cast<char*>(m_Stack.Allocate(1000, 16));
    char* top = static_cast<char*>(m_Stack.Allocate(64, 16));
    EXPECT_EQ(below, m_Stack.Reallocate(below, 100, 16));
    // Once the top is gone the next allocation follows the shrunk block's new end.
    m_Stack.Deallocate(top);
    char* next = static_cast<char*>(m_Stack.Allocate(32, 16));
    EXPECT_EQ(below + 100 + 12 + 16, next); // end rounded to 16, then the header
    m_Stack.Deallocate(next);
    m_Stack.Deallocate(below);
    EXPECT_TRUE(m_Stack.IsEmpty());
}

TEST_F(StackAllocatorTest, PopsRestoreTheEndOfTheNewTopWhateverTheAlignments)
{
    // Each case pushes blocks, pops the newest ones, and expects the next
    // 16-aligned push right after the end of what is left, as if the popped
    // blocks had never been there.
    struct Push
    {
        size_t size;
        uint32_t alignment;
    };
    struct Case
    {
        const char* name;
        std::vector<Push> pushes;
        size_t popped;
    };
    const Case cases[] = {
        {"wide header popped", {{100, 16}, {32, 64}}, 1},
        {"narrow above a wide one", {{100, 16}, {32, 256}, {8, 16}}, 2},
        {"wide at the bottom", {{40, 4096}, {16, 16}}, 1},
        {"three narrow", {{1, 16}, {17, 16}, {33, 16}}, 2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<char*> blocks;
        for (const Push& push : test.pushes)
            blocks.push_back(static_cast<char*>(m_Stack.Allocate(push.size, push.alignment)));
        for (size_t i = 0; i < test.popped; ++i)
        {
            m_Stack.Deallocate(blocks.back());
            blocks.pop_back();
        }
        const uintptr_t end = reinterpret_cast<uintptr_t>(blocks.back()) + m_Stack.GetPtrSize(blocks.back());
        char* next = static_cast<char*>(m_Stack.Allocate(8, 16));
        EXPECT_EQ(((end + 15) & ~uintptr_t(15)) + 16, reinterpret_cast<uintptr_t>(next));
        EXPECT_EQ(blocks.size() + 1, m_Stack.GetNumberOfAllocations());
        m_Stack.Deallocate(next);
        while (!blocks.empty())
        {
            m_Stack.Deallocate(blocks.back());
            blocks.pop_back();
        }
        EXPECT_TRUE(m_Stack.IsEmpty());
        EXPECT_EQ(0u, m_Stack.GetAllocatedMemorySize());
        void* first = m_Stack.Allocate(8, 16);
        EXPECT_EQ(Block() + 16, first);
        m_Stack.Deallocate(first);
    }
}

TEST_F(StackAllocatorTest, CountersFollowEveryKindOfRelease)
{
    char* a = static_cast<char*>(m_Stack.Allocate(1000, 16));
    char* b = static_cast<char*>(m_Stack.Allocate(200, 64));
    char* c = static_cast<char*>(m_Stack.Allocate(30, 16));
    EXPECT_EQ(1230u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(3u, m_Stack.GetNumberOfAllocations());
    m_Stack.Deallocate(a); // out of order
    EXPECT_EQ(230u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(2u, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(c, m_Stack.Reallocate(c, 3000, 16)); // the top grows in place
    EXPECT_EQ(3200u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(3200u, m_Stack.GetPeakAllocatedMemorySize());
    EXPECT_EQ(b, m_Stack.Reallocate(b, 50, 16)); // below the top, shrunk in place
    EXPECT_EQ(3050u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(32u, m_Stack.GetOverheadMemorySize());
    m_Stack.Deallocate(c);
    m_Stack.Deallocate(b);
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(0u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(0u, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(3200u, m_Stack.GetPeakAllocatedMemorySize());
}

TEST(StackAllocatorEdgeTest, AZeroByteBlockNeverSitsAtTheBlockEnd)
{
    // With the rest of the block taken, a zero-byte block would land exactly at
    // the block end and then be taken for a foreign pointer. It is served as one
    // byte: inside the block while that fits, else by the overflow label.
    BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    for (size_t taken : {size_t(4048), size_t(4064)})
    {
        SCOPED_TRACE(taken);
        StackAllocator stack(4096, kMemTempOverflow, "TEST_STACK");
        void* most = stack.Allocate(taken, 16);
        void* empty = stack.Allocate(0, 16);
        ASSERT_NE(nullptr, empty);
        const char* block = static_cast<const char*>(stack.GetBlock());
        const bool inBlock = empty >= block && empty < block + stack.GetBlockSize();
        EXPECT_EQ(taken == 4048, inBlock);
        EXPECT_EQ(!inBlock, overflow->Contains(empty));
        EXPECT_LE(1u, stack.GetPtrSize(empty));
        stack.Deallocate(most);
        stack.Deallocate(empty);
        EXPECT_TRUE(stack.IsEmpty());
        EXPECT_EQ(0u, stack.GetNumberOfAllocations());
    }
}

TEST_F(StackAllocatorTest, OwnershipCoversTheBlockWhileTheStackHoldsAnything)
{
    EXPECT_FALSE(m_Stack.Contains(Block() + 100));
    void* ptr = m_Stack.Allocate(16, 16);
    EXPECT_TRUE(m_Stack.Contains(ptr));
    EXPECT_TRUE(m_Stack.Contains(Block() + 100));
    int local = 0;
    EXPECT_FALSE(m_Stack.Contains(&local));
    m_Stack.Deallocate(ptr);
    EXPECT_TRUE(m_Stack.TryDeallocate(nullptr));
}

TEST_F(StackAllocatorTest, RequestedSizeWaitsUntilTheStackIsEmpty)
{
    void* live = m_Stack.Allocate(16, 16);
    m_Stack.SetRequestedSize(2 * MiB);
    EXPECT_EQ(MiB, m_Stack.GetBlockSize());
    m_Stack.FrameMaintenance(false);
    EXPECT_EQ(MiB, m_Stack.GetBlockSize());
    m_Stack.Deallocate(live);
    EXPECT_EQ(MiB, m_Stack.GetBlockSize());
    m_Stack.FrameMaintenance(false);
    EXPECT_EQ(2 * MiB, m_Stack.GetBlockSize());
    EXPECT_EQ(2 * MiB, m_Stack.GetReservedMemorySize());

    // With an empty stack the size changes at once.
    m_Stack.SetRequestedSize(MiB);
    EXPECT_EQ(MiB, m_Stack.GetBlockSize());

    // A block is never smaller than 16 bytes, whatever is asked for.
    for (size_t requested : {size_t(0), size_t(1), size_t(15)})
    {
        m_Stack.SetRequestedSize(requested);
        EXPECT_EQ(16u, m_Stack.GetBlockSize()) << requested;
    }
    StackAllocator tiny(0, kMemTempOverflow, "TEST_STACK");
    EXPECT_EQ(16u, tiny.GetBlockSize());
    m_Stack.SetRequestedSize(MiB);
}

TEST(TLSAllocatorTest, ForwardsToTheCallingThreadsStackAllocator)
{
    TLSAllocator tls("TEST_TLS");
    // A thread of its own: the thread-local slot is shared by every instance, and
    // the main thread may have its stack allocator from the manager already.
    std::thread([&tls] {
        int outside = 0;
        EXPECT_FALSE(tls.IsAssigned());
        EXPECT_EQ(nullptr, tls.Allocate(16, 16));
        EXPECT_FALSE(tls.TryDeallocate(&outside));
        EXPECT_FALSE(tls.Contains(&outside));

        void* memory = MallocWithLabel(sizeof(StackAllocator), 16, kMemManager);
        tls.ThreadInitialize(new (memory) StackAllocator(MiB, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
        EXPECT_TRUE(tls.IsAssigned());
        void* ptr = tls.Allocate(100, 16);
        EXPECT_TRUE(tls.Contains(ptr));
        EXPECT_EQ(100u, tls.GetPtrSize(ptr));
        EXPECT_EQ(100u, tls.GetAllocatedMemorySize());
        EXPECT_EQ(MiB, tls.GetReservedMemorySize());
        EXPECT_EQ(16u, tls.GetOverheadMemorySize());
        ptr = tls.Reallocate(ptr, 200, 16);
        EXPECT_EQ(200u, tls.GetAllocatedMemorySize());
        EXPECT_TRUE(tls.TryDeallocate(ptr));
        EXPECT_TRUE(tls.CheckIntegrity());
        tls.ThreadCleanup();
        EXPECT_FALSE(tls.IsAssigned());
    }).join();
    EXPECT_EQ(0u, tls.GetReservedMemorySize());
}

TEST(TLSAllocatorTest, AThreadEndingWithoutCleanupLeavesItsStackToTheAllocator)
{
    TLSAllocator tls("TEST_TLS");
    void* block = nullptr;
    std::thread([&tls, &block] {
        void* memory = MallocWithLabel(sizeof(StackAllocator), 16, kMemManager);
        tls.ThreadInitialize(new (memory) StackAllocator(MiB, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
        block = tls.Allocate(100, 16);
        // The entry points push on the same stack.
        void* viaEntryPoint = MallocWithLabel(50, 16, kMemTempAlloc);
        EXPECT_TRUE(tls.Contains(viaEntryPoint));
        EXPECT_EQ(150u, tls.GetAllocatedMemorySize());
    }).join();
    // The thread's state went back into its stack allocator when the thread
    // ended; the allocator, still registered, is destroyed with the table.
    EXPECT_NE(nullptr, block);
    EXPECT_EQ(150u, tls.GetAllocatedMemorySize());
    EXPECT_EQ(32u, tls.GetOverheadMemorySize());
    EXPECT_EQ(MiB, tls.GetReservedMemorySize());
}

TEST(TLSAllocatorTest, SumsReadWhileTheOwnerWorksStayWithinItsBlock)
{
    TLSAllocator tls("TEST_TLS");
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        void* memory = MallocWithLabel(sizeof(StackAllocator), 16, kMemManager);
        tls.ThreadInitialize(new (memory) StackAllocator(MiB, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
        ready = true;
        while (!stop.load(std::memory_order_relaxed))
        {
            void* block = MallocWithLabel(4000, 16, kMemTempAlloc);
            FreeWithLabel(block, kMemTempAlloc);
        }
        tls.ThreadCleanup();
    });
    while (!ready)
        std::this_thread::yield();
    size_t largestAllocated = 0;
    size_t largestOverhead = 0;
    for (int i = 0; i < 200000; ++i)
    {
        largestAllocated = std::max(largestAllocated, tls.GetAllocatedMemorySize());
        largestOverhead = std::max(largestOverhead, tls.GetOverheadMemorySize());
    }
    stop = true;
    worker.join();
    // At most the one block the worker holds at a time: the two sums are never
    // combined from different moments.
    EXPECT_LE(largestAllocated, 4000u);
    EXPECT_LE(largestOverhead, 16u);
}

TEST(TLSAllocatorTest, DestroyingOneInstanceLeavesOtherThreadsStacksInPlace)
{
    TLSAllocator kept("TEST_TLS_KEPT");
    std::atomic<int> step{0};
    bool stillOnItsStack = false;
    std::thread user([&] {
        void* memory = MallocWithLabel(sizeof(StackAllocator), 16, kMemManager);
        kept.ThreadInitialize(new (memory) StackAllocator(MiB, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        void* block = MallocWithLabel(64, 16, kMemTempAlloc);
        stillOnItsStack = kept.Contains(block) && kept.GetAllocatedMemorySize() == 64;
        FreeWithLabel(block, kMemTempAlloc);
        kept.ThreadCleanup();
    });
    while (step != 1)
        std::this_thread::yield();
    {
        // Another instance with a registered stack (its thread ended without
        // clean-up) is destroyed while the first thread still runs.
        TLSAllocator destroyed("TEST_TLS_DESTROYED");
        std::thread([&destroyed] {
            void* memory = MallocWithLabel(sizeof(StackAllocator), 16, kMemManager);
            destroyed.ThreadInitialize(new (memory) StackAllocator(MiB, kMemTempOverflow, "ALLOC_TEMP_THREAD"));
            EXPECT_NE(nullptr, MallocWithLabel(100, 16, kMemTempAlloc));
        }).join();
        EXPECT_EQ(MiB, destroyed.GetReservedMemorySize());
    }
    step = 2;
    user.join();
    EXPECT_TRUE(stillOnItsStack);
}

TEST(TLSAllocatorTest, ASecondInstanceIsReported)
{
    // The manager's own temporary allocator counts when it has been built.
    const bool managerHasOne = GetMemoryManager().GetTempAllocator() != nullptr;
    LogCapture capture;
    TLSAllocator first("TEST_TLS");
    EXPECT_EQ(managerHasOne, capture.Contains("Only one instance of the TLS allocator"));
    {
        TLSAllocator second("TEST_TLS_2");
        EXPECT_TRUE(capture.Contains("Only one instance of the TLS allocator is allowed because of TLS implementation"));
    }
    capture.Clear();
    TLSAllocator third("TEST_TLS_3");
    EXPECT_EQ(1, capture.Count("Only one instance of the TLS allocator"));
}
