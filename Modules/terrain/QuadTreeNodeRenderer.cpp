/*
 * Turns a terrain patch picked for drawing into a render node and later draws it. SetNode ties the
 * object to a patch and enters it in the patch renderer's list; AddAsRenderNode then readies the
 * buffers and copies what the draw needs into a record in the queue's memory. DrawPatchRenderNode
 * works from the node and that record, without going back to this object. The tie to the patch
 * renderer can be cut from either end, by the destructor or by ForgetPatchRenderer.
 */
#include "Modules/terrain/QuadTreeNodeRenderer.h"

#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
constexpr int32_t kQuadTreeNodePoolChunkBytes = 3600;

// Slots are sized for exactly this class, which is final, so no larger subclass can end up in one.
IntermediateRendererPool s_QuadTreeNodePool(
    "QuadTreeNodeRenderer", sizeof(QuadTreeNodeRenderer), kQuadTreeNodePoolChunkBytes, kMemTerrain);

void CreateQuadTreeNodePool(void*)
{
    s_QuadTreeNodePool.Create();
}

void DestroyQuadTreeNodePool(void*)
{
    s_QuadTreeNodePool.Destroy();
}

RegisterRuntimeInitializeAndCleanup s_QuadTreeNodePoolRegistration(CreateQuadTreeNodePool, DestroyQuadTreeNodePool, -1);
} // namespace

void DrawPatchRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const PatchDrawRecord* record = static_cast<const PatchDrawRecord*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    if (record == nullptr || device == nullptr || record->vertexBuffer == nullptr || record->indexBuffer == nullptr)
        return;
    // The terrain's property block rides on the node, as every renderer's does.
    if (node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    MeshBuffers buffers;
    buffers.indexBuffer = record->indexBuffer;
    buffers.AppendStream(record->vertexBuffer, record->vertexStride);
    // Without a vertex format the declaration is null, and the channel test below falls back to
    // the fixed patch mask.
    buffers.vertexDecl = record->vertexFormat != nullptr ? record->vertexFormat->GetVertexDeclaration(channels, nullptr, 0) : nullptr;
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.indexCount = record->indexCount;
    // Every mask's list indexes into the whole 17 x 17 grid.
    range.vertexCount = kPatchVertexCount;
    // Channels the shader reads and the patch layout lacks come from the device's
    // defaults instead of past the end of the patch's stream.
    const uint32_t available = record->vertexFormat != nullptr ? record->vertexFormat->GetAvailableChannels() : kPatchVertexChannelMask;
    AddDefaultVertexStreams(*device, buffers, range, channels, available);
    device->DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
}

QuadTreeNodeRenderer::QuadTreeNodeRenderer() = default;

QuadTreeNodeRenderer::~QuadTreeNodeRenderer()
{
    // Leaving the list here keeps the patch renderer from holding a pointer to a dead object.
    // After ForgetPatchRenderer there is no list to leave.
    if (m_PatchRenderer != nullptr)
        m_PatchRenderer->UnlinkTransient(*this);
}

IntermediateRendererPool& QuadTreeNodeRenderer::GetPool()
{
    return s_QuadTreeNodePool;
}

void QuadTreeNodeRenderer::SetNode(TerrainPatchRenderer* renderer, PatchNode* node, int32_t reflectionProbeUsage, Transform* probeAnchor)
{
    // The old owner's list must be left before m_PatchRenderer is overwritten, since unlinking
    // goes through that owner.
    if (m_PatchRenderer != nullptr)
        m_PatchRenderer->UnlinkTransient(*this);
    m_PatchRenderer = renderer;
    m_Node = node;
    if (m_PatchRenderer != nullptr)
        m_PatchRenderer->LinkTransient(*this);
    SetReflectionProbeUsage(reflectionProbeUsage);
    m_Data.probeAnchor = probeAnchor != nullptr ? probeAnchor->GetInstanceID() : 0;
}

// Clears the links without calling back into the patch renderer, which has to drop its own list. A
// loop over that list must read m_NextTransient before this call.
void QuadTreeNodeRenderer::ForgetPatchRenderer()
{
    m_PatchRenderer = nullptr;
    m_Node = nullptr;
    m_PreviousTransient = nullptr;
    m_NextTransient = nullptr;
}

void QuadTreeNodeRenderer::SetLightmapIndexAndST(int32_t index, const Vector4f& scaleOffset, int32_t which)
{
    // Indices outside 16 bits become "no lightmap" instead of wrapping: 70000 would otherwise turn
    // into 4464. The scale and offset are stored in either case.
    SetLightmapIndexRaw(which, index < 0 || index > 0xFFFF ? kNoLightmapIndex : uint16_t(index));
    SetLightmapScaleOffset(scaleOffset, which);
}

int32_t QuadTreeNodeRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_PatchRenderer == nullptr || m_Node == nullptr)
        return -1;
    // Must come before the buffer test, because it is what makes the buffers ready.
    m_Node->PrepareBuffers(*m_PatchRenderer);
    if (m_Node->vertexBuffer == nullptr || m_Node->indexBuffer == nullptr)
        return -1;
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(PatchDrawRecord));
    if (block == nullptr)
        return -1;
    // The index count is the buffer's byte size over 2 bytes per index, so 3,072 bytes give 1,536.
    // The record holds plain pointers and numbers, so it needs no cleanup callback.
    PatchDrawRecord* record = new (block) PatchDrawRecord{m_PatchRenderer->GetVertexFormat(), m_Node->vertexBuffer, m_Node->indexBuffer,
        m_PatchRenderer->GetVertexStride(), m_Node->indexBuffer->GetDesc().size / 2};
    // Filled after the last early return, so a failure adds no node. The draw fields are set
    // afterwards so that they stand over whatever the fill wrote.
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.customData = record;
    node.flags = 0;
    node.drawCallback = DrawPatchRenderNode;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    return index;
}

// The memory belongs to the pool, so the destructor runs by hand and the slot is given back. The
// object must not be touched after this call.
void QuadTreeNodeRenderer::DeleteAsIntermediate()
{
    this->~QuadTreeNodeRenderer();
    s_QuadTreeNodePool.Deallocate(this);
}
