#include "Runtime/memory/BucketAllocator.h"

#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kBlockSize = 4 * 1024 * 1024;

// The manager's configuration: 16-byte steps, 8 sizes, one 4 MiB block.
class BucketAllocatorTest : public ::testing::Test
{
protected:
    BucketAllocator m_Bucket{"TEST_BUCKET", 16, 8, kBlockSize, 1};
};
}

TEST_F(BucketAllocatorTest, RequestsGoToTheSmallestBucketThatHoldsThem)
{
    const struct { size_t size; uint32_t alignment; size_t elementSize; } cases[] = {
        {0, 16, 16}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {100, 16, 112}, {128, 16, 128}, {64, 1, 64},
        {129, 16, 0}, {64, 32, 0}, {1000, 16, 0},
    };
    for (const auto& c : cases)
    {
        void* ptr = m_Bucket.Allocate(c.size, c.alignment);
        if (c.elementSize == 0)
        {
            EXPECT_EQ(nullptr, ptr) << c.size << "/" << c.alignment;
            continue;
        }
        ASSERT_NE(nullptr, ptr) << c.size;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(ptr) % 16);
        EXPECT_EQ(c.elementSize, m_Bucket.GetPtrSize(ptr)) << c.size;
        EXPECT_TRUE(m_Bucket.Contains(ptr));
        m_Bucket.Deallocate(ptr);
    }
    alignas(16) char outside[64] = {};
    EXPECT_EQ(0u, m_Bucket.GetPtrSize(outside));
    EXPECT_FALSE(m_Bucket.Contains(outside));
    EXPECT_FALSE(m_Bucket.TryDeallocate(outside));
}

TEST_F(BucketAllocatorTest, PagesHoldTheirElementCountAndTheNextPageIsCutWhenFull)
{
    const struct { size_t size; int perPage; } cases[] = {{16, 1023}, {32, 511}, {48, 341}, {64, 255}, {80, 204}, {96, 170}, {112, 146}, {128, 127}};
    for (const auto& c : cases)
    {
        std::vector<void*> elements;
        for (int i = 0; i < c.perPage; ++i)
            elements.push_back(m_Bucket.Allocate(c.size, 16));
        EXPECT_EQ(1, m_Bucket.GetPageCount(c.size)) << c.size;
        // Every element of the page lies in the same 16 KiB page.
        for (void* element : elements)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(elements[0]) / 16384, reinterpret_cast<uintptr_t>(element) / 16384);
        elements.push_back(m_Bucket.Allocate(c.size, 16));
        EXPECT_EQ(2, m_Bucket.GetPageCount(c.size)) << c.size;
        for (void* element : elements)
            m_Bucket.Deallocate(element);
    }
}

TEST_F(BucketAllocatorTest, ExhaustedBlockStopsTheGrowingBucketOnly)
{
    // One element of each other size first, so that those buckets own a page.
    void* other = m_Bucket.Allocate(32, 16);
    m_Bucket.Deallocate(other);

    std::vector<void*> elements;
    while (void* element = m_Bucket.Allocate(16, 16))
        elements.push_back(element);
    // 254 pages per 4 MiB block, one of them taken by the 32-byte bucket.
    EXPECT_EQ(253u * 1023u, elements.size());
    EXPECT_FALSE(m_Bucket.CanGrow(16));
    EXPECT_EQ(nullptr, m_Bucket.Allocate(16, 16));

    // The 32-byte bucket still serves its free list, then stops growing too.
    int served = 0;
    std::vector<void*> others;
    while (void* element = m_Bucket.Allocate(32, 16))
    {
        others.push_back(element);
        ++served;
    }
    EXPECT_EQ(511, served);
    EXPECT_FALSE(m_Bucket.CanGrow(32));

    // Released elements are served again even though the bucket cannot grow.
    m_Bucket.Deallocate(elements.back());
    EXPECT_EQ(elements.back(), m_Bucket.Allocate(16, 16));
    for (void* element : elements)
        m_Bucket.Deallocate(element);
    for (void* element : others)
        m_Bucket.Deallocate(element);
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
    EXPECT_EQ(size_t(kBlockSize), m_Bucket.GetReservedMemorySize());
}

TEST(BucketAllocatorBlocksTest, FurtherBlocksAreAddedUpToTheMaximum)
{
    BucketAllocator bucket("TEST_BUCKET", 16, 8, 64 * 1024, 2);
    // A 64 KiB block yields 2 pages.
    std::vector<void*> elements;
    while (void* element = bucket.Allocate(128, 16))
        elements.push_back(element);
    EXPECT_EQ(2, bucket.GetBlockCount());
    EXPECT_EQ(4 * 127u, elements.size());
    EXPECT_EQ(size_t(2 * 64 * 1024), bucket.GetReservedMemorySize());
    for (void* element : elements)
        EXPECT_TRUE(bucket.TryDeallocate(element));
}

TEST(BucketAllocatorBlocksTest, EveryBucketAskedForIsMadeBeyondTheCachedSizes)
{
    // 24 sizes of 16 bytes: up to 384 bytes, the sizes past the thread caches'
    // sixteen served through the shared lists, on this thread and on another.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        BucketAllocator bucket("TEST_BUCKET", 16, 24, 1024 * 1024, 1);
        EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
        EXPECT_EQ(24u, bucket.GetBucketCount());
        EXPECT_EQ(384u, bucket.GetMaxBucketSize());
        const struct { size_t size; size_t elementSize; } cases[] = {
            {256, 256}, {257, 272}, {300, 304}, {384, 384}, {385, 0}, {1000, 0},
        };
        for (const auto& c : cases)
        {
            std::vector<void*> elements;
            for (int i = 0; i < 3; ++i)
                elements.push_back(bucket.Allocate(c.size, 16));
            if (c.elementSize == 0)
            {
                EXPECT_EQ(nullptr, elements[0]) << c.size;
                continue;
            }
            for (void* element : elements)
            {
                ASSERT_NE(nullptr, element) << c.size;
                EXPECT_EQ(c.elementSize, bucket.GetPtrSize(element)) << c.size;
                memset(element, 0xAB, c.size);
            }
            EXPECT_NE(elements[0], elements[1]);
            EXPECT_EQ(3 * c.elementSize, bucket.GetAllocatedMemorySize()) << c.size;
            std::thread([&] {
                for (void* element : elements)
                    EXPECT_TRUE(bucket.TryDeallocate(element));
                bucket.ThreadCleanup();
            }).join();
            EXPECT_EQ(0u, bucket.GetAllocatedMemorySize()) << c.size;
            // No thread keeps elements of a size past the cached ones.
            if (c.elementSize > 16u * BucketAllocator::kCachedBuckets)
                EXPECT_EQ(0, bucket.GetThreadCacheCount(c.size)) << c.size;
        }
    }
    memory.SetLabelCounting(false);
}

TEST_F(BucketAllocatorTest, ReallocationStaysWhenTheElementHoldsTheSize)
{
    char* element = static_cast<char*>(m_Bucket.Allocate(24, 16));
    memcpy(element, "0123456789abcdefghijklm", 24);
    EXPECT_EQ(element, m_Bucket.Reallocate(element, 32, 16));
    char* moved = static_cast<char*>(m_Bucket.Reallocate(element, 40, 16));
    EXPECT_NE(element, moved);
    EXPECT_EQ(48u, m_Bucket.GetPtrSize(moved));
    EXPECT_STREQ("0123456789abcdefghijklm", moved);
    EXPECT_EQ(48u, m_Bucket.GetAllocatedMemorySize());
    // Above the largest bucket the element cannot move: null, the old one stays.
    EXPECT_EQ(nullptr, m_Bucket.Reallocate(moved, 200, 16));
    EXPECT_STREQ("0123456789abcdefghijklm", moved);
    EXPECT_EQ(nullptr, m_Bucket.Reallocate(moved, 0, 16));
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
}

TEST_F(BucketAllocatorTest, StatisticsCountElementsOfEachBucket)
{
    void* a = m_Bucket.Allocate(10, 16);
    void* b = m_Bucket.Allocate(100, 16);
    void* c = m_Bucket.Allocate(100, 16);
    EXPECT_EQ(16u + 2 * 112u, m_Bucket.GetAllocatedMemorySize());
    m_Bucket.Deallocate(b);
    m_Bucket.Deallocate(c);
    EXPECT_EQ(16u, m_Bucket.GetAllocatedMemorySize());
    // The peak is raised when a thread takes a batch for its cache.
    EXPECT_GE(m_Bucket.GetPeakAllocatedMemorySize(), 16u + 112u);
    EXPECT_EQ(size_t(kBlockSize), m_Bucket.GetReservedMemorySize());
    EXPECT_EQ(0u, m_Bucket.GetOverheadMemorySize());
    EXPECT_EQ(0u, m_Bucket.GetNumberOfAllocations());
    m_Bucket.Deallocate(a);
}

TEST_F(BucketAllocatorTest, ThreadsAllocateAndReleaseEachOthersElements)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<void*> handoff[kThreads];
    for (std::atomic<void*>& slot : handoff)
        slot.store(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([this, t, &handoff] {
            for (int i = 0; i < kRounds; ++i)
            {
                const size_t size = 1 + size_t((i * 7 + t) % 128);
                unsigned char* element = static_cast<unsigned char*>(m_Bucket.Allocate(size, 16));
                ASSERT_NE(nullptr, element);
                memset(element, t, size);
                // Release the neighbour's element and hand this one on.
                if (void* previous = handoff[(t + 1) % kThreads].exchange(nullptr))
                    m_Bucket.Deallocate(previous);
                if (void* mine = handoff[t].exchange(element))
                    m_Bucket.Deallocate(mine);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::atomic<void*>& slot : handoff)
        if (void* element = slot.exchange(nullptr))
            m_Bucket.Deallocate(element);
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
}

// Bursts larger than a thread's cache send whole batches through the shared free
// lists, where the threads meet: every element stays whole and the counts
// balance. (Under ThreadSanitizer this also covers the lists' speculative reads.)
TEST_F(BucketAllocatorTest, BurstsCrossTheSharedListsBetweenThreads)
{
    constexpr int kThreads = 4;
    constexpr int kBurst = 300;
    std::vector<std::thread> threads;
    std::atomic<int> damaged{0};
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([this, t, &damaged] {
            unsigned char* elements[kBurst];
            for (int round = 0; round < 200; ++round)
            {
                const size_t size = 16 * size_t(1 + (round + t) % 2);
                for (int i = 0; i < kBurst; ++i)
                {
                    elements[i] = static_cast<unsigned char*>(m_Bucket.Allocate(size, 16));
                    memset(elements[i], t * 31 + i, size);
                }
                for (int i = 0; i < kBurst; ++i)
                {
                    if (elements[i][0] != (unsigned char)(t * 31 + i) || elements[i][size - 1] != (unsigned char)(t * 31 + i))
                        damaged.fetch_add(1);
                    m_Bucket.Deallocate(elements[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, damaged.load());
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
}

TEST_F(BucketAllocatorTest, ThreadCachesStayBoundedAndAreGivenBackWhenTheThreadEnds)
{
    std::thread([this] {
        std::vector<void*> elements;
        for (int i = 0; i < 500; ++i)
            elements.push_back(m_Bucket.Allocate(16, 16));
        for (void* element : elements)
            m_Bucket.Deallocate(element);
        EXPECT_LE(m_Bucket.GetThreadCacheCount(16), BucketAllocator::kThreadCacheLimit);
        EXPECT_GT(m_Bucket.GetThreadCacheCount(16), 0);
        EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
        m_Bucket.ThreadCleanup();
        EXPECT_EQ(0, m_Bucket.GetThreadCacheCount(16));

        // Used again after the clean-up, the cache is given back at thread exit.
        m_Bucket.Deallocate(m_Bucket.Allocate(32, 16));
        EXPECT_GT(m_Bucket.GetThreadCacheCount(32), 0);
    }).join();
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());

    // Every element is back in the shared lists: one page still serves 1023.
    std::vector<void*> elements;
    for (int i = 0; i < 1023; ++i)
        elements.push_back(m_Bucket.Allocate(16, 16));
    EXPECT_EQ(1, m_Bucket.GetPageCount(16));
    for (void* element : elements)
        m_Bucket.Deallocate(element);
}

TEST(BucketAllocatorCacheTest, AThreadCacheFollowsTheAllocatorInUse)
{
    BucketAllocator first("FIRST", 16, 8, 4 * 1024 * 1024, 1);
    void* a = first.Allocate(64, 16);
    EXPECT_GT(first.GetThreadCacheCount(64), 0);
    {
        BucketAllocator second("SECOND", 16, 8, 4 * 1024 * 1024, 1);
        void* b = second.Allocate(64, 16);
        // The cache moved to the second allocator; the first got its elements back.
        EXPECT_EQ(0, first.GetThreadCacheCount(64));
        EXPECT_GT(second.GetThreadCacheCount(64), 0);
        // A release into the allocator the cache does not serve goes straight to
        // its shared list.
        first.Deallocate(a);
        EXPECT_EQ(0u, first.GetAllocatedMemorySize());
        second.Deallocate(b);
    }
    // The destroyed allocator emptied the cache; the first binds it again and
    // takes the single released element first.
    void* c = first.Allocate(64, 16);
    EXPECT_EQ(a, c);
    first.Deallocate(c);
    EXPECT_EQ(1, first.GetThreadCacheCount(64));
    EXPECT_EQ(0u, first.GetAllocatedMemorySize());
}
