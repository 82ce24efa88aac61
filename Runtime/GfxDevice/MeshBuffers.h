#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;

// What a draw needs of a mesh: the index buffer, at most four vertex streams and the
// device declaration for the requested channels.
struct MeshBuffers
{
    static constexpr int kMaxStreams = 4;

    GfxBuffer* indexBuffer = nullptr;
    int32_t streamCount = 0;
    VertexStreamSource streams[kMaxStreams];
    VertexDeclaration* vertexDecl = nullptr;

    // Appends a stream; false (nothing appended) once the four slots are used.
    bool AppendStream(GfxBuffer* buffer, uint32_t stride)
    {
        if (streamCount >= kMaxStreams)
            return false;
        streams[streamCount++] = VertexStreamSource{buffer, stride};
        return true;
    }
};

// Appends the device's default stream when the request asks for channels the mesh
// lacks and the device can default; the explicit vertex count sizes the stream.
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, uint32_t requested, uint32_t available);
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, uint32_t requested,
    uint32_t available);
