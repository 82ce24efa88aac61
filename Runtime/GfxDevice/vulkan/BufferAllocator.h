#pragma once

#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>

class VKCommandBuffer;
class VKUploadRing;

// One VkBuffer of the back end with its bound memory, its typed views for texel
// access and the fence value of its last use. Released through
// DeferredReleaseNode::Release, so its handles and memory go only once the GPU is
// past that value. Used by one recording thread at a time.
class VKBufferResource : public DeferredReleaseNode
{
public:
    VKBufferResource(DeferredReleaseQueue* owner, VKMemoryAllocator* allocator, VkDevice device, VkBuffer buffer,
        const VKMemoryAllocation& allocation, VkBufferUsageFlags usage, uint64_t size, VkBufferView* typedViews);
    // Announces the views and the buffer to the destruction listeners, destroys
    // them and gives the memory back.
    ~VKBufferResource() override;

    // Fills [offset, offset + size) with the data, or with zeros when data is null.
    // Host-visible memory is written through its mapping (and flushed unless
    // coherent); the part of the range past the buffer's end is not written, and an
    // offset at or past the end writes nothing and answers false. False for size 0
    // or unmapped host-visible memory. Device-local memory is staged in the upload
    // ring and copied by a command recorded into commands, whose fence value the
    // resource then carries (false without a ring, a command buffer or ring space).
    bool Write(const void* data, uint64_t size, uint64_t offset, VKCommandBuffer* commands, VKUploadRing* ring,
        uint64_t fenceValue);

    // Kind 0 gives null; kinds 1, 2, 3 the float, signed and unsigned views, or null
    // without views.
    VkBufferView GetTypedView(int kind) const;
    const VKMemoryAllocation* GetAllocation() const { return &m_Allocation; }
    VkBuffer GetBuffer() const { return m_Buffer; }
    uint64_t GetSize() const { return m_Size; }
    VkBufferUsageFlags GetUsage() const { return m_Usage; }
    uint32_t GetMemoryFlags() const { return m_MemoryFlags; }

    // The mapped-range operations over the allocation; UINT64_MAX means to its end.
    void Flush(uint64_t offset, uint64_t size);
    void Invalidate(uint64_t offset, uint64_t size);

private:
    VKMemoryAllocator* m_Allocator;
    VkDevice m_Device;
    VkBuffer m_Buffer;
    VKMemoryAllocation m_Allocation;
    VkBufferUsageFlags m_Usage;
    uint64_t m_Size;
    uint32_t m_MemoryFlags;
    // Three views (float, signed, unsigned) for texel-buffer usage, else null.
    VkBufferView* m_TypedViews;
};

// Makes every buffer of a device: creation, memory from its own block allocator,
// binding and the typed views. CreateBuffer may run on several threads; its lock
// covers whole creations.
class BufferAllocator
{
public:
    BufferAllocator(VkPhysicalDevice physicalDevice, VkDevice device);
    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;

    // Null, with no buffer left behind, when no memory type has the required flags
    // or the memory runs out. The resource belongs to the main device's release
    // queue.
    VKBufferResource* CreateBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags requiredFlags);

    const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_MemoryProperties; }

private:
    Mutex m_Mutex;
    VkDevice m_Device;
    VKBlockMemoryAllocator m_MemoryAllocator{256, 262144, 128};
    VKMemoryAllocator* m_AllocatorInUse = &m_MemoryAllocator;
    VkPhysicalDeviceMemoryProperties m_MemoryProperties = {};
};
