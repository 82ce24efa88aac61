#include "Runtime/GfxDevice/DeferredDelete.h"

#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> s_Released{0};

class CountedObject final : public DeferredDeletable
{
public:
    void Release() override
    {
        s_Released.fetch_add(1, std::memory_order_relaxed);
        QuarnDelete(this, kMemDefault);
    }
};

CountedObject* NewCounted()
{
    return QUARN_NEW(CountedObject, kMemDefault)();
}

class DeferredDeleteTest : public ::testing::Test
{
protected:
    // Each test starts on new, empty queues. The binary's start-up made the queues
    // for every test (the pipeline maps free grown-out tables through them while
    // other threads read): they are made again for the tests that follow.
    void SetUp() override
    {
        DestroyDeferredDeleteQueues();
        CreateDeferredDeleteQueues();
        s_Released = 0;
    }
    void TearDown() override
    {
        DestroyDeferredDeleteQueues();
        CreateDeferredDeleteQueues();
    }
};
}

TEST_F(DeferredDeleteTest, ThisFrameWaitsOneDrainNextFrameWaitsTwo)
{
    EnqueueDeferredDelete(NewCounted(), false);
    EnqueueDeferredDelete(NewCounted(), true);
    EXPECT_EQ(s_Released.load(), 0);
    ProcessDeferredDeletes();
    EXPECT_EQ(s_Released.load(), 1);
    ProcessDeferredDeletes();
    EXPECT_EQ(s_Released.load(), 2);
    ProcessDeferredDeletes();
    EXPECT_EQ(s_Released.load(), 2);
}

TEST_F(DeferredDeleteTest, CleanUpReleasesEverythingStillQueued)
{
    EnqueueDeferredDelete(NewCounted(), false);
    EnqueueDeferredDelete(NewCounted(), true);
    DestroyDeferredDeleteQueues();
    EXPECT_EQ(s_Released.load(), 2);
}

TEST_F(DeferredDeleteTest, WithoutQueuesTheObjectIsReleasedAtOnce)
{
    DestroyDeferredDeleteQueues();
    EnqueueDeferredDelete(NewCounted(), true);
    EXPECT_EQ(s_Released.load(), 1);
    EnqueueDeferredDelete(nullptr, false);
}

class PlainObject final : public DeferredDeletable
{
public:
    void Release() override { s_Released.fetch_add(1, std::memory_order_relaxed); }
};

// Producers on other threads read the queue index while the main thread's drains
// switch it; every object is released within two drains of its enqueueing, and
// the whole exchange is free of data races. The objects are released without
// touching the heap, so that no allocator lock orders the threads for the test.
TEST_F(DeferredDeleteTest, ProducerThreadsAndMainThreadDrains)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<PlainObject> objects(kThreads * kPerThread);
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire))
            {
            }
            for (int i = 0; i < kPerThread; ++i)
                EnqueueDeferredDelete(&objects[t * kPerThread + i], (i + t) % 2 == 0);
            finished.fetch_add(1, std::memory_order_release);
        });
    go.store(true, std::memory_order_release);
    while (finished.load(std::memory_order_acquire) < kThreads)
        ProcessDeferredDeletes();
    for (std::thread& producer : producers)
        producer.join();
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
    EXPECT_EQ(s_Released.load(), kThreads * kPerThread);
}
