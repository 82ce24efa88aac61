/*
 * Gives tests a device whose buffers are plain memory, so that they can read back what code under
 * test wrote. CreateBuffer makes the buffers, a Begin and End pair writes into their bytes, and
 * draws and constant updates are kept as copies in public vectors. The template adds this to any
 * null device passed as Base.
 */
#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <string>
#include <vector>

// A device buffer with memory behind it, for tests of code that maps and writes buffers.
class MemoryGfxBuffer : public NullGfxBuffer
{
public:
    // Without initial data the bytes start as zero.
    MemoryGfxBuffer(const GfxBufferDesc& desc, const void* initialData)
        : NullGfxBuffer(desc)
        , bytes(desc.size)
    {
        if (initialData != nullptr && desc.size != 0)
            memcpy(bytes.data(), initialData, desc.size);
    }
    std::vector<uint8_t> bytes;
};

// What a test device saw of one draw.
struct RecordedDraw
{
    // Kept as a pointer, unlike the streams and ranges: it is good for comparing, not for reading
    // after the buffer is deleted.
    GfxBuffer* indexBuffer;
    uint32_t indexStride;
    std::vector<VertexStreamSource> streams;
    std::vector<DrawBuffersRange> ranges;
};

// The buffer operations of a device whose buffers are MemoryGfxBuffer: writes land in
// the buffer's bytes, unmaps and draws are recorded. Mixed into a null device.
template<typename Base>
class MemoryBufferDeviceOf : public Base
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        ++createdBuffers;
        MemoryGfxBuffer* buffer = QUARN_NEW(MemoryGfxBuffer, kMemGfxDevice)(desc, initialData);
        // Linked as a device resource, so the device's buffer counts include it.
        GfxDevice::LinkResourceListNode(*this, &buffer->GetResourceNode());
        return buffer;
    }
    // Returns a direct pointer into the bytes, or null when writes are refused or the range passes
    // the end; a range ending exactly at the end fits. The buffer must come from CreateBuffer
    // above because of the cast.
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override
    {
        MemoryGfxBuffer* memory = static_cast<MemoryGfxBuffer*>(buffer);
        if (memory == nullptr || refuseWrites || offset + size > memory->bytes.size())
            return nullptr;
        ++mappedWrites;
        return memory->bytes.data() + offset;
    }
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override
    {
        endedWrites.push_back({buffer, bytesWritten});
    }
    // Deleting null is passed on but not counted.
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        if (buffer != nullptr)
            ++deletedBuffers;
        Base::DeleteBuffer(buffer);
    }
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration*, uint32_t) override
    {
        draws.push_back(RecordedDraw{indexBuffer, indexStride, std::vector<VertexStreamSource>(streams, streams + streamCount),
            std::vector<DrawBuffersRange>(ranges, ranges + rangeCount)});
    }
    void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Copied, since the caller's data need not outlive the call.
        constantUpdates.push_back({key, std::vector<uint8_t>(bytes, bytes + size)});
    }

    struct EndedWrite
    {
        GfxBuffer* buffer;
        size_t bytes;
    };
    struct ConstantUpdate
    {
        uint64_t key;
        std::vector<uint8_t> bytes;
    };
    bool refuseWrites = false;
    int createdBuffers = 0;
    int deletedBuffers = 0;
    int mappedWrites = 0;
    std::vector<EndedWrite> endedWrites;
    std::vector<RecordedDraw> draws;
    std::vector<ConstantUpdate> constantUpdates;
};

typedef MemoryBufferDeviceOf<NullGfxDevice> MemoryBufferDevice;
