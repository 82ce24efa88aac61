/*
 * Turns instanced and indirect mesh draws into intermediate renderers, those into render queue
 * nodes, and draws the nodes. The Add functions build a renderer in its kind's pool and register
 * it for a camera. AddAsRenderNode then writes a node with its own pinned mesh copy, plus a
 * counted sheet reference or the argument buffer's id and offset. The draw callbacks work from the
 * node, not from the renderer, and the cleanup callback drops what the node holds. The pools have
 * to be created before the first Add call.
 */
#include "Runtime/legacy-effects/InstancedIntermediateRenderers.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <limits>
#include <new>

namespace
{
constexpr int32_t kInstancedIntermediatePoolChunkBytes = 23040;
// The nodes' callback kind words (the batching word the draw batcher compares).
constexpr uint32_t kInstancedIntermediateNodeKind = 2;
constexpr uint32_t kIndirectIntermediateNodeKind = 4;

// Each pool is set up with the size of one class, so an element has to go back to the pool of its
// own kind.
IntermediateRendererPool s_InstancedIntermediatePool(
    "InstancedMeshIntermediateRenderer", sizeof(InstancedMeshIntermediateRenderer), kInstancedIntermediatePoolChunkBytes);
IntermediateRendererPool s_IndirectIntermediatePool(
    "IndirectMeshIntermediateRenderer", sizeof(IndirectMeshIntermediateRenderer), kInstancedIntermediatePoolChunkBytes);

void CreateInstancedIntermediatePools(void*)
{
    s_InstancedIntermediatePool.Create();
    s_IndirectIntermediatePool.Create();
}

void DestroyInstancedIntermediatePools(void*)
{
    s_InstancedIntermediatePool.Destroy();
    s_IndirectIntermediatePool.Destroy();
}

RegisterRuntimeInitializeAndCleanup s_InstancedIntermediatePoolRegistration(CreateInstancedIntermediatePools, DestroyInstancedIntermediatePools);

// A node's record in the queue's pages: the pinned mesh first (the instancing setup
// reads the record as a MeshRenderingData), then the kind's own part.
struct InstancedIntermediateNodeData
{
    MeshRenderingData mesh;
    // The node's own counted reference, taken in AddAsRenderNode and dropped in
    // ReleaseInstancedIntermediateNode; null when the renderer has no sheet.
    ShaderPropertySheet* instanceSheet;
};
struct IndirectIntermediateNodeData
{
    MeshRenderingData mesh;
    // Copied from the renderer, so that drawing needs the node alone.
    int32_t argsBuffer;
    int32_t argsOffset;
};

// The steps both kinds share: the mesh's pending geometry goes up first, then the
// default fill, the mesh identity, the sub-mesh and a pinned copy of the mesh.
template<class NodeData>
NodeData* FillMeshIntermediateNode(RenderNodeQueue& queue, RendererBase& renderer, Mesh& mesh, int32_t subsetIndex, float lodFade,
    int32_t nodeIndex, int32_t& written)
{
    // Either flag is enough to cause the upload; a mesh with neither set goes straight on.
    if ((mesh.GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
        mesh.CreateGPUMesh();
    // The slot returned here, not nodeIndex, is the one the callers look the node up by and
    // return.
    written = FillRenderNodeFromRenderer(queue, RenderNodeRequest{&renderer, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(written));
    node.typeWord = mesh.GetMeshID();
    // The sub-mesh index is narrowed to 16 bits, so it has to lie within 0 to 65535.
    node.rendererData.staticBatchFirstSubMesh = uint16_t(subsetIndex);
    node.rendererData.staticBatchSubMeshCount = 0;
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(NodeData));
    // When no block can be had the node stays in the queue with null customData; the draw and
    // cleanup callbacks test for that. The block comes from the main thread's cursor, which ties
    // this function to that thread.
    NodeData* data = block != nullptr ? new (block) NodeData() : nullptr;
    if (data != nullptr)
        data->mesh.Init(mesh, nullptr, 0, nullptr, nullptr);
    node.customData = data;
    return data;
}

// False means that the mesh gives no buffers for these channels and this sub-mesh; both draw paths
// then leave the node out.
bool IntermediateNodeBuffers(const MeshRenderingData& mesh, uint32_t channels, int32_t subMesh, MeshBuffers& buffers, DrawBuffersRange& range)
{
    range.topology = uint32_t(-1);
    return mesh.GetMeshBuffers(channels, subMesh, buffers, range, false);
}

// Both kinds start empty and unlinked, then link to the mesh's callback list.
void LinkIntermediateMesh(MeshUserNode& link, MeshCallbacks* owner, Mesh* mesh)
{
    // The owner is set even for a null mesh; only the linking is left out. The destructors call
    // Unlink in both cases.
    link.owner = owner;
    if (mesh != nullptr)
        mesh->AddCallbacks(link);
}
} // namespace

// ---- InstancedMeshIntermediateRenderer ----
InstancedMeshIntermediateRenderer::InstancedMeshIntermediateRenderer(Mesh* mesh, int32_t subsetIndex)
    : m_Mesh(mesh)
    , m_SubsetIndex(subsetIndex)
{
    LinkIntermediateMesh(m_MeshLink, static_cast<MeshCallbacks*>(this), mesh);
}

InstancedMeshIntermediateRenderer::~InstancedMeshIntermediateRenderer()
{
    // Unlinked first, so that the mesh's callback list no longer leads to an object being
    // destroyed.
    m_MeshLink.Unlink();
    if (m_InstanceSheet != nullptr)
    {
        // Drops the renderer's reference only. A queued node holds its own, so the sheet lives on
        // until that node is cleaned up.
        m_InstanceSheet->Release();
        m_InstanceSheet = nullptr;
    }
}

IntermediateRendererPool& InstancedMeshIntermediateRenderer::GetPool()
{
    return s_InstancedIntermediatePool;
}

void InstancedMeshIntermediateRenderer::DeleteAsIntermediate()
{
    // The object was made by placement new in a pool element, so its destructor is called by hand
    // and the memory goes back to that pool. Nothing may touch the object afterwards.
    this->~InstancedMeshIntermediateRenderer();
    s_InstancedIntermediatePool.Deallocate(this);
}

void InstancedMeshIntermediateRenderer::CreateInstanceMatrixSheet(const Matrix4x4f* matrices, int32_t count,
    const ShaderPropertySheet* propertyBlock)
{
    // A second call replaces the sheet; nodes queued earlier keep the old one through their own
    // references.
    if (m_InstanceSheet != nullptr)
        m_InstanceSheet->Release();
    m_InstanceSheet = QUARN_NEW(ShaderPropertySheet, kMemTempJobAlloc)(kMemTempJobAlloc);
    FillInstanceMatrixSheet(*m_InstanceSheet, matrices, count, propertyBlock);
}

int32_t InstancedMeshIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    // Without a mesh the queue is left untouched and -1 tells the caller that no node was written.
    if (m_Mesh == nullptr)
        return -1;
    int32_t written = -1;
    InstancedIntermediateNodeData* data =
        FillMeshIntermediateNode<InstancedIntermediateNodeData>(queue, *this, *m_Mesh, m_SubsetIndex, lodFade, nodeIndex, written);
    RenderNode& node = queue.GetNode(uint32_t(written));
    if (data != nullptr)
    {
        data->instanceSheet = m_InstanceSheet;
        // The sheet is shared, not copied. The extra reference lets the renderer be deleted while
        // the node still waits to be drawn.
        if (m_InstanceSheet != nullptr)
            m_InstanceSheet->AddRef();
    }
    node.flags = kInstancedIntermediateNodeKind;
    // There is no single-node draw for this kind: its matrices go out only through the batch
    // callback, which needs the active instancing layout.
    node.drawCallback = nullptr;
    node.drawBatchCallback = DrawInstancedIntermediateNodes;
    node.cleanupCallback = ReleaseInstancedIntermediateNode;
    return written;
}

// ---- IndirectMeshIntermediateRenderer ----
IndirectMeshIntermediateRenderer::IndirectMeshIntermediateRenderer(Mesh* mesh, int32_t subsetIndex, int32_t argsBuffer, int32_t argsOffset)
    : m_Mesh(mesh)
    , m_SubsetIndex(subsetIndex)
    , m_ArgsBuffer(argsBuffer)
    , m_ArgsOffset(argsOffset)
{
    LinkIntermediateMesh(m_MeshLink, static_cast<MeshCallbacks*>(this), mesh);
}

IndirectMeshIntermediateRenderer::~IndirectMeshIntermediateRenderer()
{
    m_MeshLink.Unlink();
}

IntermediateRendererPool& IndirectMeshIntermediateRenderer::GetPool()
{
    return s_IndirectIntermediatePool;
}

void IndirectMeshIntermediateRenderer::DeleteAsIntermediate()
{
    this->~IndirectMeshIntermediateRenderer();
    s_IndirectIntermediatePool.Deallocate(this);
}

int32_t IndirectMeshIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_Mesh == nullptr)
        return -1;
    int32_t written = -1;
    IndirectIntermediateNodeData* data =
        FillMeshIntermediateNode<IndirectIntermediateNodeData>(queue, *this, *m_Mesh, m_SubsetIndex, lodFade, nodeIndex, written);
    RenderNode& node = queue.GetNode(uint32_t(written));
    if (data != nullptr)
    {
        data->argsBuffer = m_ArgsBuffer;
        data->argsOffset = m_ArgsOffset;
    }
    node.flags = kIndirectIntermediateNodeKind;
    // Both forms are set because a node carries its own argument buffer and can be drawn alone as
    // well as in a batch.
    node.drawCallback = DrawIndirectIntermediateNode;
    node.drawBatchCallback = DrawIndirectIntermediateNodes;
    node.cleanupCallback = ReleaseIndirectIntermediateNode;
    return written;
}

// ---- Creation ----
void FillInstanceMatrixSheet(ShaderPropertySheet& sheet, const Matrix4x4f* matrices, int32_t count, const ShaderPropertySheet* propertyBlock)
{
    // A matrix is 16 floats of 4 bytes, so 10 matrices need 640 bytes. A negative count reserves
    // nothing.
    const size_t matrixBytes = 64 * size_t(count > 0 ? count : 0);
    if (propertyBlock != nullptr)
    {
        // One more than the block's own properties, for the matrix array added at the end.
        sheet.ReserveProperties(size_t(propertyBlock->GetPropertyCount()) + 1);
        sheet.ReserveValueBytes(matrixBytes + propertyBlock->GetValueByteCount());
        // Copied before the matrix array is set, so that the array passed in wins over one the
        // block may hold under the same name.
        sheet.CopyFrom(*propertyBlock);
    }
    else
    {
        sheet.ReserveProperties(1);
        sheet.ReserveValueBytes(matrixBytes);
    }
    sheet.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices, count);
}

InstancedMeshIntermediateRenderer* AddInstancedMeshIntermediateRenderer(Mesh& mesh, int32_t subsetIndex, int32_t material,
    uint8_t castShadows, uint8_t receiveShadows, int32_t layer, uint64_t sceneMask, int32_t cameraId, const Matrix4x4f* matrices,
    int32_t count, const ShaderPropertySheet* propertyBlock)
{
    // The union of the mesh's box under every matrix; no matrices leave an empty box
    // at the origin rather than one from +infinity to -infinity.
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f lo(inf, inf, inf);
    Vector3f hi(-inf, -inf, -inf);
    for (int32_t i = 0; i < count; ++i)
    {
        const AABB box = TransformAABB(mesh.GetLocalAABB(), matrices[i]);
        const Vector3f a = box.m_Center - box.m_Extent;
        const Vector3f b = box.m_Center + box.m_Extent;
        lo = Vector3f(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
        hi = Vector3f(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
    }
    if (count <= 0)
        lo = hi = Vector3f(0, 0, 0);
    // With boxes from -1 to 1 and from 4 to 6 on x, lo is -1 and hi is 6, which gives centre 2.5
    // and extent 3.5.
    const Vector3f center = (lo + hi) * 0.5f;
    const Vector3f extent = (hi - lo) * 0.5f;

    void* element = s_InstancedIntermediatePool.Allocate();
    if (element == nullptr)
        return nullptr;
    InstancedMeshIntermediateRenderer* renderer = new (element) InstancedMeshIntermediateRenderer(&mesh, subsetIndex);
    // The renderer's transform is only a move to the centre of the union, with a local box around
    // the origin, so the two together give the world bounds. The instances' own matrices travel in
    // the sheet.
    Matrix4x4f transform = Matrix4x4f::identity;
    transform.SetTranslate(center);
    renderer->Initialize(transform, AABB(Vector3f(0, 0, 0), extent), material, layer, sceneMask, castShadows, receiveShadows);
    // Filled before registration, so that a renderer reached through the registry already has its
    // matrices.
    renderer->CreateInstanceMatrixSheet(matrices, count, propertyBlock);
    // Null when the registry does not take the renderer, the same result as for a failed
    // allocation.
    return IntermediateRenderer::AddToRegistry(renderer, cameraId) ? renderer : nullptr;
}

IndirectMeshIntermediateRenderer* AddIndirectMeshIntermediateRenderer(Mesh& mesh, int32_t subsetIndex, int32_t material,
    const AABB& bounds, ShaderPropertySheet* propertyBlock, uint8_t castShadows, uint8_t receiveShadows, int32_t layer, uint64_t sceneMask,
    int32_t cameraId, int32_t argsBuffer, int32_t argsOffset)
{
    // Id 0 means there is no argument buffer to draw from. Tested before the allocation, so
    // nothing has to be undone.
    if (argsBuffer == 0)
        return nullptr;
    void* element = s_IndirectIntermediatePool.Allocate();
    if (element == nullptr)
        return nullptr;
    IndirectMeshIntermediateRenderer* renderer = new (element) IndirectMeshIntermediateRenderer(&mesh, subsetIndex, argsBuffer, argsOffset);
    Matrix4x4f transform = Matrix4x4f::identity;
    // The caller's bounds are taken as they are: no matrices are passed in from which a box could
    // be worked out. They are split into a translation and a box around the origin, as for the
    // instanced kind.
    transform.SetTranslate(bounds.m_Center);
    renderer->Initialize(transform, AABB(Vector3f(0, 0, 0), bounds.m_Extent), material, layer, sceneMask, castShadows, receiveShadows);
    if (propertyBlock != nullptr)
    {
        // The hash is worked out before the block is handed over, so that the renderer receives it
        // up to date with the block's values.
        propertyBlock->ComputeHash();
        renderer->SetPropertyBlock(*propertyBlock);
    }
    return IntermediateRenderer::AddToRegistry(renderer, cameraId) ? renderer : nullptr;
}

// ---- Node callbacks ----
void DrawInstancedIntermediateNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    // Only an instanced pass can draw these nodes: outside one there is no layout.
    const InstancingProps* layout = GetActiveInstancingLayout();
    if (layout == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        const InstancedIntermediateNodeData* data = static_cast<const InstancedIntermediateNodeData*>(node.customData);
        // A node whose data could not be allocated, or whose renderer had no sheet, is passed over
        // while the rest of the batch still draws.
        if (data == nullptr || data->instanceSheet == nullptr)
            continue;
        MeshBuffers buffers;
        DrawBuffersRange range;
        // Nodes are not merged: each has its own matrix array and so gets its own call, even when
        // neighbours share a mesh.
        if (IntermediateNodeBuffers(data->mesh, channels, int32_t(items[i].subsetIndex), buffers, range))
            DrawInstancedFromArrays(*layout, *data->instanceSheet, buffers, range, channels);
    }
}

// Undoes what AddAsRenderNode took for the node: the pinned mesh and the sheet reference. The
// record itself is not freed here, as it lies in the queue's pages.
void ReleaseInstancedIntermediateNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    InstancedIntermediateNodeData* data = static_cast<InstancedIntermediateNodeData*>(node.customData);
    if (data == nullptr)
        return;
    data->mesh.Release();
    if (data->instanceSheet != nullptr)
    {
        data->instanceSheet->Release();
        // Cleared because the release may have destroyed the sheet.
        data->instanceSheet = nullptr;
    }
}

namespace
{
void BeginIndirectIntermediateDraws(GfxDevice& device)
{
    // These draws set no world matrix of their own, so a mirrored state left by an earlier draw
    // must not carry over.
    device.SetWorldMatrixMirrored(false);
    ShaderPropertySheet baseInstance(kMemTempAlloc);
    // The base instance is set to 0 explicitly, so that an offset from an earlier instanced draw
    // does not shift the instance ids.
    baseInstance.SetFloat(kInstancingBaseInstanceIDName.index, 0.0f);
    device.SetShaderProperties(baseInstance.GetDeviceValues());
}

void DrawIndirectIntermediateEntry(GfxDevice& device, const RenderNode& node, uint32_t channels, int32_t subMesh)
{
    const IndirectIntermediateNodeData* data = static_cast<const IndirectIntermediateNodeData*>(node.customData);
    if (data == nullptr)
        return;
    MeshBuffers buffers;
    DrawBuffersRange range;
    if (!IntermediateNodeBuffers(data->mesh, channels, subMesh, buffers, range))
        return;
    // Applied after the base instance value, which the batch form sets once before its first node.
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    // Only the topology is used from the range. The index and instance counts come from the
    // argument buffer, read at argsOffset when the draw runs.
    device.DrawBuffersIndirect(buffers.indexBuffer, buffers.streams, buffers.streamCount, int(range.topology), ComputeBufferID(data->argsBuffer),
        uint32_t(data->argsOffset), buffers.vertexDecl, channels);
}
} // namespace

void DrawIndirectIntermediateNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BeginIndirectIntermediateDraws(*device);
    DrawIndirectIntermediateEntry(*device, queue.GetNode(nodeIndex), channels, subMeshIndex);
}

void DrawIndirectIntermediateNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    GfxDevice* device = GetGfxDevice();
    // An empty batch returns before any device state is changed.
    if (device == nullptr || count == 0)
        return;
    // The shared state is set once for the batch, while each node's properties and buffers are set
    // per entry.
    BeginIndirectIntermediateDraws(*device);
    for (uint32_t i = 0; i < count; ++i)
        DrawIndirectIntermediateEntry(*device, queue.GetNode(items[i].nodeIndex), channels, int32_t(items[i].subsetIndex));
}

void ReleaseIndirectIntermediateNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    // Only the mesh is released: the record holds the argument buffer as a plain id, without a
    // reference to give back.
    if (IndirectIntermediateNodeData* data = static_cast<IndirectIntermediateNodeData*>(node.customData))
        data->mesh.Release();
}
