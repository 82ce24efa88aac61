/*
 * Turns render nodes and procedural requests into device draw calls. Mesh nodes take their buffers
 * from the MeshRenderingData in customData, which a separate clean-up callback releases. Line and
 * trail nodes describe vertex ranges in a chunk of the device's dynamic vertex buffer; single and
 * batched draws both turn those ranges into subsets and end in DrawGeometryChunk, once pending
 * chunk work is finished. The procedural draws check shader capabilities first and update the
 * frame statistics last.
 */
#include "Runtime/renderers/RenderNodeDrawing.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"

namespace
{
// Shader capability bits the procedural draws need.
constexpr uint32_t kInstancingCap = 0x800;
constexpr uint32_t kComputeCap = 0x4000;

// The two vertex layouts of line and trail geometry: 52 bytes (position, normal,
// colour, uv, tangent) and 24 bytes (position, colour, uv).
constexpr uint32_t kWideChannels =
    kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0 | kShaderChannelMaskTangent;
constexpr uint32_t kNarrowChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;
// Bytes per vertex, which must agree with the channel masks above: position 12, normal 12, colour
// 4, uv 8 and tangent 16 make 52; without normal and tangent 24 remain.
constexpr uint32_t kWideStride = 52;
constexpr uint32_t kNarrowStride = 24;
// Batches below this many nodes keep their draw parameters on the stack.
constexpr uint32_t kStackSubsets = 84;

StaticVertexFormat s_WideGeometryFormat;
StaticVertexFormat s_NarrowGeometryFormat;
// The integers exist so that registration runs during static initialisation. The formats must be
// defined above them, since such objects are initialised in order of definition within a source
// file.
const int s_WideGeometryRegistration = RegisterStaticVertexFormat(s_WideGeometryFormat, kWideChannels);
const int s_NarrowGeometryRegistration = RegisterStaticVertexFormat(s_NarrowGeometryFormat, kNarrowChannels);

// Converts the start of the node's vertex range to bytes: firstVertex 100 begins at byte 2400 with
// narrow vertices and at 5200 with wide ones. The count stays in vertices.
ChunkSubset GeometrySubset(const DynamicGeometryNodeData& data)
{
    const uint32_t stride = data.wideVertices ? kWideStride : kNarrowStride;
    return ChunkSubset{stride, data.firstVertex * stride, data.vertexCount, 2, 0, 0};
}

// Chunk, declaration and channel mask come from the first node alone, while each subset carries
// its own stride, so all subsets must lie in one chunk and share one layout. Draws nothing when
// the device has no dynamic vertex buffer.
void DrawGeometryChunk(const DynamicGeometryNodeData& first, uint32_t channels, const ChunkSubset* subsets, int count)
{
    GfxDevice& device = *GetGfxDevice();
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (buffer == nullptr)
        return;
    const StaticVertexFormat& format = first.wideVertices ? s_WideGeometryFormat : s_NarrowGeometryFormat;
    VertexDeclaration* declaration = format.format != nullptr ? format.format->GetVertexDeclaration(channels, nullptr, 0) : nullptr;
    buffer->DrawChunk(first.chunk, channels, format.channels, declaration, subsets, count);
}

void ApplyNodeProperties(GfxDevice& device, const RenderNode& node)
{
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
}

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
    // On failure the device has not been touched yet: properties are set only once there are
    // buffers to draw.
    if (!data->GetMeshBuffers(channels, subMeshIndex, buffers, range, false))
        return;
    GfxDevice& device = *GetGfxDevice();
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
}

// The pointer stays in the node, so this must run once per filled node; a second call would
// release the same data again. A null pointer is skipped.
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
    // Widened before multiplying: 100,000 vertices times 50,000 instances is 5,000,000,000, which
    // does not fit in 32 bits.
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
    // The real counts lie in the GPU buffer and are not known here, so the geometry counters go up
    // by a nominal 1.
    CountProceduralDraw(device, 1);
}

void DrawDynamicGeometryNodeCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    (void)subMeshIndex;
    const RenderNode& node = queue.GetNode(nodeIndex);
    const DynamicGeometryNodeData* data = static_cast<const DynamicGeometryNodeData*>(node.customData);
    if (data == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    device.FinishPendingDynamicChunk();
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    ApplyNodeProperties(device, node);
    const ChunkSubset subset = GeometrySubset(*data);
    DrawGeometryChunk(*data, channels, &subset, 1);
}

void DrawDynamicGeometryNodesBatched(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    if (count == 0)
        return;
    const DynamicGeometryNodeData* first = static_cast<const DynamicGeometryNodeData*>(queue.GetNode(items[0].nodeIndex).customData);
    // The first node decides for the whole batch: without data on it nothing is drawn, while a
    // later node without data is only left out of the subsets.
    if (first == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    device.FinishPendingDynamicChunk();
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    ChunkSubset stackSubsets[kStackSubsets];
    // 83 nodes still use the stack array; 84 or more take a temporary allocation, which the
    // pointer comparison at the end recognises and frees.
    ChunkSubset* subsets = count < kStackSubsets ? stackSubsets
                                                 : static_cast<ChunkSubset*>(MallocWithLabel(sizeof(ChunkSubset) * count, 16, kMemTempAlloc));
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        ApplyNodeProperties(device, node);
        if (const DynamicGeometryNodeData* data = static_cast<const DynamicGeometryNodeData*>(node.customData))
            subsets[used++] = GeometrySubset(*data);
    }
    // The number used can be below count when nodes lack data. The subsets are read by this call,
    // so the free has to come after it.
    DrawGeometryChunk(*first, channels, subsets, int(used));
    if (subsets != stackSubsets)
        FreeWithLabel(subsets, kMemTempAlloc);
}
