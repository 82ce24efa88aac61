#pragma once

#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>

class BufferAllocator;
class VKBufferResource;
class VKCommandBuffer;

// One large host-visible buffer of a ring.
struct VKUploadChunk
{
    uint32_t capacity = 0;
    // The next free byte; runs past the capacity after a failed allocation.
    std::atomic<uint64_t> writeOffset{0};
    uint32_t copiedOffset = 0;
    uint32_t flushedOffset = 0;
    VKBufferResource* hostBuffer = nullptr;
    // Only for rings with a device-local copy.
    VKBufferResource* deviceBuffer = nullptr;
    uint8_t* mapped = nullptr;
    // The buffer the GPU reads (the device-local twin when there is one), kept here
    // so the allocation fast path reads one chunk only.
    VkBuffer gpuBuffer = VK_NULL_HANDLE;
};

// A range of a ring for data the GPU reads once. Null mapped on failure: the caller
// writes nothing and skips the work that needed the data.
struct VKUploadAllocation
{
    uint8_t* mapped = nullptr;
    // The buffer the GPU reads and the range's offset in it.
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Per-frame data (dynamic geometry, constants, staging copies) sub-allocated from
// large host-visible chunks: any thread takes an aligned range with one atomic add;
// the lock is taken only to switch a full chunk and to flush. A full chunk is
// retired with the fence value of the frame that filled it and reused once the GPU
// is past that value; chunk sizes only grow.
class VKUploadRing : public VKMappedRangeSource
{
public:
    // memoryKind 1 asks for host-cached memory where the device has it (the
    // capabilities say). The alignment is a power of two; flushes are cut to the
    // device's nonCoherentAtomSize. A ring on non-coherent memory registers with the
    // flush list.
    VKUploadRing(BufferAllocator* allocator, VkBufferUsageFlags usage, uint32_t firstChunkSize, bool deviceLocalCopy,
        uint32_t alignment, uint32_t memoryKind, VKMemoryFlushList* flushList);
    // Releases the current and every retired chunk.
    ~VKUploadRing() override;
    VKUploadRing(const VKUploadRing&) = delete;
    VKUploadRing& operator=(const VKUploadRing&) = delete;

    VKUploadAllocation Allocate(uint64_t size, VKCommandBuffer* commands, uint64_t fenceValue);
    VKUploadAllocation AllocateNoCopy(uint64_t size, uint64_t fenceValue);
    // Makes everything written so far visible to the GPU (before each submission).
    void FlushAndCopy(VKCommandBuffer* commands);
    // The flushing half alone; nothing on coherent memory.
    void Flush();
    void AddWrittenRanges(VKMemoryFlushList& list) override;

    bool IsNonCoherent() const { return m_NonCoherent; }
    const VKUploadChunk* GetCurrentChunk() const { return m_Current.load(std::memory_order_acquire); }
    size_t GetRetiredCount() const { return m_Retired.size(); }

private:
    VKUploadChunk* CreateChunk(uint32_t size);
    VKUploadChunk* TakeChunk(uint32_t size);
    // The chunk's buffers go to deferred release; the record itself is kept until the
    // ring goes, since a thread on the fast path may still hold it (its allocation
    // fails there: a retired chunk's write offset is past its capacity).
    void ReleaseChunk(VKUploadChunk* chunk);
    void ReleaseRetiredChunks();
    bool TryAllocate(VKUploadChunk* chunk, uint64_t aligned, uint64_t size, VKUploadAllocation& result) const;
    // Under the lock, or from Allocate, which holds it.
    void FlushAndCopyChunk(VKUploadChunk& chunk, VKCommandBuffer* commands);

    std::atomic<VKUploadChunk*> m_Current{nullptr};
    std::deque<VKUploadChunk*> m_Retired;
    // Records of released chunks (at most one per growth of the chunk size).
    dynamic_array<VKUploadChunk*> m_ReleasedRecords{kMemDynamicArray};
    uint32_t m_MemoryKind;
    bool m_DeviceLocalCopy;
    BufferAllocator* m_Allocator;
    VkBufferUsageFlags m_Usage;
    Mutex m_Mutex;
    uint32_t m_Alignment;
    bool m_NonCoherent = false;
    VKMemoryFlushList* m_FlushList;
    uint64_t m_NonCoherentAtomSize;
};
