#pragma once

#include "Runtime/meshes/VertexData.h"
#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
struct GfxBufferDesc;
class VertexFormat;

// The device-side copy of a mesh: its index buffer, up to four vertex stream buffers
// and the shared vertex format of the uploaded layout (owned by the vertex format
// cache, not by this record). Reference counted and copied on write like the CPU
// data, so draws already queued with one set of buffers stay valid while the mesh
// uploads new ones. Freeing the record never deletes device buffers: ReleaseAll
// does, on the calling thread's device.
class MeshGPUBuffers
{
public:
    struct Stream
    {
        GfxBuffer* buffer = nullptr;
        uint32_t stride = 0;
    };

    static MeshGPUBuffers* Create(MemoryLabel label);
    // A field-by-field copy with count 1: the copy takes over the buffers.
    static MeshGPUBuffers* CloneTakingBuffers(const MeshGPUBuffers& source);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the record at count 0 (after the empty NoOpRelease hook).
    void Release();
    // Release for owners whose buffers live exactly as long as the record (sprites):
    // whoever drops the last reference also deletes the buffers, on the calling
    // thread's device, so that no holder ever draws from deleted buffers.
    void ReleaseDeletingBuffersAtLast();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // Rewrites a dynamic index buffer of the same description in place, otherwise
    // replaces it, on the calling thread's device.
    void CreateOrUpdateIndexBuffer(const GfxBufferDesc& desc, const void* data);
    void ReleaseAll();
    void ReleaseIndexBuffer();
    void ReleaseVertexStream(int stream);
    uint64_t GetTotalBufferSize() const;

    GfxBuffer* GetIndexBuffer() const { return m_IndexBuffer; }
    void SetIndexBuffer(GfxBuffer* buffer) { m_IndexBuffer = buffer; }
    const Stream& GetVertexStream(int stream) const { return m_Streams[stream]; }
    void SetVertexStream(int stream, GfxBuffer* buffer, uint32_t stride) { m_Streams[stream] = Stream{buffer, stride}; }
    VertexFormat* GetVertexFormat() const { return m_VertexFormat; }
    void SetVertexFormat(VertexFormat* format) { m_VertexFormat = format; }
    // The label the record was allocated under and is freed under.
    MemoryLabel GetMemoryLabel() const { return m_MemLabel; }

private:
    explicit MeshGPUBuffers(MemoryLabel label) : m_MemLabel(label) {}
    void NoOpRelease() {}

    MemoryLabel m_MemLabel;
    std::atomic<int32_t> m_RefCount{1};
    GfxBuffer* m_IndexBuffer = nullptr;
    Stream m_Streams[kMaxVertexStreams];
    VertexFormat* m_VertexFormat = nullptr;
};
