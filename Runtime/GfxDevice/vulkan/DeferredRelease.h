#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>
#include <deque>

class DeferredReleaseQueue;

// A device object that submitted work may still use. It remembers the fence value
// of the last submission that used it and is given up through Release, never
// deleted directly: it is destroyed at once when the GPU is past that value, or
// parked in its owner's queue until the device finds that the GPU has passed it.
// Nodes are allocated with the GfxDevice label (QUARN_NEW) and freed with it.
class DeferredReleaseNode
{
public:
    // Owned by the main device's queue.
    DeferredReleaseNode();
    explicit DeferredReleaseNode(DeferredReleaseQueue* owner);
    virtual ~DeferredReleaseNode() = default;

    virtual uint64_t* GetLastUse() { return &m_LastUse; }
    virtual uint64_t* GetLastUseForQueue() { return &m_LastUse; }

    // Graphics jobs recording in parallel stamp the objects they share with one value.
    void SetLastUse(uint64_t fenceValue) { __atomic_store_n(&m_LastUse, fenceValue, __ATOMIC_RELAXED); }
    // True while the last use is later than the last completed fence value.
    bool IsInUse() const;
    VkDevice GetDevice() const;
    DeferredReleaseQueue* GetOwner() const { return m_Owner; }

    // Destroys the node now when it is not in use and not forced to wait, else
    // queues it with its owner. Any thread.
    static void Release(DeferredReleaseNode* node, bool forceDeferred = false);

private:
    DeferredReleaseQueue* m_Owner;
    // 0 for an object never used.
    uint64_t m_LastUse = 0;
};

// The nodes released while still in use, in release order. Appends and processing
// are serialised by its mutex (the render thread and graphics-job threads release).
class DeferredReleaseQueue
{
public:
    explicit DeferredReleaseQueue(VkDevice device);
    // Destroys everything still queued (DestroyAll).
    ~DeferredReleaseQueue();
    DeferredReleaseQueue(const DeferredReleaseQueue&) = delete;
    DeferredReleaseQueue& operator=(const DeferredReleaseQueue&) = delete;

    VkDevice GetDevice() const { return m_Device; }
    void Enqueue(DeferredReleaseNode* node);
    // Destroys nodes from the front while the GPU is past their last use; a node
    // still in use holds back every node released after it.
    void ProcessCompleted();
    // Waits for the device to go idle, then destroys every queued node.
    void DestroyAll();
    size_t GetQueuedCount();

private:
    VkDevice m_Device;
    std::deque<DeferredReleaseNode*> m_Nodes;
    Mutex m_Mutex;
};

// The queue of the main device, which nodes made without an owner belong to. The
// device sets it at creation and clears it when it is destroyed.
void SetMainDeferredReleaseQueue(DeferredReleaseQueue* queue);
DeferredReleaseQueue* GetMainDeferredReleaseQueue();
