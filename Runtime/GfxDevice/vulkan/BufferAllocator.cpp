/*
 * Creates Vulkan buffers together with their memory and typed views, fills them, and tears them
 * down. BufferAllocator::CreateBuffer builds the handles under its lock and passes them all to a
 * VKBufferResource, which owns them from then on. Write reaches the memory through its mapping
 * when it is host-visible, and otherwise through the upload ring and a recorded copy. The
 * destructor notifies listeners before each handle is destroyed and returns the memory last.
 */
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"

#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
// The length of the view array that CreateBuffer allocates, the destructor walks and GetTypedView
// indexes; it must match the format list below.
constexpr int kTypedViewCount = 3;
// In view-kind order 1, 2, 3.
constexpr VkFormat kTypedViewFormats[kTypedViewCount] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SINT, VK_FORMAT_R32_UINT};
constexpr VkBufferUsageFlags kTexelUsage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
// Destroying a buffer with any of these usages raises a second event, kVKEventShaderBuffer,
// besides the plain buffer one.
constexpr VkBufferUsageFlags kShaderVisibleUsage =
    kTexelUsage | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
}

VKBufferResource::VKBufferResource(DeferredReleaseQueue* owner, VKMemoryAllocator* allocator, VkDevice device,
    VkBuffer buffer, const VKMemoryAllocation& allocation, VkBufferUsageFlags usage, uint64_t size, VkBufferView* typedViews)
    : DeferredReleaseNode(owner)
    , m_Allocator(allocator)
    , m_Device(device)
    , m_Buffer(buffer)
    , m_Allocation(allocation)
    , m_Usage(usage)
    , m_Size(size)
    , m_MemoryFlags(allocation.propertyFlags)
    , m_TypedViews(typedViews)
{
}

VKBufferResource::~VKBufferResource()
{
    // Listeners hear of a handle while it still exists, since Vulkan may give the same value to a
    // new object once it is destroyed. The order is views, buffer, memory, because each rests on
    // the next.
    VKResourceListeners& listeners = GetVKResourceListeners();
    if (m_TypedViews != nullptr)
    {
        for (int i = 0; i < kTypedViewCount; ++i)
        {
            if (m_TypedViews[i] == VK_NULL_HANDLE)
                continue;
            listeners.Notify(kVKEventBufferView, VKHandleValue(m_TypedViews[i]));
            g_Vulkan.vkDestroyBufferView(m_Device, m_TypedViews[i], nullptr);
        }
        FreeWithLabel(m_TypedViews, kMemGfxDevice);
    }
    if (m_Buffer != VK_NULL_HANDLE)
    {
        listeners.Notify(kVKEventBuffer, VKHandleValue(m_Buffer));
        if ((m_Usage & kShaderVisibleUsage) != 0)
            listeners.Notify(kVKEventShaderBuffer, VKHandleValue(m_Buffer));
        g_Vulkan.vkDestroyBuffer(m_Device, m_Buffer, nullptr);
    }
    if (m_Allocator != nullptr)
        m_Allocator->Free(m_Device, m_Allocation);
}

// Does not ask whether the GPU still uses the buffer: a write through the mapping lands at once,
// so the caller must first make sure the resource is idle, as BufferVK does with IsInUse. A range
// cut short at the end still answers true: with 100 bytes, offset 90 and size 20, ten bytes are
// written.
bool VKBufferResource::Write(const void* data, uint64_t size, uint64_t offset, VKCommandBuffer* commands,
    VKUploadRing* ring, uint64_t fenceValue)
{
    if (size == 0 || offset >= m_Size)
        return false;
    // Only what lies inside the buffer is written.
    const uint64_t count = size < m_Size - offset ? size : m_Size - offset;
    // The flags of the memory behind the buffer choose the path, so a host-visible buffer needs
    // neither ring nor command buffer.
    if ((m_MemoryFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0)
    {
        if (m_Allocation.mapped == nullptr)
            return false;
        char* target = static_cast<char*>(m_Allocation.mapped) + offset;
        if (data != nullptr)
            memcpy(target, data, count);
        else
            memset(target, 0, count);
        if ((m_MemoryFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0)
            Flush(offset, count);
        return true;
    }
    // Device-local memory: staged in the upload ring and copied by the GPU. No
    // barrier here; the callers that need one record it.
    if (ring == nullptr || commands == nullptr)
        return false;
    const VKUploadAllocation staging = ring->Allocate(count, commands, fenceValue);
    if (staging.mapped == nullptr)
        return false;
    if (data != nullptr)
        memcpy(staging.mapped, data, count);
    else
        memset(staging.mapped, 0, count);
    // Source offset in the ring's buffer, destination offset in this one, then the clipped size.
    // The GPU does the copy when commands runs, so the new bytes aren't there yet on return.
    const VkBufferCopy region = {staging.offset, offset, count};
    commands->CopyBuffer(staging.buffer, m_Buffer, 1, &region);
    // The recorded copy uses the buffer: it stays until the GPU has run it, even
    // when it is released before anything draws from it.
    SetLastUse(commands->GetFenceValue());
    return true;
}

VkBufferView VKBufferResource::GetTypedView(int kind) const
{
    if (kind < 1 || kind > kTypedViewCount || m_TypedViews == nullptr)
        return VK_NULL_HANDLE;
    // Kinds start at 1 while the array starts at 0, so kind 2 reads entry 1, the signed view.
    return m_TypedViews[kind - 1];
}

void VKBufferResource::Flush(uint64_t offset, uint64_t size)
{
    FlushMappedRange(m_Device, m_Allocation, offset, size);
}

void VKBufferResource::Invalidate(uint64_t offset, uint64_t size)
{
    InvalidateMappedRange(m_Device, m_Allocation, offset, size);
}

BufferAllocator::BufferAllocator(VkPhysicalDevice physicalDevice, VkDevice device) : m_Device(device)
{
    // Read once here, as CreateBuffer needs the memory types for each allocation.
    g_Vulkan.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &m_MemoryProperties);
}

VKBufferResource* BufferAllocator::CreateBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags requiredFlags)
{
    MutexAutoLock lock(m_Mutex);
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    g_Vulkan.vkCreateBuffer(m_Device, &info, nullptr, &buffer);
    const VKMemoryAllocation allocation =
        AllocateBufferMemory(m_Device, m_MemoryProperties, *m_AllocatorInUse, buffer, requiredFlags);
    // No resource owns the buffer yet, so it has to be destroyed by hand here.
    if (!allocation.IsValid())
    {
        g_Vulkan.vkDestroyBuffer(m_Device, buffer, nullptr);
        return nullptr;
    }
    VkBufferView* views = nullptr;
    // Vulkan allows buffer views only on buffers made with a texel usage; for others the array
    // stays null and GetTypedView answers null.
    if ((usage & kTexelUsage) != 0)
    {
        views = static_cast<VkBufferView*>(MallocWithLabel(sizeof(VkBufferView) * kTypedViewCount, alignof(VkBufferView), kMemGfxDevice));
        for (int i = 0; i < kTypedViewCount; ++i)
        {
            views[i] = VK_NULL_HANDLE;
            VkBufferViewCreateInfo viewInfo = {};
            viewInfo.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
            viewInfo.buffer = buffer;
            viewInfo.format = kTypedViewFormats[i];
            viewInfo.offset = 0;
            viewInfo.range = VK_WHOLE_SIZE;
            g_Vulkan.vkCreateBufferView(m_Device, &viewInfo, nullptr, &views[i]);
        }
    }
    // The resource takes over the buffer, the allocation and the view array. It frees the array
    // with kMemGfxDevice, so the label used above must stay the same. m_AllocatorInUse goes along
    // because the memory must return to the allocator it came from.
    return QUARN_NEW(VKBufferResource, kMemGfxDevice)(
        GetMainDeferredReleaseQueue(), m_AllocatorInUse, m_Device, buffer, allocation, usage, size, views);
}
