/*
 * Adds the device's default stream to a mesh's own streams when a draw needs it.
 */
#include "Runtime/GfxDevice/MeshBuffers.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, uint32_t requested, uint32_t available)
{
    // Requested 1011, available 0011 and device mask 1111 leave 1000, so the stream is added.
    if ((requested & ~available & GetGraphicsCaps().vertexChannelMask) == 0)
        return;
    buffers.AppendStream(device.GetDefaultVertexBuffer(0, int(vertexCount)), GfxDevice::GetDefaultVertexStride(0));
}

void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, uint32_t requested,
    uint32_t available)
{
    // Sized to the highest vertex reached: first 10, count 20 and base 100 give 130.
    AddDefaultVertexStreams(device, buffers, range.firstVertex + range.vertexCount + range.baseVertex, requested, available);
}
