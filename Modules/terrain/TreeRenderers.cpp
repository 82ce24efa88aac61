/*
 * Represents terrain tree instances as renderers and turns them into render nodes for the engine's
 * queue. Both mesh kinds share one helper that refreshes the mesh's GPU buffers, fills a node and
 * attaches mesh data and draw callbacks; the billboard fills its own node. Wind has to come first:
 * the visible LOD renderers fetch a property sheet from the owning tree layer renderer, and the
 * validity or phase they store then goes into the node they add. A renderer with no mesh or
 * billboard asset answers -1 and adds nothing.
 */
#include "Modules/terrain/TreeRenderers.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/MeshBatchDrawing.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <new>

namespace
{
constexpr float kTreeScaleTolerance = 1e-5f;

// The mesh node of a tree renderer; -1 without a mesh.
int32_t AddMeshTreeNode(RendererBase& renderer, Mesh* mesh, RenderNodeQueue& queue, float lodFade, int32_t nodeIndex, uint32_t flags)
{
    if (mesh == nullptr)
        return -1;
    // Vertex or index edits since the last upload must reach the GPU before a node refers to this
    // mesh.
    if ((mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
        mesh->CreateGPUMesh();
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{&renderer, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.typeWord = mesh->GetMeshID();
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(MeshRenderingData));
    // Built in place in memory taken from the queue, so nothing here deletes it. If the queue has
    // no block to give, customData stays null.
    MeshRenderingData* data = block != nullptr ? new (block) MeshRenderingData() : nullptr;
    if (data != nullptr)
        data->Init(*mesh, nullptr, 0, nullptr, nullptr);
    node.customData = data;
    node.flags = flags;
    node.drawCallback = DrawMeshNodeCallback;
    node.drawBatchCallback = RenderMultipleMeshes;
    node.cleanupCallback = ReleaseMeshNodeCallback;
    return index;
}
} // namespace

bool MaterialWantsWind(const Material* material)
{
    if (material == nullptr)
        return false;
    const auto& floats = material->GetSavedProperties().floats;
    auto found = floats.find(GetWindQualityPropertyName());
    return found != floats.end() && found->second != 0.0f;
}

// Only an empty sheet gets a layout, so calling this again leaves prepared sheets and their values
// alone. The flag picks the reduced billboard layout.
void TreeWindRecord::SetupSheets()
{
    if (meshSheet != nullptr && meshSheet->IsEmpty())
        SetupWindPropertyLayout(*meshSheet, false);
    if (billboardSheet != nullptr && billboardSheet->IsEmpty())
        SetupWindPropertyLayout(*billboardSheet, true);
}

void TreeWindRecord::ReleaseSheets()
{
    if (meshSheet != nullptr)
        meshSheet->Release();
    if (billboardSheet != nullptr)
        billboardSheet->Release();
    // With both pointers cleared, a second call releases nothing.
    meshSheet = billboardSheet = nullptr;
}

TreeIntermediateRenderer::TreeIntermediateRenderer(int32_t kind, TreeLayerRenderer* owner, int32_t instanceIndex)
    : m_Kind(kind)
    , m_Owner(owner)
    , m_InstanceIndex(instanceIndex)
{
}

int32_t TreeIntermediateRenderer::GetRendererLayer() const
{
    return m_Owner != nullptr ? m_Owner->GetLayer() : 0;
}

uint32_t TreeIntermediateRenderer::GetLayerMask() const
{
    // One bit for the layer: layer 8 gives 256. The mask with 31 keeps the shift within the word's
    // width, so layer 33 would give bit 1.
    return 1u << (uint32_t(GetRendererLayer()) & 31u);
}

// The matrix, its scale class and both boxes are written together because the last three must
// agree with the matrix. A pure move by (10, 0, 0) shifts the world box's centre by 10 and keeps
// its extent.
AABB TreeIntermediateRenderer::SetTransform(const Matrix4x4f& matrix, const AABB& localBounds)
{
    TransformInfo& transform = GetTransformInfoInternal();
    transform.worldMatrix = matrix;
    transform.transformType = uint32_t(ClassifyMatrixScale(matrix, kTreeScaleTolerance));
    transform.localAABB = localBounds;
    transform.worldAABB = TransformAABB(localBounds, matrix);
    return transform.worldAABB;
}

void TreeIntermediateRenderer::SetShadows(bool on)
{
    SetShadowCastingModeBits(on ? 1 : 0);
    SetReceiveShadows(on);
}

// The material array is kept by pointer, not copied, so it must outlive the renderer, and later
// changes to it show through here.
MeshTreeRenderer::MeshTreeRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, Mesh* mesh, const dynamic_array<Material*>* materials,
    const Matrix4x4f& matrix, const AABB& localBounds)
    : TreeIntermediateRenderer(kMeshTree, owner, instanceIndex)
    , m_Materials(materials)
    , m_Mesh(mesh)
{
    Initialize(matrix, localBounds, 0, 0, kIntermediateDefaultSceneMask, 1, 1);
    SetLightProbeUsage(1);
    SetReflectionProbeUsage(1);
    // The renderer is the sheet's only holder.
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    SetPropertySheet(sheet);
    // Gives up the creation reference only after the renderer has taken its own; in the other
    // order the sheet would be gone before it was handed over.
    sheet->Release();
}

int32_t MeshTreeRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    return AddMeshTreeNode(*this, m_Mesh, queue, lodFade, nodeIndex, 3);
}

int32_t MeshTreeRenderer::GetRendererMaterialCount() const
{
    return m_Materials != nullptr ? int32_t(m_Materials->size()) : 0;
}

int32_t MeshTreeRenderer::GetRendererMaterial(int32_t index) const
{
    // The index must be below GetRendererMaterialCount, which is 0 for a null array, so a loop
    // bounded by it never gets here without one. An empty slot answers instance ID 0.
    const Material* material = (*m_Materials)[size_t(index)];
    return material != nullptr ? material->GetInstanceID() : 0;
}

// Settings are copied from the source once, but materials are read through the stored pointer on
// each request, so the source renderer must outlive this one.
LODTreeMeshRenderer::LODTreeMeshRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, const MeshRenderer& source, const Matrix4x4f& matrix,
    int32_t windRecord)
    : TreeIntermediateRenderer(kLODTreeMesh, owner, instanceIndex)
    , m_Source(&source)
    , m_Mesh(source.GetCachedMesh())
    , m_WindRecord(windRecord)
{
    const AABB bounds = m_Mesh != nullptr ? m_Mesh->GetLocalAABB() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    Initialize(matrix, bounds, 0, 0, kIntermediateDefaultSceneMask, uint8_t(source.GetShadowCastingMode()), source.GetReceiveShadows() ? 1 : 0);
    // Any non-zero light probe usage becomes 1; a source value of 2, for example, is stored as 1.
    SetLightProbeUsage(source.GetLightProbeUsage() != 0 ? 1 : 0);
    SetReflectionProbeUsage(source.GetReflectionProbeUsage());
    SetLightmapIndexRaw(0, source.GetLightmapIndexRaw(0));
    SetLightmapIndexRaw(1, source.GetLightmapIndexRaw(1));
    m_WindValid = 0;
    // The first material alone decides about wind, and only at construction: a later change to its
    // wind quality isn't noticed here, unlike in the billboard's ApplyWind.
    const Material* first = source.GetMaterialCount() > 0 ? PPtr<Material>(source.GetMaterial(0)).Get() : nullptr;
    m_WindOff = MaterialWantsWind(first) ? 0 : 1;
}

int32_t LODTreeMeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    // Bit 1 is always set and bit 0 only while the wind is not valid: 1 gives 2, 0 gives 3. The
    // XOR relies on m_WindValid being exactly 0 or 1.
    return AddMeshTreeNode(*this, m_Mesh, queue, lodFade, nodeIndex, (uint32_t(m_WindValid) ^ 1u) | 2u);
}

int32_t LODTreeMeshRenderer::GetRendererMaterialCount() const
{
    return m_Source->GetMaterialCount();
}

int32_t LODTreeMeshRenderer::GetRendererMaterial(int32_t index) const
{
    return m_Source->GetMaterial(index);
}

void LODTreeMeshRenderer::ApplyWind()
{
    // Record -1 asks for no wind. The answer replaces both the sheet and the validity from the
    // previous call, so wind that stops doesn't linger.
    const TreeWindSheet wind = m_Owner->GetWindSheet(m_WindOff != 0 ? -1 : m_WindRecord, false);
    SetPropertySheet(wind.sheet);
    m_WindValid = wind.valid ? 1 : 0;
}

LODTreeBillboardRenderer::LODTreeBillboardRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, int32_t windRecord, int32_t lightProbeUsage)
    : TreeIntermediateRenderer(kLODTreeBillboard, owner, instanceIndex)
    , m_WindRecord(windRecord)
{
    // Keeps the low two bits, so 5 would be stored as 1.
    SetLightProbeUsage(lightProbeUsage & 3);
}

int32_t LODTreeBillboardRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (m_BillboardAsset == nullptr)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    // The asset's data is acquired only once there is memory to hold it, and the cleanup callback
    // is installed along with it, so a node without data has nothing to give back.
    if (void* memory = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(BillboardRenderData)))
    {
        node.customData = new (memory) BillboardRenderData{m_BillboardAsset->AcquireData(), m_Width, m_Height, m_Rotation, m_WindPhase, 0};
        node.cleanupCallback = ReleaseBillboardNode;
    }
    node.flags = 1;
    node.drawCallback = RenderBillboardNode;
    node.drawBatchCallback = RenderBillboardNodes;
    return index;
}

void LODTreeBillboardRenderer::ApplyWind()
{
    m_WindOff = MaterialWantsWind(PPtr<Material>(m_Material).Get()) ? 0 : 1;
    const TreeWindSheet wind = m_Owner->GetWindSheet(m_WindOff != 0 ? -1 : m_WindRecord, true);
    SetPropertySheet(wind.sheet);
    // AddAsRenderNode copies this into the node's data; a phase set after the node is added
    // doesn't reach it.
    m_WindPhase = wind.phase;
}

void ApplyWindToVisibleTreeRenderers(const int32_t* visibleNodeIndices, size_t count, const SceneNode* nodes, uint8_t* handled)
{
    if (!IsWorldPlaying())
        return;
    for (size_t i = 0; i < count; ++i)
    {
        const int32_t index = visibleNodeIndices[i];
        // The bytes outlast the call, so a node listed twice, or seen again by a later call with
        // the same array, is done once. Clearing them for the next round is up to the caller.
        if (handled[index] != 0)
            continue;
        // The cast is unchecked: every index passed in must name a node whose renderer is a tree
        // renderer. The stored kind then selects the concrete class.
        auto* renderer = static_cast<TreeIntermediateRenderer*>(nodes[index].renderer);
        if (renderer->GetKind() == TreeIntermediateRenderer::kLODTreeMesh)
            static_cast<LODTreeMeshRenderer*>(renderer)->ApplyWind();
        else if (renderer->GetKind() == TreeIntermediateRenderer::kLODTreeBillboard)
            static_cast<LODTreeBillboardRenderer*>(renderer)->ApplyWind();
        // Set for plain mesh trees too, which take no wind here, so they are skipped next time.
        handled[index] = 1;
    }
}
