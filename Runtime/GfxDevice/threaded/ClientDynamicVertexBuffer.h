#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/threads/Thread.h"

#include <cstddef>
#include <cstdint>

class GfxDeviceClient;

// The payload of a filled chunk (10125): the strides, the counts used, the topology and
// the client's handle; the vertex bytes, then the index bytes, follow streamed.
struct GfxChunkFillRecord
{
    uint32_t vertexStride;
    uint32_t indexStride;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t renderMode;
    uint32_t pad;
    ChunkHandle handle;
};
static_assert(sizeof(GfxChunkFillRecord) == 48, "the chunk fill record is 48 bytes");

// The payload of a chunk draw (10126): the two channel masks, the client's vertex
// declaration record, the handle and the number of ranges that follow as one item.
struct GfxChunkDrawRecord
{
    uint32_t shaderChannels;
    uint32_t availableChannels;
    uint64_t declaration;
    ChunkHandle handle;
    uint32_t rangeCount;
    uint32_t pad;
};
static_assert(sizeof(GfxChunkDrawRecord) == 48, "the chunk draw record is 48 bytes");
static_assert(sizeof(ChunkSubset) == 24, "a draw range is 24 bytes");

// The threaded client's dynamic vertex buffer. While the client serializes, chunks are
// staged in temporary memory on the calling thread and sent to the worker when
// released; the worker copies them into the real device's buffer and draws from there.
// Otherwise every operation goes straight to the real device's buffer.
class ClientDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    explicit ClientDynamicVertexBuffer(GfxDeviceClient& client);
    ~ClientDynamicVertexBuffer() override;

    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int topology,
        ChunkHandle& handle) override;
    void ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels, VertexDeclaration* declaration,
        const ChunkSubset* subsets, int subsetCount) override;

    // Staging memory comes from the filling thread's temporary allocator: a graphics job
    // makes its thread the owner before it fills chunks.
    void SetOwnerThread(Thread::ThreadID thread) { m_OwnerThread = thread; }
    Thread::ThreadID GetOwnerThread() const { return m_OwnerThread; }

protected:
    // The client never uses the base's chunk storage.
    void* AllocateVertexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void* AllocateIndexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int, uint32_t,
        uint32_t) override {}
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    // Temporary memory of one chunk, 32-byte aligned, grown to exactly what is asked.
    struct Staging
    {
        uint8_t* data = nullptr;
        size_t size = 0;
        size_t capacity = 0;

        uint8_t* Hold(size_t bytes);
        void Free();
    };

    DynamicVertexBuffer* GetRealBuffer() const;

    GfxDeviceClient& m_Client;
    Staging m_VertexStaging;
    Staging m_IndexStaging;
    uint32_t m_UsedVertexCount = 0;
    uint32_t m_UsedIndexCount = 0;
    uint32_t m_VertexStride = 0;
    uint32_t m_IndexStride = 0;
    uint32_t m_RenderMode = 0;
    uint8_t m_ChunkValid = 0;
    Thread::ThreadID m_OwnerThread;
};
