#include "bench/BenchPairs.h"

#include "Runtime/threads/AtomicQueue.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

// One push and one pop per iteration by each of two threads on one shared
// container, against a mutex-guarded std::deque doing the same.

namespace
{
AtomicStack s_Stack;
AtomicQueue* s_Queue = nullptr;
std::mutex s_DequeMutex;
std::deque<void*> s_Deque;
}

static void BM_AtomicStackPushPop(benchmark::State& state)
{
    AtomicNode node;
    AtomicLink* held = &node;
    for (auto _ : state)
    {
        s_Stack.Push(held);
        held = s_Stack.Pop();
        benchmark::DoNotOptimize(held);
    }
    // Each thread ends holding one node; which one does not matter.
}

static void BM_MutexDequeStackPushPop(benchmark::State& state)
{
    void* held = &state;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(s_DequeMutex);
        s_Deque.push_back(held);
        held = s_Deque.back();
        s_Deque.pop_back();
        benchmark::DoNotOptimize(held);
    }
}

static void BM_AtomicQueueEnqueueDequeue(benchmark::State& state)
{
    if (state.thread_index() == 0)
        s_Queue = CreateAtomicQueue(kMemThread);
    // Every thread brings one node; Dequeue hands back a node for the next round.
    AtomicNode* node = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread)) AtomicNode();
    for (auto _ : state)
    {
        s_Queue->Enqueue(node);
        AtomicNode* out = nullptr;
        while ((out = s_Queue->Dequeue()) == nullptr)
        {
        }
        node = out;
        benchmark::DoNotOptimize(node);
    }
    FreeWithLabel(node, kMemThread);
    if (state.thread_index() == 0)
    {
        // The other thread has left the loop too once this one passes its end
        // barrier; its last dummy is freed with the queue.
        DestroyAtomicQueue(s_Queue, kMemThread);
        s_Queue = nullptr;
    }
}

static void BM_MutexDequeQueuePushPop(benchmark::State& state)
{
    void* held = &state;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(s_DequeMutex);
        s_Deque.push_back(held);
        held = s_Deque.front();
        s_Deque.pop_front();
        benchmark::DoNotOptimize(held);
    }
}

BENCHMARK(BM_AtomicStackPushPop)->Threads(2)->UseRealTime();
BENCHMARK(BM_MutexDequeStackPushPop)->Threads(2)->UseRealTime();
BENCHMARK(BM_AtomicQueueEnqueueDequeue)->Threads(2)->UseRealTime();
BENCHMARK(BM_MutexDequeQueuePushPop)->Threads(2)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_AtomicStackPushPop, BM_MutexDequeStackPushPop);
QUARN_BENCHMARK_PAIR(BM_AtomicQueueEnqueueDequeue, BM_MutexDequeQueuePushPop);
