#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// Device memory for the back end's buffers and images. Every allocation goes
// through a VKMemoryAllocator: the direct one makes one vkAllocateMemory call per
// request; a block allocator carves small requests out of 256 KB chunks per memory
// type with a lock-free buddy allocator and falls back to the direct one for what a
// chunk cannot serve. Host-visible memory is mapped once, for its whole life.

// The result of an allocation, copied by value. The all-zero record is the failure.
struct VKMemoryAllocation
{
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Inside memory; 0 for a direct allocation.
    VkDeviceSize offset = 0;
    // The requested size (direct) or the power-of-two block size (sub-allocation).
    VkDeviceSize size = 0;
    // The allocation's host address when its memory type is host-visible, else null.
    void* mapped = nullptr;
    uint32_t propertyFlags = 0;
    uint32_t memoryTypeIndex = 0;
    // The buddy handle of a sub-allocation; 0 for a direct allocation.
    uint64_t blockHandle = 0;

    bool IsValid() const { return memory != VK_NULL_HANDLE || offset != 0; }
    bool SameAs(const VKMemoryAllocation& other) const { return memory == other.memory && offset == other.offset; }
};

class VKMemoryAllocator
{
public:
    virtual ~VKMemoryAllocator() = default;
    virtual VKMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
        VkDeviceSize size, uint32_t memoryTypeIndex, VkDeviceSize alignment) = 0;
    virtual void Free(VkDevice device, const VKMemoryAllocation& allocation) = 0;
};

// One memory object per request, starting at offset 0 (the alignment is not needed).
// A failed allocation gives the all-zero record without a message.
class VKDirectMemoryAllocator : public VKMemoryAllocator
{
public:
    VKMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties, VkDeviceSize size,
        uint32_t memoryTypeIndex, VkDeviceSize alignment) override;
    void Free(VkDevice device, const VKMemoryAllocation& allocation) override;
};

// The process-wide direct allocator: the default, and the chunk source of every
// block allocator.
VKMemoryAllocator& GetDefaultVKMemoryAllocator();

// Sub-allocates from chunks of one memory type each. Allocate and Free may run on
// several threads: heap creation is guarded by the allocator's mutex, chunk creation
// by the heap's, and the buddy allocator needs no lock. Chunks are kept until the
// allocator is destroyed; its destruction frees every chunk.
class VKBlockMemoryAllocator : public VKMemoryAllocator
{
public:
    static constexpr uint32_t kMaxMemoryTypes = 32;

    VKBlockMemoryAllocator(uint32_t minimumBlockSize = 256, uint32_t chunkSize = 0x40000, uint32_t chunkCount = 128);
    ~VKBlockMemoryAllocator() override;
    VKBlockMemoryAllocator(const VKBlockMemoryAllocator&) = delete;
    VKBlockMemoryAllocator& operator=(const VKBlockMemoryAllocator&) = delete;

    VKMemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties, VkDeviceSize size,
        uint32_t memoryTypeIndex, VkDeviceSize alignment) override;
    void Free(VkDevice device, const VKMemoryAllocation& allocation) override;

    // The chunk records of a memory type (null before its first request) and how
    // many of them have memory, for checks.
    uint32_t GetAllocatedChunkCount(uint32_t memoryTypeIndex) const;
    const VKMemoryAllocation* GetChunk(uint32_t memoryTypeIndex, uint32_t chunkIndex) const;

private:
    struct Heap;

    Heap* FindOrCreateHeap(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties, uint32_t memoryTypeIndex,
        VkDeviceSize alignment);
    const VKMemoryAllocation* FindOrCreateChunk(Heap& heap, const VkPhysicalDeviceMemoryProperties& properties,
        uint32_t memoryTypeIndex, uint32_t chunkIndex);

    uint32_t m_MinimumBlockSize;
    uint32_t m_ChunkSize;
    uint32_t m_ChunkCount;
    std::atomic<Heap*> m_Heaps[kMaxMemoryTypes] = {};
    Mutex m_Mutex;
};

// Picks the lowest memory type the object accepts that has every required flag,
// allocates from the allocator and binds. The all-zero record, with nothing bound,
// for a null object, no matching type or a failed allocation.
VKMemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VKMemoryAllocator& allocator, VkBuffer buffer, VkMemoryPropertyFlags requiredFlags);
VKMemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    VKMemoryAllocator& allocator, VkImage image, VkMemoryPropertyFlags requiredFlags);

// A range inside an allocation; VK_WHOLE_SIZE means up to the allocation's end.
VkMappedMemoryRange MakeMappedRange(const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size);
void FlushMappedRange(VkDevice device, const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size);
void InvalidateMappedRange(VkDevice device, const VKMemoryAllocation& allocation, VkDeviceSize offset, VkDeviceSize size);

// A lock that blocks on a semaphore only when it is contended: taking it increments
// a counter and waits when the counter was already positive; releasing decrements
// and posts when another taker is waiting.
class SemaphoreLock
{
public:
    void Lock();
    void Unlock();

private:
    std::atomic<int32_t> m_Count{0};
    Semaphore m_Semaphore;
};

class VKMemoryFlushList;

// What writes into mapped memory and tells the flush list its written ranges when
// the list is about to flush (the device's upload rings).
class VKMappedRangeSource
{
public:
    virtual ~VKMappedRangeSource() = default;
    virtual void AddWrittenRanges(VKMemoryFlushList& list) = 0;
};

// Gathers the mapped ranges written in a frame and flushes them to the GPU in one
// call before work is submitted. Inactive (every operation does nothing) until a
// source is registered. Threaded (graphics jobs in native mode): ranges may be added
// from any thread under the lock, the flush runs on a copy outside it and the
// ranges stay until Reset; otherwise one thread adds and the flush empties the list.
class VKMemoryFlushList
{
public:
    VKMemoryFlushList(bool threaded, VkDevice device);

    // A null source is ignored.
    void RegisterUploadRing(VKMappedRangeSource* ring);
    void AddRange(const VkMappedMemoryRange& range);
    void Flush();
    void Reset();

    size_t GetPendingCount() const { return m_Pending.size(); }

private:
    bool m_Threaded;
    VkDevice m_Device;
    SemaphoreLock m_Lock;
    dynamic_array<VkMappedMemoryRange> m_Pending{kMemGfxDevice};
    dynamic_array<VkMappedMemoryRange> m_FlushCopy{kMemDynamicArray};
    dynamic_array<VKMappedRangeSource*> m_Rings{kMemDynamicArray};
};
