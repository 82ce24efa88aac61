/*
 * Checks the lock-free stack and queue first on one thread, where exact order, tags and node
 * identity can be asserted, then under four or eight threads, where the totals are checked after
 * all threads are joined. The queue tests turn on node ownership: Dequeue hands back the old dummy
 * carrying the next payload, and the node that held that payload becomes the new dummy. Since
 * DestroyAtomicQueue frees the dummy, tests using nodes they own themselves must swap a heap node
 * back in before the end.
 */
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/AtomicQueue.h"

#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
TEST(AtomicStackTest, EmptyStackPopsNullAndKeepsItsTag)
{
    AtomicStack* stack = CreateAtomicStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack) % 16, 0u);
    EXPECT_TRUE(stack->IsEmpty());
    const uint64_t tag = stack->GetTag();
    EXPECT_EQ(stack->Pop(), nullptr);
    EXPECT_EQ(stack->PopAll(), nullptr);
    EXPECT_EQ(stack->GetTag(), tag);
    DestroyAtomicStack(stack);
}

TEST(AtomicStackTest, PopsLastInFirstOutAndPushAllKeepsChainOrder)
{
    AtomicStack stack;
    AtomicNode a, b, c, x, y, z;
    stack.Push(&a);
    stack.Push(&b);
    stack.Push(&c);
    // Three pushes on a new stack bring the tag from 0 to 3.
    EXPECT_EQ(stack.GetTag(), 3u);
    EXPECT_EQ(stack.Pop(), &c);
    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Pop(), &a);
    EXPECT_EQ(stack.Pop(), nullptr);

    stack.Push(&a);
    x.SetNext(&y);
    y.SetNext(&z);
    stack.PushAll(&x, &z);
    // PushAll puts the chain on top without reversing it, so x comes out first and the older a
    // last.
    const AtomicLink* expected[] = {&x, &y, &z, &a};
    for (const AtomicLink* node : expected)
        EXPECT_EQ(stack.Pop(), node);
    EXPECT_TRUE(stack.IsEmpty());

    stack.Push(&a);
    stack.Push(&b);
    AtomicLink* chain = stack.PopAll();
    EXPECT_EQ(chain, &b);
    EXPECT_EQ(chain->Next(), &a);
    EXPECT_TRUE(stack.IsEmpty());
    // The tag already read 3 earlier in this test, so the 0 expected below has to come from Reset.
    stack.Reset();
    EXPECT_EQ(stack.GetTag(), 0u);
}

TEST(AtomicQueueTest, PayloadsMoveOneNodeBackInOrder)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(queue->Dequeue(), nullptr);

    // The first node out is the dummy the queue made; it is ours from now on, and
    // the last node we enqueue becomes the queue's dummy.
    AtomicNode* nodes[3];
    for (int i = 0; i < 3; ++i)
    {
        // Allocated under kMemThread because the last of these nodes ends up as the dummy, which
        // the queue frees under that label.
        nodes[i] = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread)) AtomicNode();
        nodes[i]->SetData(0, uint64_t(i + 1));
        nodes[i]->SetData(1, uint64_t(10 * (i + 1)));
        nodes[i]->SetData(2, uint64_t(100 * (i + 1)));
        queue->Enqueue(nodes[i]);
    }
    EXPECT_FALSE(queue->IsEmpty());
    AtomicNode* carriers[3];
    for (int i = 0; i < 3; ++i)
    {
        // The first carrier is the queue's original dummy with payload 1, 10, 100; the second is
        // nodes[0], now carrying 2, 20, 200; the third is nodes[1] with 3, 30, 300.
        carriers[i] = queue->Dequeue();
        ASSERT_NE(carriers[i], nullptr);
        EXPECT_EQ(carriers[i]->GetData(0), uint64_t(i + 1));
        EXPECT_EQ(carriers[i]->GetData(1), uint64_t(10 * (i + 1)));
        EXPECT_EQ(carriers[i]->GetData(2), uint64_t(100 * (i + 1)));
    }
    EXPECT_EQ(carriers[1], nodes[0]);
    EXPECT_EQ(carriers[2], nodes[1]);
    EXPECT_EQ(queue->Dequeue(), nullptr);
    EXPECT_TRUE(queue->IsEmpty());

    // The queue frees nodes[2], its dummy now; the rest are ours.
    DestroyAtomicQueue(queue, kMemThread);
    for (AtomicNode* carrier : carriers)
        FreeWithLabel(carrier, kMemThread);
}

TEST(AtomicQueueTest, EnqueueAllAppendsAChainAndReturnsPreviousTail)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    AtomicNode single, first, second;
    single.SetData(0, 1);
    first.SetData(0, 2);
    second.SetData(0, 3);
    // Enqueue returns the previous tail, which in an empty queue is the dummy. It is kept for the
    // swap at the end.
    AtomicNode* dummy = queue->Enqueue(&single);
    first.SetNext(&second);
    queue->EnqueueAll(&first, &second);
    // These three calls hand back the original dummy, single and first, which leaves second as the
    // queue's dummy.
    for (uint64_t expected = 1; expected <= 3; ++expected)
    {
        AtomicNode* node = queue->Dequeue();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetData(0), expected);
    }
    // The stack nodes stay out of the queue's hands: make the original dummy (now
    // returned to us) the one it frees.
    AtomicNode* spare = queue->Enqueue(dummy);
    EXPECT_EQ(spare, &second);
    // This takes second out again and leaves the heap-allocated dummy inside, so destroying the
    // queue does not free a local variable.
    EXPECT_EQ(queue->Dequeue(), &second);
    DestroyAtomicQueue(queue, kMemThread);
}

constexpr int kThreads = 4;
constexpr int kNodesPerThread = 2000;
constexpr int kRounds = 20;

TEST(AtomicStackTest, ConcurrentPushAndPopLoseAndDuplicateNothing)
{
    AtomicStack stack;
    std::vector<AtomicNode> nodes(kThreads * kNodesPerThread);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // The payload is the node's index, so the final check can tell exactly which nodes came
        // back.
        nodes[i].SetData(0, i);
        stack.Push(&nodes[i]);
    }
    // Every thread pops and pushes back in turn; tags keep stale views from
    // corrupting the list.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&stack] {
            std::vector<AtomicLink*> held;
            for (int round = 0; round < kRounds; ++round)
            {
                // Other threads may have emptied the stack for a moment, so a null Pop is skipped
                // and a round may hold fewer than 50 nodes.
                for (int i = 0; i < 50; ++i)
                    if (AtomicLink* node = stack.Pop())
                        held.push_back(node);
                for (AtomicLink* node : held)
                    stack.Push(node);
                held.clear();
                // PopAll detaches the whole chain, so this thread can walk it to find the last
                // node, which PushAll needs. Null means that the others hold everything just now.
                if (AtomicLink* chain = stack.PopAll())
                {
                    AtomicLink* last = chain;
                    while (last->Next() != nullptr)
                        last = last->Next();
                    stack.PushAll(chain, last);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint64_t> seen;
    while (AtomicLink* node = stack.Pop())
        seen.push_back(static_cast<AtomicNode*>(node)->GetData(0));
    // Pop order depends on how the threads interleaved, so the indices are sorted and must read 0
    // to 7999. A lost node shows in the size, a duplicate as a value out of place.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), nodes.size());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i);
}

TEST(AtomicQueueTest, ConcurrentProducersAndConsumersKeepEachProducersOrder)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    std::vector<AtomicNode> nodes(kThreads * kNodesPerThread);
    std::vector<std::vector<AtomicNode*>> received(kThreads);
    int produced = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNodesPerThread; ++i)
            {
                // Producers fill separate slices of the vector: producer 2 with i = 5 uses node
                // 4005 and stores the payload (2, 5).
                AtomicNode* node = &nodes[size_t(t * kNodesPerThread + i)];
                node->SetData(0, uint64_t(t));
                node->SetData(1, uint64_t(i));
                queue->Enqueue(node);
            }
            // Counted after this producer's last Enqueue, so once the count reaches kThreads no
            // further node can arrive.
            __atomic_add_fetch(&produced, 1, __ATOMIC_SEQ_CST);
        });
        threads.emplace_back([&, t] {
            for (;;)
            {
                // A null Dequeue alone does not end the consumer, as producers may still be
                // running. The count is read before IsEmpty; in the other order, a node could be
                // enqueued between the two checks and be left behind.
                if (AtomicNode* node = queue->Dequeue())
                    received[size_t(t)].push_back(node);
                else if (__atomic_load_n(&produced, __ATOMIC_SEQ_CST) == kThreads && queue->IsEmpty())
                    break;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Each consumer sees each producer's payloads in increasing order, and all
    // payloads arrive exactly once.
    std::vector<int> counts(size_t(kThreads * kNodesPerThread), 0);
    size_t total = 0;
    for (const std::vector<AtomicNode*>& list : received)
    {
        // Starts at -1 so that index 0 passes the strict comparison. Order is checked per
        // consumer, because nothing orders the lists of different consumers against one another.
        std::vector<int64_t> lastIndex(kThreads, -1);
        for (AtomicNode* node : list)
        {
            const uint64_t producer = node->GetData(0);
            const int64_t index = int64_t(node->GetData(1));
            ASSERT_LT(producer, uint64_t(kThreads));
            EXPECT_GT(index, lastIndex[producer]);
            lastIndex[producer] = index;
            // Maps a payload to its own slot: producer 3 with index 7 counts in slot 6007.
            counts[size_t(producer * kNodesPerThread + uint64_t(index))] += 1;
        }
        total += list.size();
    }
    EXPECT_EQ(total, counts.size());
    // The total alone would miss one lost payload offset by one duplicate; requiring every slot to
    // be exactly 1 catches both.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), int64_t(counts.size()));

    // The carriers are the queue's first dummy and all but one of our nodes; the
    // remaining one is the dummy now. Hand the queue its own node back to free.
    AtomicNode* original = nullptr;
    // The original dummy is recognised by its address, the one carrier lying outside the vector's
    // storage.
    for (const std::vector<AtomicNode*>& list : received)
        for (AtomicNode* node : list)
            if (node < nodes.data() || node >= nodes.data() + nodes.size())
                original = node;
    ASSERT_NE(original, nullptr);
    queue->Enqueue(original);
    // Returns the vector node that was the dummy and makes the original the dummy again, so the
    // queue frees its own allocation and not memory inside the vector.
    AtomicNode* last = queue->Dequeue();
    ASSERT_NE(last, nullptr);
    DestroyAtomicQueue(queue, kMemThread);
}
}
