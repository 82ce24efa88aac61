#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>
#include <deque>

class BufferAllocator;
class VKBufferResource;
class VKCommandBuffer;
class VKImageManager;
class VKUploadRing;

// The Vulkan device's buffer (vertex, index and compute buffers). It never writes
// into a resource the GPU may still read: it switches to another one, and the old
// one goes behind the GPU (a dynamic buffer keeps it in a FIFO and takes it back
// once the GPU is past it; the others release it). Compute buffers also track the
// stages and access of their last use and record the buffer barriers a new use
// needs. Render thread.
class BufferVK : public GfxBuffer
{
public:
    // Target bits.
    static constexpr int32_t kTargetVertex = 0x01;
    static constexpr int32_t kTargetIndex = 0x02;
    static constexpr int32_t kTargetCompute = 0x7C;
    static constexpr int32_t kTargetAppendOrCounter = 0x30;
    static constexpr int32_t kTargetIndirect = 0x40;
    // Usage modes.
    static constexpr int32_t kUsageDynamic = 1;
    static constexpr int32_t kUsageHostWritable = 2;

    // With initial data the first resource is made and written at once; a compute
    // buffer gets its first resource even without data. separateDeviceMemory: the
    // device has memory the host cannot see, so static buffers live there and are
    // written through the upload ring. images: where compute buffers are registered
    // by id (may be null).
    BufferVK(BufferAllocator* allocator, const GfxBufferDesc& desc, const void* initialData, VKCommandBuffer* commands,
        VKUploadRing* ring, uint64_t fenceValue, bool separateDeviceMemory, VKImageManager* images);
    ~BufferVK() override;
    BufferVK(const BufferVK&) = delete;
    BufferVK& operator=(const BufferVK&) = delete;

    // Gives up the current resource and makes a usable one current; false when none
    // could be made.
    bool EnsureResource();
    // Writes size bytes (0: the buffer's size) at offset, never past the resource's
    // end. Static vertex and index buffers take a fresh resource at every update.
    void Update(const void* data, VKCommandBuffer* commands, VKUploadRing* ring, uint64_t fenceValue, uint64_t size, uint64_t offset);
    // A host pointer at offset into a resource the GPU is done with; null without a
    // mapping.
    void* BeginWrite(uint64_t offset);
    void EndWrite();
    VkBuffer UseInCommandBuffer(VKCommandBuffer& commands);
    VkBuffer GetNativeBuffer() const;
    // Bring the resource into a use of the stages and access (barrier tracking).
    VKBufferResource* Barrier(VKCommandBuffer& commands, uint32_t stages, uint32_t access);
    VKBufferResource* CounterBarrier(VKCommandBuffer& commands, uint32_t stages, uint32_t access);
    void SetCounterValue(uint32_t value, VKCommandBuffer& commands, VKUploadRing* ring, uint64_t fenceValue);
    void CopyCounterTo(BufferVK& destination, uint32_t destinationOffset, VKCommandBuffer& commands);
    // Reads size bytes from offset (never past the resource's end; the rest of the
    // destination is left as it was). finish submits what was recorded and waits for
    // the GPU; it runs between recording the copy and reading.
    template<typename Finish>
    void ReadBack(void* destination, uint64_t size, uint64_t offset, VKCommandBuffer& commands, Finish finish)
    {
        uint64_t sourceOffset = 0;
        VKBufferResource* temporary = nullptr;
        const uint64_t count = PrepareReadBack(size, offset, commands, sourceOffset, temporary);
        if (count == 0)
            return;
        finish();
        FinishReadBack(destination, count, sourceOffset, temporary);
    }

    VKBufferResource* GetResource() const { return m_Resource; }
    VKBufferResource* GetCounterResource() const { return m_Counter; }
    size_t GetRetiredCount() const { return m_Retired.size(); }
    uint32_t GetStages() const { return m_Stages; }
    uint32_t GetAccess() const { return m_Access; }
    bool IsCompute() const { return (GetDesc().target & kTargetCompute) != 0; }

private:
    void Track(VKCommandBuffer& commands, VKBufferResource& resource, uint32_t& stages, uint32_t& access, uint32_t newStages,
        uint32_t newAccess);
    uint64_t PrepareReadBack(uint64_t size, uint64_t offset, VKCommandBuffer& commands, uint64_t& sourceOffset,
        VKBufferResource*& temporary);
    void FinishReadBack(void* destination, uint64_t count, uint64_t sourceOffset, VKBufferResource* temporary);
    void GiveUp(VKBufferResource* resource);

    BufferAllocator* m_Allocator;
    VKImageManager* m_Images;
    VKBufferResource* m_Resource = nullptr;
    VKBufferResource* m_Counter = nullptr;
    uint32_t m_Stages = 0;
    uint32_t m_Access = 0;
    uint32_t m_CounterStages = 0;
    uint32_t m_CounterAccess = 0;
    bool m_Dynamic;
    bool m_SeparateDeviceMemory;
    std::deque<VKBufferResource*> m_Retired;
};
