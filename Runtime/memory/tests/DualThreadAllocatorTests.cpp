#include "Runtime/memory/DualThreadAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/Tlsf.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The test's main thread is the engine's main thread (recorded at start-up).
class DualThreadAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CurrentThreadIsMainThread()); }

    template<typename Body>
    static void OnWorker(Body body)
    {
        std::thread worker(body);
        worker.join();
    }

    BucketAllocator m_Bucket{"TEST_BUCKET", 16, 8, 4 * MiB, 1};
    DynamicHeapAllocator m_MainHeap{4 * MiB, 1024, false, nullptr, "TEST_MAIN"};
    DynamicHeapAllocator m_ThreadHeap{MiB, 1024, true, nullptr, "TEST_THREAD"};
    DualThreadAllocator m_Dual{"TEST_DUAL", &m_Bucket, &m_MainHeap, &m_ThreadHeap};
};
}

TEST_F(DualThreadAllocatorTest, SmallRequestsGoToTheBucketOthersToTheCallersHeap)
{
    void* small = m_Dual.Allocate(64, 16);
    void* aligned = m_Dual.Allocate(64, 32);
    EXPECT_TRUE(m_Bucket.Contains(small));
    EXPECT_TRUE(m_MainHeap.Contains(aligned));

    void* workerBlock = nullptr;
    OnWorker([&] { workerBlock = m_Dual.Allocate(1000, 16); });
    EXPECT_TRUE(m_ThreadHeap.Contains(workerBlock));
    EXPECT_EQ(tlsf_block_size(workerBlock), m_Dual.GetPtrSize(workerBlock));
    EXPECT_EQ(64u, m_Dual.GetPtrSize(small));
    EXPECT_EQ(m_MainHeap.GetAllocatedMemorySize() + m_ThreadHeap.GetAllocatedMemorySize(), m_Dual.GetAllocatedMemorySize());
    EXPECT_EQ(m_MainHeap.GetReservedMemorySize() + m_ThreadHeap.GetReservedMemorySize(), m_Dual.GetReservedMemorySize());
    EXPECT_TRUE(m_Dual.CheckIntegrity());

    // The main thread releases a worker block at once.
    for (void* ptr : {small, aligned, workerBlock})
    {
        EXPECT_TRUE(m_Dual.Contains(ptr));
        EXPECT_TRUE(m_Dual.TryDeallocate(ptr));
    }
    EXPECT_EQ(0u, m_Dual.GetAllocatedMemorySize());
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
}

TEST_F(DualThreadAllocatorTest, WorkerReleaseOfMainBlockWaitsForTheMainThread)
{
    // Released by the main thread's next heap allocation.
    void* block = m_Dual.Allocate(1000, 16);
    bool answered = false;
    OnWorker([&] { answered = m_Dual.TryDeallocate(block); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(1u, m_Dual.GetPendingReleaseCount());
    EXPECT_TRUE(m_MainHeap.Contains(block));
    void* bucketBlock = m_Dual.Allocate(100, 16); // served by the bucket: nothing happens
    EXPECT_EQ(1u, m_Dual.GetPendingReleaseCount());
    void* next = m_Dual.Allocate(200, 16);
    EXPECT_EQ(0u, m_Dual.GetPendingReleaseCount());
    EXPECT_EQ(tlsf_block_size(next), m_MainHeap.GetAllocatedMemorySize());

    // Released by frame maintenance.
    OnWorker([&] { m_Dual.Deallocate(next); });
    EXPECT_EQ(1u, m_Dual.GetPendingReleaseCount());
    m_Dual.FrameMaintenance(false);
    EXPECT_EQ(0u, m_Dual.GetPendingReleaseCount());
    EXPECT_EQ(0u, m_MainHeap.GetAllocatedMemorySize());

    // Workers may release bucket elements directly.
    OnWorker([&] { EXPECT_TRUE(m_Dual.TryDeallocate(bucketBlock)); });
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());
    m_Dual.FrameMaintenance(true);
}

TEST_F(DualThreadAllocatorTest, ForeignBlockIsNotDeferredByAWorker)
{
    DynamicHeapAllocator elsewhere(MiB, 0, true, nullptr, "ELSEWHERE");
    void* foreign = elsewhere.Allocate(1000, 16);
    bool answered = true;
    OnWorker([&] { answered = m_Dual.TryDeallocate(foreign); });
    EXPECT_FALSE(answered);
    EXPECT_EQ(0u, m_Dual.GetPendingReleaseCount());
    EXPECT_FALSE(m_Dual.TryDeallocate(foreign));
    EXPECT_TRUE(elsewhere.TryDeallocate(foreign));
}

TEST_F(DualThreadAllocatorTest, ReallocationMovesBetweenBucketAndHeaps)
{
    char* block = static_cast<char*>(m_Dual.Allocate(20, 16));
    strcpy(block, "kept across moves");
    EXPECT_EQ(block, m_Dual.Reallocate(block, 30, 16));
    char* heapBlock = static_cast<char*>(m_Dual.Reallocate(block, 500, 16));
    EXPECT_TRUE(m_MainHeap.Contains(heapBlock));
    EXPECT_STREQ("kept across moves", heapBlock);
    EXPECT_EQ(0u, m_Bucket.GetAllocatedMemorySize());

    // A worker reallocating a main-thread block moves it into its own heap; the
    // old block waits for the main thread.
    char* moved = nullptr;
    OnWorker([&] { moved = static_cast<char*>(m_Dual.Reallocate(heapBlock, 5000, 16)); });
    EXPECT_TRUE(m_ThreadHeap.Contains(moved));
    EXPECT_STREQ("kept across moves", moved);
    EXPECT_EQ(1u, m_Dual.GetPendingReleaseCount());
    m_Dual.FrameMaintenance(false);
    EXPECT_EQ(0u, m_MainHeap.GetAllocatedMemorySize());

    // The main thread moves a worker block into its own heap. (The worker heap
    // also holds the deferred list's array.)
    const size_t threadHeapBytes = m_ThreadHeap.GetAllocatedMemorySize() - tlsf_block_size(moved);
    char* back = static_cast<char*>(m_Dual.Reallocate(moved, 3000, 16));
    EXPECT_TRUE(m_MainHeap.Contains(back));
    EXPECT_STREQ("kept across moves", back);
    EXPECT_EQ(threadHeapBytes, m_ThreadHeap.GetAllocatedMemorySize());
    EXPECT_EQ(nullptr, m_Dual.Reallocate(back, 0, 16));
    m_Dual.FrameMaintenance(true);
    EXPECT_EQ(0u, m_Dual.GetAllocatedMemorySize());
}

// Workers deferring releases of main-thread blocks while the main thread cleans up
// over and over: the clean-up never frees a list a worker is about to use, and no
// deferred release is lost (every block is back in the heap at the end).
TEST_F(DualThreadAllocatorTest, CleanUpWhileWorkersDeferReleasesLosesNothing)
{
    constexpr int kWorkers = 4;
    constexpr int kBlocksPerWorker = 300;
    std::vector<void*> blocks[kWorkers];
    for (std::vector<void*>& list : blocks)
    {
        for (int i = 0; i < kBlocksPerWorker; ++i)
            list.push_back(m_Dual.Allocate(1000, 16));
    }
    ASSERT_NE(0u, m_MainHeap.GetAllocatedMemorySize());

    std::atomic<int> started{0};
    std::atomic<int> released{0};
    std::vector<std::thread> workers;
    for (std::vector<void*>& list : blocks)
    {
        workers.emplace_back([&] {
            started.fetch_add(1);
            while (started.load() < kWorkers)
                std::this_thread::yield();
            for (void* block : list)
            {
                m_Dual.Deallocate(block);
                released.fetch_add(1);
            }
        });
    }
    // Both forms of clean-up, alternately, for as long as the workers release.
    for (int round = 0; released.load() < kWorkers * kBlocksPerWorker; ++round)
    {
        if (round % 2 == 0)
            m_Dual.ThreadCleanup();
        else
            m_Dual.FrameMaintenance(true);
    }
    for (std::thread& worker : workers)
        worker.join();
    m_Dual.FrameMaintenance(false);
    EXPECT_EQ(0u, m_Dual.GetPendingReleaseCount());
    EXPECT_EQ(0u, m_MainHeap.GetAllocatedMemorySize());
    m_Dual.ThreadCleanup();
}

// Through the manager's routing: Default goes to "ALLOC_DEFAULT".
TEST(DualThreadAllocatorManagerTest, WorkerFreeOfAMainThreadBlockIsDeferredAndOfAForeignBlockReachesItsOwner)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        DualThreadAllocator* dual = static_cast<DualThreadAllocator*>(manager.GetAllocator(kMemDefault));
        BaseAllocator* mainHeap = dual->GetMainThreadHeap();

        const size_t before = mainHeap->GetAllocatedMemorySize();
        void* block = MallocWithLabel(1000, 16, kMemDefault);
        std::thread([block] { FreeWithLabel(block, kMemDefault); }).join();
        failures += Expect(dual->GetPendingReleaseCount() == 1, "release not deferred");
        void* next = MallocWithLabel(500, 16, kMemDefault);
        failures += Expect(dual->GetPendingReleaseCount() == 0, "deferred release not done by the next allocation");
        FreeWithLabel(next, kMemDefault);
        failures += Expect(mainHeap->GetAllocatedMemorySize() == before, "main-thread heap still holds the blocks");

        // A Bootstrap block lives in the fallback heap; freed by a worker under the
        // wrong label it still goes back there.
        BaseAllocator* fallback = manager.GetFallbackAllocator();
        const size_t fallbackBefore = fallback->GetAllocatedMemorySize();
        void* bootstrap = MallocWithLabel(1000, 16, kMemBootstrap);
        std::thread([bootstrap] { FreeWithLabel(bootstrap, kMemDefault); }).join();
        failures += Expect(dual->GetPendingReleaseCount() == 0, "foreign block deferred");
        failures += Expect(fallback->GetAllocatedMemorySize() == fallbackBefore, "foreign block not released by its owner");
        return failures;
    });
}
