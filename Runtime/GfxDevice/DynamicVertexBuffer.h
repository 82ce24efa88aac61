#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;

// DynamicVertexBuffer: where geometry built during a frame reaches the device.
//
// How to use it: start from an empty ChunkHandle; GetChunk asks for room for a number
// of vertices and indices; write at most that much through the handle's two pointers;
// ReleaseChunk with the counts actually written; then DrawChunk, whole or in subsets,
// as often as needed within the same frame. Chunks live for one frame: the device
// recycles their storage when the frame ends (AdvanceDynamicBufferFrame, then the
// device's AdvanceDynamicVertexBufferFrame). A handle that asks again within its frame
// keeps its chunk id.
//
// The base implements the chunk protocol (ids, frame stamps, quad emulation, subsets);
// storage and drawing are the implementation's four operations. A buffer is used by
// the thread that owns its device.

// The caller-owned handle of one chunk. Empty: both pointers null, id -1.
struct ChunkHandle
{
    void* vertexData = nullptr;
    void* indexData = nullptr;
    int32_t id = -1;
    uint32_t frame : 31 = 0;
    uint32_t renderThread : 1 = 0;

    void Reset() { *this = ChunkHandle(); }
};

// What the buffer keeps for one chunk id.
struct ChunkInfo
{
    uint8_t hasIndices = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    int32_t topology = -1;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexByteOffset = 0;
    uint32_t indexByteOffset = 0;
};

// A part of a chunk to draw: byte positions are relative to the chunk.
struct ChunkSubset
{
    uint32_t vertexStride;
    uint32_t firstVertexByte;
    uint32_t vertexCount;
    uint32_t indexStride;
    uint32_t firstIndexByte;
    uint32_t indexCount;
};

class DynamicVertexBuffer
{
public:
    DynamicVertexBuffer();
    virtual ~DynamicVertexBuffer();

    DynamicVertexBuffer(const DynamicVertexBuffer&) = delete;
    DynamicVertexBuffer& operator=(const DynamicVertexBuffer&) = delete;

    // 16-bit indices.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexCount, int topology, ChunkHandle& handle)
    {
        return GetChunk(vertexStride, vertexCount, 2, indexCount, topology, handle);
    }
    // False (both pointers null) when no space could be had, or when quads are
    // emulated and 32-bit indices are asked for.
    virtual bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int topology,
        ChunkHandle& handle);
    virtual void ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount);
    // Null or zero subsets draw the whole chunk; every range takes the first subset's strides.
    virtual void DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
        VertexDeclaration* declaration, const ChunkSubset* subsets, int subsetCount);
    // The render-thread counters move to finishedFrame + 1 with ids from 0.
    virtual void ResetForFrame(int32_t finishedFrame);
    virtual ChunkInfo* GetChunkInfo(const ChunkHandle& /*handle*/, bool /*create*/) { return nullptr; }

    // A new id and stamp from this buffer's counters, nothing allocated.
    void InitChunkHandle(ChunkHandle& handle) const;
    // The id is set and belongs to the current frame of this buffer's counters.
    bool IsChunkHandleCurrent(const ChunkHandle& handle) const;
    bool IsRenderThreadBuffer() const { return m_RenderThread != 0; }

protected:
    virtual void* AllocateVertexSpace(uint32_t byteCount, ChunkHandle& handle) = 0;
    virtual void* AllocateIndexSpace(uint32_t byteCount, ChunkHandle& handle) = 0;
    // Ranges carry chunk-relative byte positions (base vertex or first vertex in
    // bytes); the implementation turns them into buffer positions.
    virtual void DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
        VertexDeclaration* declaration, DrawBuffersRange* ranges, int rangeCount, uint32_t vertexStride, uint32_t indexStride) = 0;
    virtual void CommitChunk(const ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) = 0;

    // Buffers that are used on the device worker number their chunks from the
    // render-thread counters.
    void SetRenderThreadBuffer(bool renderThread) { m_RenderThread = renderThread ? 1 : 0; }

private:
    dynamic_array<uint16_t> m_QuadScratch;
    uint8_t m_RenderThread;
};

// Chunks in ordinary device buffers: mode 1 gives each chunk of a frame its own buffer
// (the frame's n-th chunk the n-th buffer, sized exactly); mode 2 packs chunks back to
// back into shared buffers of power-of-two sizes of at least the minimum sizes.
class GenericDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    GenericDynamicVertexBuffer(GfxDevice& device, int mode, uint32_t minVertexBufferSize, uint32_t minIndexBufferSize);
    ~GenericDynamicVertexBuffer() override;

    void ResetForFrame(int32_t finishedFrame) override;
    ChunkInfo* GetChunkInfo(const ChunkHandle& handle, bool create) override;

    int GetMode() const { return m_Mode; }
    size_t GetVertexBufferCount() const { return m_VertexBuffers.size(); }
    size_t GetIndexBufferCount() const { return m_IndexBuffers.size(); }
    GfxBuffer* GetVertexBuffer(size_t index) const { return m_VertexBuffers[index]; }
    GfxBuffer* GetIndexBuffer(size_t index) const { return m_IndexBuffers[index]; }

protected:
    void* AllocateVertexSpace(uint32_t byteCount, ChunkHandle& handle) override;
    void* AllocateIndexSpace(uint32_t byteCount, ChunkHandle& handle) override;
    void DrawChunkRanges(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
        VertexDeclaration* declaration, DrawBuffersRange* ranges, int rangeCount, uint32_t vertexStride,
        uint32_t indexStride) override;
    void CommitChunk(const ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;

private:
    void* AllocateSpace(dynamic_array<GfxBuffer*>& buffers, uint32_t& writeOffset, int64_t& current, uint32_t minSize,
        int32_t target, uint32_t byteCount, ChunkHandle& handle);

    GfxDevice& m_Device;
    int32_t m_Mode;
    dynamic_array<GfxBuffer*> m_VertexBuffers;
    dynamic_array<GfxBuffer*> m_IndexBuffers;
    uint32_t m_VertexWriteOffset = 0;
    uint32_t m_IndexWriteOffset = 0;
    int64_t m_CurrentVertexBuffer = -1;
    int64_t m_CurrentIndexBuffer = -1;
    uint32_t m_MinVertexBufferSize;
    uint32_t m_MinIndexBufferSize;
};

// Ends the main thread's dynamic-buffer frame: answers the frame number before the
// call, moves the counter on by one and restarts chunk ids at 0. Called once a frame
// after the cameras; its result goes to GfxDevice::AdvanceDynamicVertexBufferFrame.
int32_t AdvanceDynamicBufferFrame();
// The main thread's current dynamic-buffer frame.
int32_t GetDynamicBufferFrame();
