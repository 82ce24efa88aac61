#pragma once

#include "Runtime/memory/locks/AtomicStack.h"

#include <atomic>
#include <cstddef>

// A device callback: a function and the argument it is called with.
struct VKQueuedCallback
{
    void (*function)(void* data) = nullptr;
    void* data = nullptr;
};

// The Vulkan device's deferred-callback queue. Any thread may queue (the task
// executor's submission thread does, carrying out its callback command in the order
// of the ring); the device runs what was queued on its own thread at its drain point,
// oldest first, so callbacks keep the order in which they were queued.
//
// The queue is a lock-free stack of nodes; nodes come from a free list of the queue's
// own and go back to it once their callback was taken, so a steady flow of callbacks
// allocates nothing. Nodes are freed with the queue.
class VKDeferredCallbacks
{
public:
    VKDeferredCallbacks() = default;
    // Frees every node; callbacks still queued are dropped without being called (the
    // device drains the queue before it goes).
    ~VKDeferredCallbacks();
    VKDeferredCallbacks(const VKDeferredCallbacks&) = delete;
    VKDeferredCallbacks& operator=(const VKDeferredCallbacks&) = delete;

    // Any thread. A callback without a function is queued all the same and skipped
    // when the queue is run.
    void QueueDeferredCallback(const VKQueuedCallback& callback);
    // The draining thread only: calls every callback queued before the call, oldest
    // first, and returns how many were taken. Callbacks queued by those callbacks
    // wait for the next call.
    size_t RunQueued();

    bool IsEmpty() { return m_Queued.IsEmpty(); }
    // Nodes made so far (queued and free alike).
    size_t GetNodeCount() const { return m_NodeCount.load(std::memory_order_relaxed); }

private:
    AtomicStack m_Queued;
    AtomicStack m_FreeNodes;
    std::atomic<size_t> m_NodeCount{0};
};
