#include "Runtime/GfxDevice/vulkan/VKFence.h"

#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace
{
constexpr const char* kVKFenceReportSource = "Runtime/GfxDevice/vulkan/VKFence";

struct FencePool
{
    dynamic_array<VkFence> freeFences{kMemDynamicArray};
    // Oldest first.
    dynamic_array<VkFence> inFlight{kMemDynamicArray};
    uint64_t capacity = 0;
    std::atomic<uint64_t> lastCompleted{0};
    // Fences retired since Initialize (the device's thread), and fences the queue took
    // since then (the submitting thread): the difference is the number of fences at
    // the front of inFlight that Update may wait on.
    uint64_t retired = 0;
    std::atomic<uint64_t> submitted{0};
    // Per submission number modulo the capacity: 1 when the queue refused it (its fence
    // is never signalled). Written by the submitting thread before it counts the
    // submission, cleared by the device's thread when it retires it.
    dynamic_array<uint8_t> refused{kMemDynamicArray};
};

FencePool s_Pool;

void ReleaseStorage(dynamic_array<VkFence>& list)
{
    dynamic_array<VkFence> empty(kMemDynamicArray);
    list.swap(empty);
}

void ReleasePoolAtExit()
{
    ReleaseStorage(s_Pool.freeFences);
    ReleaseStorage(s_Pool.inFlight);
    dynamic_array<uint8_t> empty(kMemDynamicArray);
    s_Pool.refused.swap(empty);
}

const bool s_ExitHandlerRegistered = (atexit(ReleasePoolAtExit), true);
}

namespace VKFence
{
uint64_t Initialize(VkDevice device, uint32_t count)
{
    (void)s_ExitHandlerRegistered;
    s_Pool.capacity = count;
    s_Pool.lastCompleted.store(0, std::memory_order_relaxed);
    s_Pool.retired = 0;
    s_Pool.submitted.store(0, std::memory_order_relaxed);
    s_Pool.freeFences.reserve(count);
    s_Pool.inFlight.reserve(count);
    s_Pool.refused.resize_initialized(count, true);
    std::fill(s_Pool.refused.begin(), s_Pool.refused.end(), uint8_t(0));
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    for (uint32_t i = 0; i < count; ++i)
    {
        VkFence fence = VK_NULL_HANDLE;
        g_Vulkan.vkCreateFence(device, &info, nullptr, &fence);
        s_Pool.freeFences.push_back(fence);
    }
    return s_Pool.lastCompleted.load(std::memory_order_relaxed) + 1;
}

// In-flight fences, from the front, that the queue has taken: the acquire pairs with
// NoteSubmitted's release, so the submission happened before any wait on them.
size_t SubmittedInFlight()
{
    const uint64_t submitted = s_Pool.submitted.load(std::memory_order_acquire) - s_Pool.retired;
    return size_t(std::min<uint64_t>(submitted, s_Pool.inFlight.size()));
}

// The refusal mark of the in-flight fence at index (one the queue has been handed).
uint8_t& RefusedMark(size_t index)
{
    return s_Pool.refused[size_t((s_Pool.retired + index) % s_Pool.capacity)];
}

void Update(VkDevice device)
{
    dynamic_array<VkFence>& inFlight = s_Pool.inFlight;
    const size_t submitted = SubmittedInFlight();
    size_t finished = 0;
    // A fence whose submission the queue refused is never signalled: it is finished
    // without a wait, which would never end.
    if (submitted > 0 && inFlight.size() == s_Pool.capacity)
    {
        if (RefusedMark(0) == 0)
            VKCheckResult(g_Vulkan.vkWaitForFences(device, 1, &inFlight[0], VK_TRUE, UINT64_MAX), kVKFenceReportSource);
        finished = 1;
    }
    while (finished < submitted &&
           (RefusedMark(finished) != 0 || g_Vulkan.vkWaitForFences(device, 1, &inFlight[finished], VK_TRUE, 0) != VK_TIMEOUT))
        ++finished;
    if (finished == 0)
        return;
    for (size_t i = 0; i < finished; ++i)
    {
        RefusedMark(i) = 0;
        s_Pool.freeFences.push_back(inFlight[i]);
    }
    for (size_t i = finished; i < inFlight.size(); ++i)
        inFlight[i - finished] = inFlight[i];
    inFlight.resize_initialized(inFlight.size() - finished);
    s_Pool.retired += finished;
    s_Pool.lastCompleted.fetch_add(finished, std::memory_order_release);
}

bool IsWaitingForSubmission()
{
    return !s_Pool.inFlight.empty() && s_Pool.inFlight.size() == s_Pool.capacity && SubmittedInFlight() == 0;
}

VkFence Submit(VkDevice device, uint64_t& fenceValue)
{
    dynamic_array<VkFence>& freeFences = s_Pool.freeFences;
    const VkFence fence = freeFences[0];
    freeFences[0] = freeFences.back();
    freeFences.pop_back();
    g_Vulkan.vkResetFences(device, 1, &fence);
    s_Pool.inFlight.push_back(fence);
    ++fenceValue;
    return fence;
}

void NoteSubmitted(bool taken)
{
    // Only the submitting thread counts submissions: the count is this one's number.
    if (!taken && s_Pool.capacity != 0)
        s_Pool.refused[size_t(s_Pool.submitted.load(std::memory_order_relaxed) % s_Pool.capacity)] = 1;
    s_Pool.submitted.fetch_add(1, std::memory_order_release);
}

uint64_t GetLastCompletedValue()
{
    return s_Pool.lastCompleted.load(std::memory_order_acquire);
}

void Shutdown(VkDevice device)
{
    // Every fence in flight but those the queue refused.
    dynamic_array<VkFence> waited(kMemTempAlloc);
    const size_t submitted = SubmittedInFlight();
    for (size_t i = 0; i < s_Pool.inFlight.size(); ++i)
        if (i >= submitted || RefusedMark(i) == 0)
            waited.push_back(s_Pool.inFlight[i]);
    if (!waited.empty())
        g_Vulkan.vkWaitForFences(device, uint32_t(waited.size()), waited.data(), VK_TRUE, UINT64_MAX);
    s_Pool.lastCompleted.fetch_add(s_Pool.capacity, std::memory_order_release);
    for (VkFence fence : s_Pool.inFlight)
        g_Vulkan.vkDestroyFence(device, fence, nullptr);
    for (VkFence fence : s_Pool.freeFences)
        g_Vulkan.vkDestroyFence(device, fence, nullptr);
    ReleaseStorage(s_Pool.inFlight);
    ReleaseStorage(s_Pool.freeFences);
    dynamic_array<uint8_t> empty(kMemDynamicArray);
    s_Pool.refused.swap(empty);
    s_Pool.capacity = 0;
}

uint32_t GetFreeCount()
{
    return uint32_t(s_Pool.freeFences.size());
}

uint32_t GetInFlightCount()
{
    return uint32_t(s_Pool.inFlight.size());
}

uint64_t GetCapacity()
{
    return s_Pool.capacity;
}
}
