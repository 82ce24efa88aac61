/*
 * Destroys device objects only once the GPU has passed their last use, with fence values as the
 * clock. Release either destroys a node directly or hands it to its owner's queue, which
 * ProcessCompleted later drains against the same completed value.
 */
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"

#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

namespace
{
DeferredReleaseQueue* s_MainQueue = nullptr;

void DestroyNode(DeferredReleaseNode* node)
{
    QuarnDelete(node, kMemGfxDevice);
}
}

void SetMainDeferredReleaseQueue(DeferredReleaseQueue* queue)
{
    s_MainQueue = queue;
}

DeferredReleaseQueue* GetMainDeferredReleaseQueue()
{
    return s_MainQueue;
}

// The main queue is read once, here: a node made before it is set has no owner and is never
// queued.
DeferredReleaseNode::DeferredReleaseNode() : m_Owner(s_MainQueue)
{
}

DeferredReleaseNode::DeferredReleaseNode(DeferredReleaseQueue* owner) : m_Owner(owner)
{
}

bool DeferredReleaseNode::IsInUse() const
{
    // A last use equal to the completed value counts as finished: 7 against 7 is not in use, 8
    // against 7 is.
    return __atomic_load_n(&m_LastUse, __ATOMIC_RELAXED) > VKFence::GetLastCompletedValue();
}

VkDevice DeferredReleaseNode::GetDevice() const
{
    return m_Owner != nullptr ? m_Owner->GetDevice() : VK_NULL_HANDLE;
}

void DeferredReleaseNode::Release(DeferredReleaseNode* node, bool forceDeferred)
{
    if (node == nullptr)
        return;
    // Without a queue there is nothing to wait in: the owner is gone with its device.
    if ((!forceDeferred && !node->IsInUse()) || node->m_Owner == nullptr)
        DestroyNode(node);
    else
        node->m_Owner->Enqueue(node);
}

DeferredReleaseQueue::DeferredReleaseQueue(VkDevice device) : m_Device(device)
{
}

DeferredReleaseQueue::~DeferredReleaseQueue()
{
    DestroyAll();
}

void DeferredReleaseQueue::Enqueue(DeferredReleaseNode* node)
{
    MutexAutoLock lock(m_Mutex);
    m_Nodes.push_back(node);
}

void DeferredReleaseQueue::ProcessCompleted()
{
    MutexAutoLock lock(m_Mutex);
    const uint64_t completed = VKFence::GetLastCompletedValue();
    // With last uses 3, 9, 4 and a completed value of 5, the first node goes and the loop stops at
    // 9, so the 4 waits too.
    while (!m_Nodes.empty() && *m_Nodes.front()->GetLastUseForQueue() <= completed)
    {
        DestroyNode(m_Nodes.front());
        m_Nodes.pop_front();
    }
}

void DeferredReleaseQueue::DestroyAll()
{
    // The wait comes before the lock, so other threads can still enqueue during it. Once the
    // device is idle, the nodes' fence values need no check.
    if (m_Device != VK_NULL_HANDLE && g_Vulkan.vkDeviceWaitIdle != nullptr)
        g_Vulkan.vkDeviceWaitIdle(m_Device);
    MutexAutoLock lock(m_Mutex);
    for (DeferredReleaseNode* node : m_Nodes)
        DestroyNode(node);
    m_Nodes.clear();
}

size_t DeferredReleaseQueue::GetQueuedCount()
{
    MutexAutoLock lock(m_Mutex);
    return m_Nodes.size();
}
