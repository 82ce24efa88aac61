#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

class GfxDeviceClient;

// The threaded client's dynamic vertex buffer: every operation runs on the real
// device's own buffer, inside an ownership bracket when a worker owns the real device
// (so the device's thread is idle while the main thread maps, writes and draws).
class ForwardedDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    explicit ForwardedDynamicVertexBuffer(GfxDeviceClient& client);

    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int topology,
        ChunkHandle& handle) override;
    void ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels, VertexDeclaration* declaration,
        const ChunkSubset* subsets, int subsetCount) override;
    void ResetForFrame(int32_t finishedFrame) override;
    ChunkInfo* GetChunkInfo(const ChunkHandle& handle, bool create) override;

protected:
    // Never reached: the public operations above go to the real buffer.
    void* AllocateVertexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void* AllocateIndexSpace(uint32_t, ChunkHandle&) override { return nullptr; }
    void DrawChunkRanges(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, DrawBuffersRange*, int, uint32_t,
        uint32_t) override {}
    void CommitChunk(const ChunkHandle&, uint32_t, uint32_t) override {}

private:
    template<typename Function>
    auto OnRealBuffer(Function function) -> decltype(function(*static_cast<DynamicVertexBuffer*>(nullptr)));

    GfxDeviceClient& m_Client;
};
