#include "Runtime/renderers/RenderNodeDrawing.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"

namespace
{
// Shader capability bits the procedural draws need.
constexpr uint32_t kInstancingCap = 0x800;
constexpr uint32_t kComputeCap = 0x4000;

// Statistics, while the device counts them: draw calls, batches, then the three
// geometry counters.
void CountProceduralDraw(GfxDevice& device, uint64_t geometry)
{
    GfxDeviceStats& stats = device.GetFrameStats();
    if (!stats.timing)
        return;
    GfxDeviceStats::DrawGroup& group = stats.m_Draw.groups[0];
    group.counts[0] += 1;
    group.counts[1] += 1;
    group.totals[0] += geometry;
    group.totals[1] += geometry;
    stats.m_Draw.firstGroupExtraTotal += geometry;
}
} // namespace

void DrawMeshNodeCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    if (data == nullptr)
        return;
    MeshBuffers buffers;
    DrawBuffersRange range;
    range.topology = uint32_t(-1);
    if (!data->GetMeshBuffers(channels, subMeshIndex, buffers, range, false))
        return;
    GfxDevice& device = *GetGfxDevice();
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(*node.rendererData.customProperties);
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
}

void ReleaseMeshNodeCallback(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (MeshRenderingData* data = static_cast<MeshRenderingData*>(node.customData))
        data->Release();
}

void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (instanceCount >= 2 && (GetGraphicsCaps().shaderCaps & kInstancingCap) == 0)
    {
        LogMessage("Can't do instanced Graphics.DrawProcedural", 0, __FILE__, __LINE__, 1);
        return;
    }
    GfxDevice& device = *GetGfxDevice();
    device.DrawNullGeometry(topology, vertexCount, instanceCount);
    CountProceduralDraw(device, uint64_t(int64_t(vertexCount) * int64_t(instanceCount)));
}

void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, uint32_t argumentOffset)
{
    const uint32_t caps = GetGraphicsCaps().shaderCaps;
    if ((caps & kInstancingCap) == 0 || (caps & kComputeCap) == 0)
    {
        LogMessage("Can't do indirect Graphics.DrawProcedural", 0, __FILE__, __LINE__, 1);
        return;
    }
    if (argumentBuffer == 0)
    {
        LogMessage("Graphics.DrawProceduralIndirect with invalid buffer", 0, __FILE__, __LINE__, 1);
        return;
    }
    GfxDevice& device = *GetGfxDevice();
    device.DrawNullGeometryIndirect(topology, argumentBuffer, argumentOffset);
    CountProceduralDraw(device, 1);
}
