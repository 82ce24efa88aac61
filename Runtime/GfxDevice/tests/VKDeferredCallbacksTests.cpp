#include "Runtime/GfxDevice/vulkan/VKDeferredCallbacks.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// A callback that appends its tag to a log.
struct Tagged
{
    std::vector<int>* log;
    int tag;
};

void AppendTag(void* data)
{
    const Tagged& tagged = *static_cast<Tagged*>(data);
    tagged.log->push_back(tagged.tag);
}

// Producer p's callback i carries p * kPerProducer + i.
constexpr int kProducers = 4;
constexpr int kPerProducer = 2000;

struct ProducerLog
{
    std::vector<int> next = std::vector<int>(kProducers, 0);
    bool inOrder = true;
    int count = 0;
};

struct ProducerCall
{
    ProducerLog* log;
    int value;
};

void CheckProducerOrder(void* data)
{
    const ProducerCall& call = *static_cast<ProducerCall*>(data);
    const int producer = call.value / kPerProducer;
    const int index = call.value % kPerProducer;
    call.log->inOrder = call.log->inOrder && call.log->next[size_t(producer)] == index;
    call.log->next[size_t(producer)] = index + 1;
    ++call.log->count;
}
}

TEST(VKDeferredCallbacks, RunsOnlyWhenDrainedOldestFirstWithNodesReused)
{
    VKDeferredCallbacks queue;
    std::vector<int> log;
    Tagged tags[4] = {{&log, 1}, {&log, 2}, {&log, 3}, {&log, 4}};
    for (Tagged& tag : tags)
        queue.QueueDeferredCallback(VKQueuedCallback{AppendTag, &tag});
    // A callback without a function is taken and skipped.
    queue.QueueDeferredCallback(VKQueuedCallback{});
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(5u, queue.RunQueued());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), log);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(0u, queue.RunQueued());

    // Later rounds take their nodes from the free list.
    for (int round = 0; round < 3; ++round)
    {
        for (Tagged& tag : tags)
            queue.QueueDeferredCallback(VKQueuedCallback{AppendTag, &tag});
        EXPECT_EQ(4u, queue.RunQueued());
    }
    EXPECT_EQ(16u, log.size());
    EXPECT_EQ(5u, queue.GetNodeCount());
}

TEST(VKDeferredCallbacks, ACallbackQueuedByACallbackWaitsForTheNextDrain)
{
    struct Requeue
    {
        VKDeferredCallbacks* queue;
        std::vector<int>* log;
        Tagged later;
    };
    VKDeferredCallbacks queue;
    std::vector<int> log;
    Requeue requeue{&queue, &log, {&log, 2}};
    auto first = [](void* data) {
        Requeue& self = *static_cast<Requeue*>(data);
        self.log->push_back(1);
        self.queue->QueueDeferredCallback(VKQueuedCallback{AppendTag, &self.later});
    };
    queue.QueueDeferredCallback(VKQueuedCallback{first, &requeue});
    EXPECT_EQ(1u, queue.RunQueued());
    EXPECT_EQ((std::vector<int>{1}), log);
    EXPECT_EQ(1u, queue.RunQueued());
    EXPECT_EQ((std::vector<int>{1, 2}), log);
    // The second callback took the node the first gave back.
    EXPECT_EQ(1u, queue.GetNodeCount());
}

// Producers queue while the device's thread drains: every callback runs once, each
// producer's in the order it queued them.
TEST(VKDeferredCallbacks, ConcurrentProducersKeepTheirOwnOrder)
{
    VKDeferredCallbacks queue;
    ProducerLog log;
    std::vector<ProducerCall> calls(size_t(kProducers * kPerProducer));
    for (int i = 0; i < kProducers * kPerProducer; ++i)
        calls[size_t(i)] = ProducerCall{&log, i};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back([&queue, &calls, p]() {
            for (int i = 0; i < kPerProducer; ++i)
                queue.QueueDeferredCallback(VKQueuedCallback{CheckProducerOrder, &calls[size_t(p * kPerProducer + i)]});
        });
    }
    size_t taken = 0;
    while (taken < calls.size())
        taken += queue.RunQueued();
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(calls.size(), taken);
    EXPECT_EQ(kProducers * kPerProducer, log.count);
    EXPECT_TRUE(log.inOrder);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(VKDeferredCallbacks, DestructionDropsWhatIsStillQueued)
{
    std::vector<int> log;
    Tagged tag{&log, 1};
    {
        VKDeferredCallbacks queue;
        queue.QueueDeferredCallback(VKQueuedCallback{AppendTag, &tag});
        queue.QueueDeferredCallback(VKQueuedCallback{AppendTag, &tag});
        EXPECT_EQ(2u, queue.RunQueued());
        queue.QueueDeferredCallback(VKQueuedCallback{AppendTag, &tag});
    }
    // The nodes are freed (the leak checker would name them) and the last never ran.
    EXPECT_EQ(2u, log.size());
}
