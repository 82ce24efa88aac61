#pragma once

#include <cstdint>

class VertexDeclaration;

// Memory handed out by a dynamic vertex buffer for one draw: where to write the
// vertices and indices, and the buffer's own bookkeeping.
struct DynamicVBOChunk
{
    void* vertices = nullptr;
    void* indices = nullptr;
    int32_t id = -1; // -1 while empty
    uint32_t flags = 0; // the top bit survives Reset
    void Reset()
    {
        vertices = nullptr;
        indices = nullptr;
        id = -1;
        flags &= 0x80000000u;
    }
};

// A device's buffer for geometry built every frame: a chunk is requested, written,
// released with what was written, then drawn. Made by the back end that owns it; used
// on the thread of its device.
class DynamicVBO
{
public:
    virtual ~DynamicVBO() = default;
    // False (nothing granted) when the buffer cannot hold the request.
    virtual bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int32_t topology,
        DynamicVBOChunk& out) = 0;
    virtual void ReleaseChunk(DynamicVBOChunk& chunk, uint32_t verticesWritten, uint32_t indicesWritten) = 0;
    virtual void DrawChunk(const DynamicVBOChunk& chunk, uint32_t channelMask, uint32_t secondMask, VertexDeclaration* declaration,
        uint32_t firstVertex, uint32_t firstIndex) = 0;
    virtual void AdvanceFrame(uint32_t frame) { (void)frame; }
};
