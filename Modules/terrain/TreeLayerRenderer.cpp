/*
 * Draws the trees of one terrain for a camera: near trees as meshes, farther ones as billboards,
 * and LOD-group trees as scene nodes with wind. Building creates pooled renderers from the store's
 * instances, and a map leads from a tree's index to its first node; nodes, bounds and disabled
 * flags are parallel arrays. Render refreshes changed assets, culls the batch tree into a
 * billboard draw list and a list of visible mesh trees, and sets their shader constants.
 * CollectSceneNodes then hands out the nodes Render chose and closes the wind frame, so it has to
 * follow Render.
 */
#include "Modules/terrain/TreeLayerRenderer.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TreeImposterAtlas.h"
#include "Modules/terrain/TreePlacement.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/Log.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kBatchLeafLimit = 500;
constexpr uint16_t kLightmapIndexSkip = 0xFFFE;

// Kind 0 marks a prefab that failed preparation, so a store with nothing but failed prefabs counts
// as empty.
bool HasDrawablePrototype(const TreeInstanceStore& store)
{
    for (const PreparedTreePrototype& prototype : store.GetPreparedPrototypes())
        if (prototype.m_Kind != 0)
            return true;
    return false;
}

// Null when the instance's index has no prepared record; callers must test it unless they have
// looked the tree up before.
const PreparedTreePrototype* PrototypeOf(const TreeInstanceStore& store, const TreeInstance& instance)
{
    const auto& prepared = store.GetPreparedPrototypes();
    return instance.index >= 0 && size_t(instance.index) < prepared.size() ? &prepared[size_t(instance.index)] : nullptr;
}

// The LOD fields keep their defaults here; AddLODGroupTree fills them in for its nodes.
SceneNode MakeNode(TreeIntermediateRenderer& renderer)
{
    SceneNode node;
    node.renderer = &renderer;
    node.layer = renderer.GetRendererLayer();
    node.sceneCullingMask = renderer.GetSceneMask();
    node.SetShadowCastingMode(renderer.GetShadowCastingMode());
    return node;
}

// The larger of the vertical and horizontal scales times the group's size. Prefab scale (1, 2, 1),
// height scale 1.5, width scale 1 and group size 4 give max(3, 1) × 4 = 12.
float LODGroupWorldSize(const PreparedTreePrototype& prototype, const TreeInstance& instance, const LODGroup& group)
{
    const Vector3f& s = prototype.m_PrefabScale;
    return std::max(instance.heightScale * s.y, instance.widthScale * std::max(s.x, s.z)) * group.GetSize();
}
} // namespace

// The LOD manager is created even without a store because ClearRenderers, which the destructor
// runs, uses it without a test.
TreeLayerRenderer::TreeLayerRenderer()
    : m_LODManager(QUARN_NEW(LODGroupManager, kMemTerrain)(kMemTerrain))
{
}

TreeLayerRenderer::TreeLayerRenderer(TreeInstanceStore* store, const Vector3f& terrainPosition, bool createMaterial)
    : m_ColorSpace(GetActiveColorSpace())
    , m_LODManager(QUARN_NEW(LODGroupManager, kMemTerrain)(kMemTerrain))
{
    // m_Store stays null in this case, and the build, change and render methods return early on
    // that.
    if (store == nullptr || !HasDrawablePrototype(*store))
        return;
    m_Store = store;
    m_TerrainSize = store->m_TerrainData != nullptr ? store->m_TerrainData->GetHeightmap().GetSize() : Vector3f(0.0f, 0.0f, 0.0f);
    m_TerrainPosition = terrainPosition;
    // The atlas must exist before the material, since CreateBillboardMaterial binds the atlas's
    // texture.
    m_Atlas.reset(QUARN_NEW(TreeImposterAtlas, kMemTerrain)(*store));
    if (createMaterial)
        CreateBillboardMaterial();
    ReplaceBatchTree(BuildTreeBillboardBatchTree(*store, m_TerrainPosition, m_TerrainSize, kBatchLeafLimit));
    RebuildRenderers();
}

// The renderers go first because they refer to wind records by index and live in the pool. The
// batch meshes must be discarded while the tree still exists, as they are reached through pointers
// to its nodes.
TreeLayerRenderer::~TreeLayerRenderer()
{
    ClearRenderers();
    ClearWindRecords();
    DiscardBatchMeshes();
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediate(m_BillboardMaterial);
    ReplaceBatchTree(nullptr);
}

// Takes ownership of root. Null leaves no tree, and BeginCameraPass then ends the pass early.
void TreeLayerRenderer::ReplaceBatchTree(TreeBillboardBatchNode* root)
{
    // The draw list points into the old tree, whose nodes take their meshes with them.
    m_BatchDrawList.clear();
    delete m_BatchTree;
    m_BatchTree = root;
}

// A tree with zero width or height is hidden by a flag. Its nodes stay in the arrays, so
// OnTreeInstanceChanged can bring it back without a rebuild.
bool TreeLayerRenderer::IsDisabled(const TreeInstance& instance)
{
    return instance.widthScale == 0.0f || instance.heightScale == 0.0f;
}

// Caches what the trees of a prototype share. A mesh prototype needs its mesh alone; an LOD-group
// prototype gets one entry per distinct renderer, its wind asset and its billboard asset. IDs are
// kept beside the pointers so that the refresh methods can resolve them again and notice a change.
void TreeLayerRenderer::RebuildPrototypeInfo()
{
    // Emptied first because the search below looks for known renderers; entries left from an
    // earlier build would be taken as found and keep their old masks.
    for (TreePrototypeRenderInfo& info : m_PrototypeInfo)
        info.lodRenderers.clear();
    const auto& prepared = m_Store->GetPreparedPrototypes();
    m_PrototypeInfo.resize(prepared.size());
    for (size_t p = 0; p < prepared.size(); ++p)
    {
        const PreparedTreePrototype& prototype = prepared[p];
        TreePrototypeRenderInfo& info = m_PrototypeInfo[p];
        // A kind 2 prototype whose group no longer resolves also takes the short branch and ends
        // up with a null mesh, so its trees get no renderer.
        LODGroup* group = prototype.m_Kind == 2 ? PPtr<LODGroup>(prototype.m_LODGroup).Get() : nullptr;
        if (group == nullptr)
        {
            info.mesh = prototype.m_Kind == 1 && prototype.m_Mesh != 0 ? PPtr<Mesh>(prototype.m_Mesh).Get() : nullptr;
            continue;
        }
        info.mesh = nullptr;
        bool windFound = false;
        info.windAssetID = 0;
        for (int32_t level = 0; level < group->GetLODCount(); ++level)
            for (const LODRenderer& entry : group->GetLOD(level).renderers)
            {
                Renderer* renderer = PPtr<Renderer>(entry.instanceID).Get();
                if (renderer == nullptr)
                    continue;
                // A renderer listed in several levels gets a single entry, and so a single node
                // per tree.
                auto found = std::find_if(info.lodRenderers.begin(), info.lodRenderers.end(),
                    [&entry](const TreeLODRendererEntry& known) { return known.rendererID == entry.instanceID; });
                if (found == info.lodRenderers.end())
                {
                    TreeLODRendererEntry added;
                    added.rendererID = entry.instanceID;
                    // An exact type test: any other renderer, such as a billboard, gets a null
                    // mesh, which makes AddLODGroupTree skip the entry.
                    added.mesh = renderer->GetType() == &MeshRenderer::s_TypeRecord ? static_cast<MeshRenderer*>(renderer)->GetCachedMesh() : nullptr;
                    GameObject* gameObject = renderer->GetGameObjectPtr();
                    if (const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr)
                        added.localMatrix.SetTRS(transform->GetLocalPosition(), transform->GetLocalRotation(), transform->GetLocalScale());
                    info.lodRenderers.push_back(added);
                    found = info.lodRenderers.end() - 1;
                }
                // One bit per level: a renderer used in levels 0 and 2 ends with 1 | 4 = 5. Eight
                // bits cover levels 0 to 7.
                found->lodMask = uint8_t(found->lodMask | (1u << level));
                // The first Tree component found decides the wind asset, even when its asset ID is
                // 0.
                if (!windFound)
                {
                    GameObject* gameObject = renderer->GetGameObjectPtr();
                    if (Tree* tree = gameObject != nullptr ? gameObject->QueryComponent<Tree>() : nullptr)
                    {
                        windFound = true;
                        info.windAssetID = tree->GetSpeedTreeWindAssetID();
                    }
                }
            }
        info.windAsset = info.windAssetID != 0 ? PPtr<SpeedTreeWindAsset>(info.windAssetID).Get() : nullptr;
        info.valid = 1;
        BillboardRenderer* billboard = PPtr<BillboardRenderer>(prototype.m_BillboardRenderer).Get();
        info.billboardAssetID = billboard != nullptr ? billboard->GetBillboardPPtr() : 0;
        info.billboardAsset = info.billboardAssetID != 0 ? PPtr<BillboardAsset>(info.billboardAssetID).Get() : nullptr;
    }
}

// Appends to the node arrays, so ClearRenderers must have emptied them before a repeated build.
// The map entry of a tree without a usable prototype, mesh or group stays at -1, meaning no node.
void TreeLayerRenderer::RebuildRenderers()
{
    if (m_Store == nullptr || !HasDrawablePrototype(*m_Store))
        return;
    RebuildPrototypeInfo();
    const size_t count = m_Store->m_TreeInstances.size();
    m_LODManager->Reserve(uint32_t(count + 1));
    m_InstanceMap.resize_initialized(count, -1);
    for (size_t i = 0; i < count; ++i)
    {
        const TreeInstance& instance = m_Store->m_TreeInstances[i];
        const PreparedTreePrototype* prototype = PrototypeOf(*m_Store, instance);
        m_InstanceMap[i] = -1;
        if (prototype == nullptr)
            continue;
        if (prototype->m_Kind == 2 && PPtr<LODGroup>(prototype->m_LODGroup).Get() != nullptr)
            AddLODGroupTree(int32_t(i));
        else if (prototype->m_Kind == 1 && m_PrototypeInfo[size_t(instance.index)].mesh != nullptr)
            AddMeshTree(int32_t(i));
    }
    // Run again now that the record array has stopped growing; AddWindRecord set the sheets up on
    // a local record before copying it in.
    for (TreeWindRecord& record : m_WindRecords)
        record.SetupSheets();
}

// A mesh tree takes exactly one node, and its place in m_MeshTreeNodes goes into the map. Node,
// bounds and flag are pushed together so that one index fits all three arrays.
void TreeLayerRenderer::AddMeshTree(int32_t index)
{
    const TreeInstance& instance = m_Store->m_TreeInstances[size_t(index)];
    const PreparedTreePrototype& prototype = *PrototypeOf(*m_Store, instance);
    m_InstanceMap[size_t(index)] = int32_t(m_MeshTreeNodes.size());
    const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
    Matrix4x4f matrix;
    // Only the position goes into the matrix; the scale reaches the shader through the instance
    // scale that SetMeshTreeConstants writes.
    matrix.SetTranslate(position);
    MeshTreeRenderer* renderer = m_Pool.Create<MeshTreeRenderer>(this, index, m_PrototypeInfo[size_t(instance.index)].mesh, &prototype.m_Materials,
        matrix, GetInstanceLocalBounds(instance, prototype));
    m_MeshTreeNodes.push_back(MakeNode(*renderer));
    m_MeshTreeBounds.push_back(renderer->GetRendererData().transformInfo.worldAABB);
    m_MeshTreeDisabled.push_back(IsDisabled(instance) ? 1 : 0);
}

// Adds a run of consecutive nodes for one tree: its mesh renderers in entry order, then its
// billboard. All of them share one LOD group index and one wind record. OnTreeInstanceChanged
// depends on the run being unbroken.
void TreeLayerRenderer::AddLODGroupTree(int32_t index)
{
    const TreeInstance& instance = m_Store->m_TreeInstances[size_t(index)];
    const PreparedTreePrototype& prototype = *PrototypeOf(*m_Store, instance);
    const TreePrototypeRenderInfo& info = m_PrototypeInfo[size_t(instance.index)];
    LODGroup* group = PPtr<LODGroup>(prototype.m_LODGroup).Get();
    // Notes where the run will start before it is known that any node follows. If every entry is
    // skipped, this place goes to the next tree's nodes.
    m_InstanceMap[size_t(index)] = int32_t(m_LODGroupNodes.size());
    const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
    const AABB local = GetInstanceLocalBounds(instance, prototype);
    const uint8_t disabled = IsDisabled(instance) ? 1 : 0;
    BillboardRenderer* billboardSource = PPtr<BillboardRenderer>(prototype.m_BillboardRenderer).Get();
    const bool hasBillboard = billboardSource != nullptr && info.billboardAsset != nullptr;

    int32_t windRecord = -1;
    if (info.windAssetID != 0)
    {
        // A billboard takes up the last level: 4 levels with one leave 3 for meshes, while a group
        // that is just a billboard leaves 0 and gets no mesh wind sheet.
        const int32_t meshLevels = group->GetLODCount() - (hasBillboard ? 1 : 0);
        windRecord = AddWindRecord(uint16_t(instance.index), AABB(local.m_Center + position, local.m_Extent), info.windAsset, meshLevels > 0, hasBillboard);
    }
    const uint32_t groupIndex = m_LODManager->AddLODGroup(*group, position, false, LODGroupWorldSize(prototype, instance, *group));
    const Matrix4x4f instanceMatrix = prototype.ComputeInstanceMatrix(position, instance);

    bool skipLightmaps = false;
    for (size_t e = 0; e < info.lodRenderers.size(); ++e)
    {
        const TreeLODRendererEntry& entry = info.lodRenderers[e];
        Renderer* source = PPtr<Renderer>(entry.rendererID).Get();
        if (entry.mesh == nullptr || source == nullptr || source->GetType() != &MeshRenderer::s_TypeRecord)
            continue;
        MeshRenderer& mesh = *static_cast<MeshRenderer*>(source);
        // Once one source renderer carries the skip index, the ones after it get it as well. The
        // write goes to the prefab's renderer before the pooled renderer is created from it.
        if (skipLightmaps)
            mesh.SetLightmapIndexRaw(0, kLightmapIndexSkip);
        else if (mesh.GetLightmapIndexRaw(0) == kLightmapIndexSkip)
            skipLightmaps = true;
        // The entry's local matrix applies first and the tree's placement second, so the factors
        // cannot be exchanged.
        const Matrix4x4f matrix = instanceMatrix * entry.localMatrix;
        LODTreeMeshRenderer* renderer = m_Pool.Create<LODTreeMeshRenderer>(this, index, mesh, matrix, windRecord);
        renderer->SetLODEntry(int32_t(e));
        ApplyProbeRange(*renderer);
        SceneNode node = MakeNode(*renderer);
        node.lodDataIndex = uint16_t(m_LODManager->GetManagerID());
        node.SetLODGroupIndex(groupIndex);
        // Group index 0 is treated as no group, and the node then carries an empty level mask.
        node.lodMask = groupIndex != 0 ? entry.lodMask : 0;
        m_LODGroupNodes.push_back(node);
        m_LODGroupBounds.push_back(renderer->GetRendererData().transformInfo.worldAABB);
        m_LODGroupDisabled.push_back(disabled);
    }
    if (hasBillboard)
    {
        LODTreeBillboardRenderer* renderer =
            m_Pool.Create<LODTreeBillboardRenderer>(this, index, windRecord, billboardSource->GetLightProbeUsage() == 1 ? 1 : 0);
        // Width, height and rotation are handed over separately because the matrix passed to
        // Initialize leaves the rotation out.
        renderer->SetPlacement(prototype.m_PrefabScale.x * instance.widthScale, prototype.m_PrefabScale.y * instance.heightScale, instance.rotation);
        renderer->Initialize(prototype.ComputeInstanceMatrixNoRotation(position, instance), local, info.billboardAsset->GetMaterialPPtr(), 0,
            kIntermediateDefaultSceneMask, uint8_t(billboardSource->GetShadowCastingMode()), billboardSource->GetReceiveShadows() ? 1 : 0);
        renderer->SetBillboardAsset(info.billboardAsset);
        ApplyProbeRange(*renderer);
        SceneNode node = MakeNode(*renderer);
        node.lodDataIndex = uint16_t(m_LODManager->GetManagerID());
        node.SetLODGroupIndex(groupIndex);
        // The billboard belongs to the last level alone: with 4 levels the mask is 1 << 3 = 8.
        node.lodMask = groupIndex != 0 ? uint8_t(1u << (group->GetLODCount() - 1)) : 0;
        m_LODGroupNodes.push_back(node);
        m_LODGroupBounds.push_back(renderer->GetRendererData().transformInfo.worldAABB);
        m_LODGroupDisabled.push_back(disabled);
    }
}

// Returns to the state before RebuildRenderers but keeps the batch tree and the list of visible
// trees. Indices left in that list do no harm, because CollectSceneNodes checks them against the
// emptied map.
void TreeLayerRenderer::ClearRenderers()
{
    m_InstanceMap.clear();
    for (SceneNode& node : m_MeshTreeNodes)
        TreeRendererPool::Destroy(static_cast<TreeIntermediateRenderer*>(node.renderer));
    for (SceneNode& node : m_LODGroupNodes)
        TreeRendererPool::Destroy(static_cast<TreeIntermediateRenderer*>(node.renderer));
    m_MeshTreeNodes.clear();
    m_MeshTreeBounds.clear();
    m_MeshTreeDisabled.clear();
    m_LODGroupNodes.clear();
    m_LODGroupBounds.clear();
    m_LODGroupDisabled.clear();
    m_LODManager->Clear();
    ClearWindRecords();
    for (TreePrototypeRenderInfo& info : m_PrototypeInfo)
        info.lodRenderers.clear();
    // Comes last: the renderers destroyed above were created from this pool.
    m_Pool.Clear();
}

// Expects exactly one new tree, at the end of the store's array, and must be called once for each.
void TreeLayerRenderer::OnTreeInstanceAdded()
{
    if (m_Store == nullptr || m_Store->m_TreeInstances.empty())
        return;
    const int32_t index = int32_t(m_Store->m_TreeInstances.size() - 1);
    // Pushed before any early return, so the map keeps one entry per tree even when the new one
    // gets no renderer.
    m_InstanceMap.push_back(-1);
    const TreeInstance& instance = m_Store->m_TreeInstances[size_t(index)];
    const PreparedTreePrototype* prototype = PrototypeOf(*m_Store, instance);
    if (prototype == nullptr || size_t(instance.index) >= m_PrototypeInfo.size())
        return;
    if (prototype->m_Kind == 2 && PPtr<LODGroup>(prototype->m_LODGroup).Get() != nullptr)
    {
        const size_t records = m_WindRecords.size();
        AddLODGroupTree(index);
        // Only a tree with wind adds a record, so back() is touched only when the count has grown.
        if (m_WindRecords.size() > records)
            m_WindRecords.back().SetupSheets();
    }
    else if (prototype->m_Kind == 1 && m_PrototypeInfo[size_t(instance.index)].mesh != nullptr)
    {
        // If there is no batch tree, or it refuses the insertion, it is built again from the
        // store, which already contains the new tree.
        if (m_BatchTree == nullptr || !m_BatchTree->Insert(m_TerrainPosition, m_TerrainSize, kBatchLeafLimit))
            ReplaceBatchTree(BuildTreeBillboardBatchTree(*m_Store, m_TerrainPosition, m_TerrainSize, kBatchLeafLimit));
        AddMeshTree(index);
    }
}

// Updates one tree in place without adding or removing nodes. A tree that got no node at the last
// build is ignored here.
void TreeLayerRenderer::OnTreeInstanceChanged(int32_t index)
{
    if (m_Store == nullptr || index < 0 || size_t(index) >= m_InstanceMap.size() || m_InstanceMap[size_t(index)] < 0)
        return;
    const TreeInstance& instance = m_Store->m_TreeInstances[size_t(index)];
    const PreparedTreePrototype* prototype = PrototypeOf(*m_Store, instance);
    if (prototype == nullptr)
        return;
    const uint8_t disabled = IsDisabled(instance) ? 1 : 0;
    const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
    const AABB local = GetInstanceLocalBounds(instance, *prototype);
    const size_t first = size_t(m_InstanceMap[size_t(index)]);
    LODGroup* group = prototype->m_Kind == 2 ? PPtr<LODGroup>(prototype->m_LODGroup).Get() : nullptr;
    if (group == nullptr)
    {
        if (prototype->m_Kind != 1 || first >= m_MeshTreeNodes.size() || m_PrototypeInfo[size_t(instance.index)].mesh == nullptr)
            return;
        m_MeshTreeDisabled[first] = disabled;
        auto& renderer = *static_cast<TreeIntermediateRenderer*>(m_MeshTreeNodes[first].renderer);
        m_MeshTreeBounds[first] = renderer.SetTransform(renderer.GetRendererData().transformInfo.worldMatrix, local);
        return;
    }
    if (first >= m_LODGroupNodes.size())
        return;
    auto* head = static_cast<TreeIntermediateRenderer*>(m_LODGroupNodes[first].renderer);
    // The place in the map may belong to another tree if this one produced no nodes; writing on
    // would move the neighbour.
    if (head->GetInstanceIndex() != index)
        return;
    const int32_t record = head->GetKind() == TreeIntermediateRenderer::kLODTreeMesh ? static_cast<LODTreeMeshRenderer*>(head)->GetWindRecord()
                                                                                      : static_cast<LODTreeBillboardRenderer*>(head)->GetWindRecord();
    // The wind is computed from the record's world bounds, so they have to follow the tree. One
    // record serves the whole run, which is why the head's index is enough.
    if (record >= 0)
        m_WindRecords[size_t(record)].bounds = AABB(local.m_Center + position, local.m_Extent);
    const uint32_t groupIndex = m_LODGroupNodes[first].GetLODGroupIndex();
    if (groupIndex != 0)
        m_LODManager->UpdateLODGroup(groupIndex, *group, position, LODGroupWorldSize(*prototype, instance, *group));
    const Matrix4x4f instanceMatrix = prototype->ComputeInstanceMatrix(position, instance);
    const TreePrototypeRenderInfo& info = m_PrototypeInfo[size_t(instance.index)];
    // The run has no stored length; it ends at the first node of another tree or at the end of the
    // array.
    for (size_t n = first; n < m_LODGroupNodes.size(); ++n)
    {
        auto* renderer = static_cast<TreeIntermediateRenderer*>(m_LODGroupNodes[n].renderer);
        if (renderer->GetInstanceIndex() != index)
            break;
        m_LODGroupDisabled[n] = disabled;
        if (renderer->GetKind() == TreeIntermediateRenderer::kLODTreeMesh)
        {
            // The entry the renderer was made from: entries skipped at creation (no mesh,
            // or a renderer gone since) take no place.
            const int32_t entry = static_cast<LODTreeMeshRenderer*>(renderer)->GetLODEntry();
            const Matrix4x4f local4 =
                entry >= 0 && size_t(entry) < info.lodRenderers.size() ? info.lodRenderers[size_t(entry)].localMatrix : Matrix4x4f::identity;
            // The mesh's local box does not depend on the placement, so it is reused and just the
            // matrix changes. The result is the new world box.
            m_LODGroupBounds[n] = renderer->SetTransform(instanceMatrix * local4, renderer->GetRendererData().transformInfo.localAABB);
        }
        else
        {
            auto& billboard = *static_cast<LODTreeBillboardRenderer*>(renderer);
            billboard.SetPlacement(prototype->m_PrefabScale.x * instance.widthScale, prototype->m_PrefabScale.y * instance.heightScale, instance.rotation);
            // A billboard whose material is gone is hidden, whatever the tree's scale.
            if (PPtr<Material>(billboard.GetMaterialInstanceID()).Get() == nullptr)
                m_LODGroupDisabled[n] = 1;
            m_LODGroupBounds[n] = billboard.SetTransform(prototype->ComputeInstanceMatrixNoRotation(position, instance), local);
        }
    }
}

// Replaces the batch tree at once but leaves the renderers to the next PrepareForRender, so
// several calls before a render cost one renderer rebuild. The visible list is emptied because its
// indices came from the old tree.
void TreeLayerRenderer::RebuildBatchTree(int32_t limit)
{
    if (m_Store != nullptr)
    {
        ReplaceBatchTree(BuildTreeBillboardBatchTree(*m_Store, m_TerrainPosition, m_TerrainSize, limit));
        m_BatchDrawList.clear();
    }
    m_VisibleMeshTrees.clear();
    m_NeedsRebuild = 1;
}

// A rebuild resolves all assets afresh, so the refreshes are needed only without one. They catch
// assets that were loaded, unloaded or replaced since the last pass.
void TreeLayerRenderer::PrepareForRender()
{
    if (m_Store == nullptr)
        return;
    if (m_NeedsRebuild != 0)
    {
        ClearRenderers();
        RebuildRenderers();
        m_NeedsRebuild = 0;
        return;
    }
    RefreshWindAssets();
    RefreshBillboardAssets();
    RefreshMeshes();
}

// Resolves each asset from its ID again and compares it with the cached pointer; the records are
// walked only after a difference. A missing asset becomes null, for which GetWindSheet returns an
// empty result.
void TreeLayerRenderer::RefreshWindAssets()
{
    bool changed = false;
    for (TreePrototypeRenderInfo& info : m_PrototypeInfo)
    {
        SpeedTreeWindAsset* asset = info.windAssetID != 0 ? PPtr<SpeedTreeWindAsset>(info.windAssetID).Get() : nullptr;
        changed |= asset != info.windAsset;
        info.windAsset = asset;
    }
    if (changed)
        for (TreeWindRecord& record : m_WindRecords)
            record.windAsset = record.prototypeIndex < m_PrototypeInfo.size() ? m_PrototypeInfo[record.prototypeIndex].windAsset : nullptr;
}

// Works like RefreshWindAssets, but the pointers to correct sit in the billboard renderers, which
// are found among the LOD nodes by their kind.
void TreeLayerRenderer::RefreshBillboardAssets()
{
    bool changed = false;
    for (TreePrototypeRenderInfo& info : m_PrototypeInfo)
    {
        BillboardAsset* asset = info.billboardAssetID != 0 ? PPtr<BillboardAsset>(info.billboardAssetID).Get() : nullptr;
        changed |= asset != info.billboardAsset;
        info.billboardAsset = asset;
    }
    if (!changed)
        return;
    for (SceneNode& node : m_LODGroupNodes)
    {
        auto* renderer = static_cast<TreeIntermediateRenderer*>(node.renderer);
        if (renderer->GetKind() != TreeIntermediateRenderer::kLODTreeBillboard)
            continue;
        const int32_t prototype = m_Store->m_TreeInstances[size_t(renderer->GetInstanceIndex())].index;
        static_cast<LODTreeBillboardRenderer*>(renderer)->SetBillboardAsset(m_PrototypeInfo[size_t(prototype)].billboardAsset);
    }
}

void TreeLayerRenderer::RefreshMeshes()
{
    const auto& prepared = m_Store->GetPreparedPrototypes();
    bool changed = false;
    // Bounded by both lists, since the store may have prepared a different number of prototypes
    // since the last build.
    for (size_t p = 0; p < m_PrototypeInfo.size() && p < prepared.size(); ++p)
    {
        Mesh* mesh = prepared[p].m_Kind == 1 && prepared[p].m_Mesh != 0 ? PPtr<Mesh>(prepared[p].m_Mesh).Get() : nullptr;
        changed |= mesh != m_PrototypeInfo[p].mesh;
        m_PrototypeInfo[p].mesh = mesh;
    }
    if (!changed)
        return;
    // The mesh trees hold their own mesh pointer, so a change has to be passed to each. It may be
    // null when the mesh was unloaded.
    for (SceneNode& node : m_MeshTreeNodes)
    {
        auto* renderer = static_cast<MeshTreeRenderer*>(node.renderer);
        const int32_t prototype = m_Store->m_TreeInstances[size_t(renderer->GetInstanceIndex())].index;
        renderer->SetMesh(m_PrototypeInfo[size_t(prototype)].mesh);
    }
}

// Appends to both arrays in step, so a node and its bounds share an index; what the caller has put
// there stays. Mesh trees come from the list left by the last Render, LOD trees from all nodes
// that are not disabled.
void TreeLayerRenderer::CollectSceneNodes(dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds, bool includeLODGroups)
{
    nodes.reserve(nodes.size() + m_VisibleMeshTrees.size() + m_LODGroupNodes.size());
    bounds.reserve(bounds.size() + m_VisibleMeshTrees.size() + m_LODGroupNodes.size());
    for (int64_t tree : m_VisibleMeshTrees)
    {
        // The list may be older than the map, so an index outside it counts as having no node.
        const int32_t node = size_t(tree) < m_InstanceMap.size() ? m_InstanceMap[size_t(tree)] : -1;
        if (node < 0 || m_MeshTreeDisabled[size_t(node)] != 0)
            continue;
        nodes.push_back(m_MeshTreeNodes[size_t(node)]);
        bounds.push_back(m_MeshTreeBounds[size_t(node)]);
    }
    for (size_t n = 0; includeLODGroups && n < m_LODGroupNodes.size(); ++n)
    {
        if (m_LODGroupDisabled[n] != 0)
            continue;
        nodes.push_back(m_LODGroupNodes[n]);
        bounds.push_back(m_LODGroupBounds[n]);
    }
    // Closing the wind frame here makes the next GetWindSheet call compute fresh wind.
    EndWindFrame();
}

// Gives a tree its fixed light probe when its index lies in the range. With base 100 and count 50,
// tree 7 uses probe 107, while tree 60 goes back to no hint, -1. Renderers that use no probes are
// left alone.
void TreeLayerRenderer::ApplyProbeRange(TreeIntermediateRenderer& renderer) const
{
    if (renderer.GetLightProbeUsage() == 0)
        return;
    if (m_TreeProbeBase >= 0 && renderer.GetInstanceIndex() < m_TreeProbeCount)
    {
        renderer.SetFixedLightProbe(true);
        renderer.SetLightProbeHint(m_TreeProbeBase + renderer.GetInstanceIndex());
    }
    else
    {
        renderer.SetFixedLightProbe(false);
        renderer.SetLightProbeHint(-1);
    }
}

// Stores the range before touching the renderers, because ApplyProbeRange reads it from the
// members. An unchanged range costs nothing.
void TreeLayerRenderer::SetTreeProbeRange(int32_t first, int32_t count)
{
    if (first == m_TreeProbeBase && count == m_TreeProbeCount)
        return;
    m_TreeProbeBase = first;
    m_TreeProbeCount = count;
    for (SceneNode& node : m_MeshTreeNodes)
        ApplyProbeRange(*static_cast<TreeIntermediateRenderer*>(node.renderer));
    for (SceneNode& node : m_LODGroupNodes)
        ApplyProbeRange(*static_cast<TreeIntermediateRenderer*>(node.renderer));
}

// Returns an index and not a pointer, since the array may move as it grows. The sheets are raw
// pointers owned by the record in the array, so ClearWindRecords has to release them; a sheet that
// is not needed stays null.
int32_t TreeLayerRenderer::AddWindRecord(uint16_t prototypeIndex, const AABB& bounds, SpeedTreeWindAsset* asset, bool hasMesh, bool hasBillboard)
{
    TreeWindRecord record;
    record.prototypeIndex = prototypeIndex;
    record.bounds = bounds;
    record.windAsset = asset;
    if (hasMesh)
        record.meshSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    if (hasBillboard)
        record.billboardSheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain);
    record.SetupSheets();
    m_WindRecords.push_back(record);
    return int32_t(m_WindRecords.size() - 1);
}

// Computes a tree's wind on the first request of a frame and fills both sheets together, so its
// meshes and its billboard move alike. Later requests in that frame reuse them. Without a record
// or a wind asset the result is empty.
TreeWindSheet TreeLayerRenderer::GetWindSheet(int32_t recordIndex, bool billboard)
{
    if (recordIndex < 0 || size_t(recordIndex) >= m_WindRecords.size())
        return {};
    TreeWindRecord& record = m_WindRecords[size_t(recordIndex)];
    if (record.windAsset == nullptr)
        return {};
    if ((record.flags & TreeWindRecord::kUsedThisFrame) == 0)
    {
        // A tree that was not drawn in the last frame has phases that stood still, so they are
        // asked to resynchronise.
        if (record.usedLastFrame == 0)
            record.phases.m_Resync = true;
        SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
        const SpeedTreeWind* wind =
            driver != nullptr ? driver->GetWindAndPhases(record.phases, record.localWind, record.bounds, record.windAsset) : nullptr;
        // Marked as used even when no wind came back, so a failed attempt is not repeated in the
        // same frame. The sheets are still filled, and valid tells the caller the difference.
        record.flags = uint8_t(TreeWindRecord::kUsedThisFrame | (wind != nullptr ? TreeWindRecord::kProducedWind : 0));
        if (record.meshSheet != nullptr)
            FillWindProperties(*record.meshSheet, false, wind, record.phases);
        if (record.billboardSheet != nullptr)
            FillWindProperties(*record.billboardSheet, true, wind, record.phases);
    }
    TreeWindSheet result;
    result.sheet = billboard ? record.billboardSheet : record.meshSheet;
    result.valid = (record.flags & TreeWindRecord::kProducedWind) != 0;
    result.phase = record.phases.m_Phases[0];
    return result;
}

// Moves the used mark into usedLastFrame. A tree that misses one frame is thereby recognised on
// its next request.
void TreeLayerRenderer::EndWindFrame()
{
    for (TreeWindRecord& record : m_WindRecords)
    {
        record.usedLastFrame = record.flags & TreeWindRecord::kUsedThisFrame;
        record.flags = uint8_t(record.flags & ~TreeWindRecord::kUsedThisFrame);
    }
}

// The sheets and the local wind are released by hand before clear() drops the pointers. Without a
// driver there is nobody to return the local wind to, and the pointer is just reset.
void TreeLayerRenderer::ClearWindRecords()
{
    SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
    for (TreeWindRecord& record : m_WindRecords)
    {
        record.ReleaseSheets();
        if (driver != nullptr)
            driver->ReleaseLocalWind(record.localWind);
        record.localWind = nullptr;
    }
    m_WindRecords.clear();
}

// ---- The pass ----

namespace
{
struct TreePassPropertyNames
{
    FastPropertyName lightDirections{"_TerrainTreeLightDirections"};
    FastPropertyName lightColors{"_TerrainTreeLightColors"};
    FastPropertyName bendTree{"_TerrainEngineBendTree"};
    FastPropertyName instanceColor{"_TreeInstanceColor"};
    FastPropertyName instanceScale{"_TreeInstanceScale"};
    FastPropertyName squashNormal{"_SquashPlaneNormal"};
    FastPropertyName squashAmount{"_SquashAmount"};
    FastPropertyName wind{"_Wind"};
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName cameraRight{"_TreeBillboardCameraRight"};
    FastPropertyName cameraUp{"_TreeBillboardCameraUp"};
    FastPropertyName cameraFront{"_TreeBillboardCameraFront"};
    FastPropertyName cameraPos{"_TreeBillboardCameraPos"};
    FastPropertyName distances{"_TreeBillboardDistances"};
};

const TreePassPropertyNames& PassNames()
{
    static const TreePassPropertyNames s_Names;
    return s_Names;
}

// Height is left out, so a camera rising above the trees does not move them into another distance
// band.
float HorizontalSqrDistance(const Vector3f& a, const Vector3f& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

} // namespace

// The field holds the bits of a float under another type, and memcpy reads them without breaking
// the aliasing rules. The value is a squared distance, valid for the trees CullNearTrees visited
// in the current pass.
float TreeScratchDistance(const TreeInstance& instance)
{
    float value;
    std::memcpy(&value, &instance.temporaryDistance, sizeof(value));
    return value;
}

void SetTreeScratchDistance(TreeInstance& instance, float value)
{
    std::memcpy(&instance.temporaryDistance, &value, sizeof(value));
}

// Splits the distance into meshes, cross-fade and billboards. Tree distance 2000, billboard
// distance 50 and fade 5 give a fade from 50 to 55 and billboards from there on. With tree
// distance 60 and fade 20 the fade is cut to 10, so it ends at 60. A billboard distance beyond the
// tree distance leaves no fade and no billboards.
TreePassBands ComputeTreePassBands(float treeDistance, float billboardDistance, float crossFadeLength)
{
    TreePassBands bands;
    bands.treeDistance = treeDistance;
    bands.fadeStart = std::min(treeDistance, billboardDistance);
    bands.fadeLength = crossFadeLength < 0.0f ? 0.0f : std::min(treeDistance - bands.fadeStart, crossFadeLength);
    bands.billboardStart = bands.fadeStart + bands.fadeLength;
    return bands;
}

// Squared distance from p to the nearest point of the box's footprint, 0 when p is above or inside
// it. With p.x = 5, centre 10 and extent 2, d is -5 and the axis adds (-5 + 2)² = 9.
float HorizontalSqrDistanceToBox(const Vector3f& p, const AABB& box)
{
    auto axis = [](float d, float e) {
        if (d < -e)
            return (d + e) * (d + e);
        if (d > e)
            return (d - e) * (d - e);
        return 0.0f;
    };
    return axis(p.x - box.m_Center.x, box.m_Extent.x) + axis(p.z - box.m_Center.z, box.m_Extent.z);
}

// 1 while the tree is a full mesh, falling smoothly to 0 where billboards take over. For a fade
// from 50 to 55, distance 51.25 gives u = 0.75 and 0.84375, and 52.5 gives 0.5.
float TreeCrossFade(float d, float fadeStart, float fadeLength)
{
    // The negated test also catches a NaN length; both cases mean no fade, so the tree stays a
    // full mesh.
    if (!(std::fabs(fadeLength) > 1e-6f))
        return 1.0f;
    const float u = Clamp01((fadeStart + fadeLength - d) / fadeLength);
    return 3.0f * u * u - 2.0f * u * u * u;
}

// Falls in a straight line from 1 to 0: a start of 100 and a length of 20 give 0.75 at distance
// 105.
float TreeFadeAlpha(float d, float alphaStart, float fadeLength)
{
    // A band of length 0 would divide by zero (NaN at its start): it is a step instead.
    if (fadeLength == 0.0f)
        return d < alphaStart ? 1.0f : 0.0f;
    return 1.0f - Clamp01((d - alphaStart) / fadeLength);
}

// May be called again: the previous material is destroyed before its pointer is replaced.
void TreeLayerRenderer::CreateBillboardMaterial()
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/TerrainEngine/BillboardTree")) : nullptr;
    if (shader == nullptr)
    {
        LogMessage("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/BillboardTree shader in Graphics settings.", 0,
            "", __LINE__, 1);
        shader = mapper != nullptr ? mapper->FindShader(EngineString("Diffuse")) : nullptr;
    }
    if (m_BillboardMaterial != nullptr)
        DestroyObjectImmediate(m_BillboardMaterial);
    m_BillboardMaterial = Material::CreateMaterial(shader, 61);
    SetBillboardTexture();
}

// Has to be repeated whenever the atlas changes its current texture, because the material keeps
// the one set here. The property test covers a shader without a main texture.
void TreeLayerRenderer::SetBillboardTexture()
{
    if (m_BillboardMaterial != nullptr && m_Atlas != nullptr && m_BillboardMaterial->HasProperty(PassNames().mainTex.index))
        m_BillboardMaterial->SetTexture(PassNames().mainTex.index, m_Atlas->GetCurrentTexture());
}

// Indices are written for the near mesh, whose trees arrive sorted. Batches are built without
// them, and CullBatchNode calls SortForViewCell afterwards.
void TreeLayerRenderer::BuildBillboardMesh(Mesh& mesh, const int64_t* trees, size_t count, bool withIndices)
{
    const TreeImposterAtlas* atlas = GetDrawingAtlas();
    // Without an atlas or with an empty one, the builder gets a null pointer and a count of 0.
    const Rectf* rects = atlas != nullptr && !atlas->GetRects().empty() ? atlas->GetRects().data() : nullptr;
    const size_t rectCount = atlas != nullptr ? atlas->GetRects().size() : 0;
    BuildTreeBillboardMesh(mesh, *m_Store, trees, count, withIndices, rects, rectCount, m_TerrainPosition, m_TerrainSize);
}

// drawnState is 0 for a node without a mesh, 1 for one drawn in this pass and -1 for one drawn in
// the last pass and not yet reached in this one. The mesh is built from state 0 alone, so a batch
// that stays in view keeps it.
void TreeLayerRenderer::AddBatchToDrawList(TreeBillboardBatchNode& node)
{
    if (node.drawnState == 0)
    {
        if (node.mesh != nullptr)
            DestroyObjectImmediate(node.mesh);
        node.mesh = CreateTreeBillboardMesh();
        if (node.mesh != nullptr)
            BuildBillboardMesh(*node.mesh, node.trees.data(), node.trees.size(), false);
        // Matches no wanted cell in practice, so the fresh mesh gets sorted before it is drawn.
        node.sortedCell = -1;
    }
    node.drawnState = 1;
    m_BatchDrawList.push_back(&node);
}

// The axes come from the atlas camera, not from the viewing camera: billboards must face the way
// their images were rendered, which may lag the view by a small angle. The position is the
// viewer's. Without an atlas the axes are those of the identity, with curve 0 and fade 1.
void TreeLayerRenderer::SetBillboardCameraConstants(float treeDistanceSqr)
{
    const TreePassPropertyNames& names = PassNames();
    const Matrix4x4f cameraToWorld = m_Atlas != nullptr ? m_Atlas->GetCameraToWorld() : Matrix4x4f::identity;
    float curve = 0.0f, fade = 1.0f;
    if (m_Atlas != nullptr)
        m_Atlas->GetViewAngleFactors(curve, fade);
    // The matrix is stored column by column, so elements 0 to 2, 4 to 6 and 8 to 10 are the right,
    // up and front axes. The spare fourth components of up and position carry fade and curve.
    const float* m = cameraToWorld.m_Data;
    ShaderPropertySheet& sheet = m_BillboardConstants;
    sheet.Clear(true);
    sheet.ReserveProperties(5);
    const float right[4] = {m[0], m[1], m[2], 0.0f};
    const float up[4] = {m[4], m[5], m[6], fade};
    const float front[4] = {m[8], m[9], m[10], 0.0f};
    const float position[4] = {m_CameraPosition.x, m_CameraPosition.y, m_CameraPosition.z, curve};
    const float distances[4] = {treeDistanceSqr, 0, 0, 0};
    sheet.SetVector(names.cameraRight.index, right);
    sheet.SetVector(names.cameraUp.index, up);
    sheet.SetVector(names.cameraFront.index, front);
    sheet.SetVector(names.cameraPos.index, position);
    sheet.SetVector(names.distances.index, distances);
    sheet.ComputeHash();
}

// The mesh is built with the terrain's position and size, so it is submitted with an identity
// matrix. The renderer is tied to the culling camera because the billboards are turned for that
// view.
void TreeLayerRenderer::DrawBillboardMesh(Mesh& mesh, int32_t layer, const ScriptableCullingParameters& culling)
{
    const int32_t material = m_BillboardMaterial != nullptr ? m_BillboardMaterial->GetInstanceID() : 0;
    MeshIntermediateRenderer* renderer = AddMeshIntermediateRenderer(Matrix4x4f::identity, &mesh, material, layer, 1, 1, 0, culling.sceneMask,
        culling.cameraReference.instanceID);
    if (renderer != nullptr)
        renderer->SetPropertyBlock(m_BillboardConstants);
}

// Walking the draw list is enough to find the batch meshes, since CullBatches destroys the mesh of
// each node that drops out of it. State 0 makes the next pass build them anew.
void TreeLayerRenderer::DiscardBatchMeshes()
{
    for (TreeBillboardBatchNode* node : m_BatchDrawList)
        if (node->mesh != nullptr)
        {
            DestroyObjectImmediate(node->mesh);
            node->mesh = nullptr;
            node->drawnState = 0;
        }
    m_BatchDrawList.clear();
    if (m_NearMesh != nullptr)
        DestroyObjectImmediate(m_NearMesh);
    m_NearMesh = nullptr;
}

void TreeLayerRenderer::UpdateLODSettings(int32_t layer)
{
    // The trees' own LOD manager follows the global one, its bias scaled by the
    // terrain's multiplier.
    if (const LODGroupManager* global = GetLODGroupManagerPtr())
    {
        m_LODManager->lodBias = global->lodBias * m_LODBiasMultiplier;
        m_LODManager->maximumLODLevel = global->maximumLODLevel;
        m_LODManager->crossFadeAnimationDuration = global->crossFadeAnimationDuration;
    }
    // The LOD nodes are walked only when the layer changes. The mesh trees get theirs in
    // SetMeshTreeConstants.
    if (layer == m_Layer)
        return;
    m_Layer = layer;
    for (SceneNode& node : m_LODGroupNodes)
        node.layer = layer;
}

// Passes on at most four lights and uploads all four slots each time, so unused ones are zero and
// no light of an earlier pass lingers.
void TreeLayerRenderer::SetTreeLights(const Light* const* lights, size_t count)
{
    float directions[16] = {}, colors[16] = {};
    const size_t n = std::min<size_t>(count, 4);
    for (size_t i = 0; i < n; ++i)
    {
        const Light* light = lights[i];
        const GameObject* gameObject = light != nullptr ? light->GetGameObjectPtr() : nullptr;
        const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        const Vector3f forward = transform != nullptr ? transform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
        // Stored as the direction towards the light: one shining straight down, (0, -1, 0),
        // becomes (0, 1, 0).
        directions[4 * i] = -forward.x;
        directions[4 * i + 1] = -forward.y;
        directions[4 * i + 2] = -forward.z;
        if (light != nullptr)
        {
            const ColorRGBA& color = light->GetColor();
            colors[4 * i] = color.r;
            colors[4 * i + 1] = color.g;
            colors[4 * i + 2] = color.b;
            colors[4 * i + 3] = color.a;
        }
    }
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (context == nullptr)
        return;
    context->properties.SetArrayProperty(PassNames().lightDirections.index, kShaderPropVector, directions, 4);
    context->properties.SetArrayProperty(PassNames().lightColors.index, kShaderPropVector, colors, 4);
}

// Walks the batch tree and decides per leaf: too far is dropped, entirely in the billboard band is
// drawn as one ready mesh, and anything nearer is sorted out tree by tree. All distances are
// squared and horizontal.
void TreeLayerRenderer::CullBatchNode(TreeBillboardBatchNode* node, const Plane* planes, dynamic_array<int64_t>& nearList, const Vector3f& camera,
    float billboardStartSqr, float treeDistanceSqr)
{
    if (node == nullptr)
        return;
    const AABB box = node->bounds.ToAABB();
    const float d2 = HorizontalSqrDistanceToBox(camera, box);
    if (d2 > treeDistanceSqr)
        return;
    if (!node->IsLeaf())
    {
        // The sign tells on which side of the split the camera stands. The other half is visited
        // first, so batches enter the draw list from back to front.
        const bool positiveSide = Dot(node->splitNormal, camera) + node->splitOffset > 0.0f;
        TreeBillboardBatchNode* farHalf = positiveSide ? node->negative : node->positive;
        TreeBillboardBatchNode* nearHalf = positiveSide ? node->positive : node->negative;
        CullBatchNode(farHalf, planes, nearList, camera, billboardStartSqr, treeDistanceSqr);
        CullBatchNode(nearHalf, planes, nearList, camera, billboardStartSqr, treeDistanceSqr);
        return;
    }
    // d2 belongs to the nearest point of the box, so if that is past the billboard start, all of
    // its trees are. For a start of 55, a box 60 away compares 3600 with 3025.
    if (d2 > billboardStartSqr)
    {
        if (!IntersectAABBFrustum(box, planes))
            return;
        // Must follow this order: AddBatchToDrawList may rebuild the mesh and reset sortedCell,
        // and the test after it then sorts the new mesh. An old mesh is sorted again only when the
        // camera has moved to another cell around the box.
        node->wantedCell = ComputeViewCell(camera, node->bounds);
        AddBatchToDrawList(*node);
        if (node->wantedCell != node->sortedCell)
        {
            node->sortedCell = node->wantedCell;
            node->SortForViewCell(node->wantedCell);
        }
        return;
    }
    CullNearTrees(*node, planes, nearList, camera, billboardStartSqr, treeDistanceSqr);
}

// Splits a leaf that reaches into the near range. For bands of 55 and 2000, a tree at 30 becomes a
// mesh, one at 70 a single billboard in nearList, and one at 2000 or more is dropped.
void TreeLayerRenderer::CullNearTrees(const TreeBillboardBatchNode& node, const Plane* planes, dynamic_array<int64_t>& nearList, const Vector3f& camera,
    float billboardStartSqr, float treeDistanceSqr)
{
    for (int64_t tree : node.trees)
    {
        TreeInstance& instance = m_Store->m_TreeInstances[size_t(tree)];
        const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
        const float t2 = HorizontalSqrDistance(position, camera);
        // Left in the instance for the rest of the pass: Render sorts by it and
        // SetMeshTreeConstants fades by it.
        SetTreeScratchDistance(instance, t2);
        if (!(t2 < treeDistanceSqr))
            continue;
        const PreparedTreePrototype* prototype = PrototypeOf(*m_Store, instance);
        const AABB local = prototype != nullptr ? GetInstanceLocalBounds(instance, *prototype) : AABB();
        const AABB world(local.m_Center + position, local.m_Extent);
        if (t2 >= billboardStartSqr)
        {
            // Billboards are tested against the view here because they are merged into one mesh.
            // Mesh trees are not; their bounds go along with them in CollectSceneNodes.
            if (IntersectAABBFrustum(world, planes))
                nearList.push_back(tree);
        }
        else
            m_VisibleMeshTrees.push_back(tree);
    }
}

// Writes the per-tree shader values that make a mesh shrink into its billboard as it nears the end
// of the fade. It reads the distances stored by CullNearTrees, so culling must have run in the
// same pass.
void TreeLayerRenderer::SetMeshTreeConstants(bool crossFade, bool imposterScaling, bool alphaFade, const Vector3f& n, float fadeLength, float fadeStart,
    float maxSqr, float alphaStart)
{
    const TreePassPropertyNames& names = PassNames();
    float imposterScale = 1.0f;
    if (imposterScaling && m_Atlas != nullptr)
    {
        float curve = 0.0f;
        m_Atlas->GetViewAngleFactors(curve, imposterScale);
    }
    // Compacts the visible list to trees that have a node and lie within maxSqr. The loop below
    // uses the map and the prototype without testing them and depends on this.
    size_t kept = 0;
    for (int64_t tree : m_VisibleMeshTrees)
    {
        const int32_t node = size_t(tree) < m_InstanceMap.size() ? m_InstanceMap[size_t(tree)] : -1;
        if (node >= 0 && TreeScratchDistance(m_Store->m_TreeInstances[size_t(tree)]) < maxSqr)
            m_VisibleMeshTrees[kept++] = tree;
    }
    m_VisibleMeshTrees.resize_uninitialized(kept);
    TimeManager* time = GetTimeManagerPtr();
    const float now = time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
    for (int64_t tree : m_VisibleMeshTrees)
    {
        const TreeInstance& instance = m_Store->m_TreeInstances[size_t(tree)];
        const PreparedTreePrototype& p = *PrototypeOf(*m_Store, instance);
        const size_t nodeIndex = size_t(m_InstanceMap[size_t(tree)]);
        auto& renderer = *static_cast<TreeIntermediateRenderer*>(m_MeshTreeNodes[nodeIndex].renderer);
        const float d = std::sqrt(TreeScratchDistance(instance));
        const float t = crossFade ? TreeCrossFade(d, fadeStart, fadeLength) : 1.0f;
        const bool full = t >= 1.0f;
        // Flattens the tree along the view direction: full depth at t = 1, 0.52 at t = 0.5 and
        // 0.04 at t = 0, so it gets nearly as flat as its billboard but does not collapse to
        // nothing.
        const float squash = (1.0f - t) * 0.04f + t;
        const uint8_t* c = &instance.color.r;
        const uint8_t* l = &instance.lightmapColor.r;
        float color[4];
        // Multiplies tint and lightmap colour in integers. Adding 1 makes a lightmap value of 255
        // neutral: 256 × 200 >> 8 = 200, while 127 halves it to 100, or about 0.39. The channels
        // are read as consecutive bytes starting at r.
        for (int32_t k = 0; k < 3; ++k)
            color[k] = float(((uint32_t(l[k]) + 1u) * uint32_t(c[k])) >> 8) / 255.0f;
        color[3] = alphaFade ? TreeFadeAlpha(d, alphaStart, fadeLength) : 1.0f;
        const Vector3f position = GetInstanceWorldPosition(instance, m_TerrainSize, m_TerrainPosition);
        // The bend factor shrinks with t, so a tree has straightened by the time its billboard,
        // which is given no bend, replaces it.
        const TreeBending bending = ComputeTreeBending(GetInstanceBox(position, instance, p), t * p.m_BendFactor, now);

        // The renderer's own shared sheet, the one it draws with.
        ShaderPropertySheet* own = renderer.GetCustomProperties();
        if (own == nullptr)
            continue;
        ShaderPropertySheet& sheet = *own;
        sheet.ReserveProperties(6);
        sheet.SetMatrix(names.bendTree.index, bending.bend.m_Data);
        // A colour: the sheet keeps it marked as one and converts it to linear space itself.
        sheet.SetVector(names.instanceColor.index, color, kShaderPropFlagGammaColor);
        const float scale[4] = {p.m_PrefabScale.x * instance.widthScale, p.m_PrefabScale.y * instance.heightScale, p.m_PrefabScale.z * instance.widthScale, 1.0f};
        sheet.SetVector(names.instanceScale.index, scale);
        // The fourth component is half the tree's billboard width, reduced by the atlas's pitch
        // fade when imposter scaling is on.
        const float squashNormal[4] = {n.x, n.y, n.z, p.m_BillboardWidth * instance.widthScale * 0.5f * imposterScale};
        sheet.SetVector(names.squashNormal.index, squashNormal);
        sheet.SetFloat(names.squashAmount.index, squash);
        const float wind[4] = {bending.wind.x, bending.wind.y, bending.wind.z, bending.wind.w};
        sheet.SetVector(names.wind.index, wind);
        sheet.ComputeHash();
        // A tree stops casting shadows as soon as it begins to fade. The scene node holds its own
        // copy of the mode, taken when it was made, so both have to be set.
        renderer.SetShadows(full);
        m_MeshTreeNodes[nodeIndex].SetShadowCastingMode(full ? 1 : 0);
        m_MeshTreeNodes[nodeIndex].layer = m_Layer;
    }
}

// One mesh serves all passes and has its contents rewritten in each, hence the dynamic mark.
void TreeLayerRenderer::CreateNearMeshOnce()
{
    if (m_NearMesh != nullptr)
        return;
    m_NearMesh = CreateTreeBillboardMesh(nullptr);
    if (m_NearMesh != nullptr)
        m_NearMesh->MarkDynamic();
}

// planes must have room for six entries. Assets are refreshed first, so that a pending rebuild is
// finished before the new layer is applied to the nodes.
bool TreeLayerRenderer::BeginCameraPass(const ScriptableCullingParameters& culling, int32_t layer, Plane* planes)
{
    if (m_Store == nullptr)
        return false;
    PrepareForRender();
    UpdateLODSettings(layer);
    ExtractProjectionPlanes(culling.worldToClip, planes);
    if (m_BatchTree == nullptr)
    {
        // Without this, CollectSceneNodes would hand out the trees of an earlier pass.
        m_VisibleMeshTrees.clear();
        return false;
    }
    return true;
}

// Keeps batch meshes alive between passes by marking and sweeping. If A and B were drawn last time
// and B and C are reached now, B keeps its mesh, C gets one and A's is destroyed.
void TreeLayerRenderer::CullBatches(const Plane* planes, const Vector3f& camera, float billboardStartSqr, float treeDistanceSqr, dynamic_array<int64_t>& nearList)
{
    // The existing meshes were built under the old colour space. They are discarded before the
    // draw list is copied, as discarding empties that list.
    if (GetActiveColorSpace() != m_ColorSpace)
    {
        m_ColorSpace = GetActiveColorSpace();
        DiscardBatchMeshes();
    }
    // A copy, because the draw list is emptied and filled again while the old nodes are still
    // needed for the sweep.
    dynamic_array<TreeBillboardBatchNode*> previous(m_BatchDrawList, kMemTempAlloc);
    for (TreeBillboardBatchNode* node : previous)
        if (node->drawnState == 1)
            node->drawnState = -1;
    m_BatchDrawList.clear();
    m_VisibleMeshTrees.clear();
    CullBatchNode(m_BatchTree, planes, nearList, camera, billboardStartSqr, treeDistanceSqr);
    // A node still at -1 was not reached by the cull, so it gives up its mesh and will be built
    // again when it returns.
    for (TreeBillboardBatchNode* node : previous)
        if (node->drawnState == -1)
        {
            if (node->mesh != nullptr)
                DestroyObjectImmediate(node->mesh);
            node->mesh = nullptr;
            node->drawnState = 0;
        }
}

// Runs one camera's pass: bands, culling, lights, atlas, billboards and finally the mesh trees'
// constants. The lists it leaves behind are read by CollectSceneNodes. Nothing is drawn when there
// is no store or no batch tree.
void TreeLayerRenderer::Render(const ScriptableCullingParameters& culling, const Light* const* lights, size_t lightCount, int32_t, int32_t layer,
    float treeDistance, float billboardDistance, float crossFadeLength)
{
    Plane planes[6];
    if (!BeginCameraPass(culling, layer, planes))
        return;
    const TreePassBands bands = ComputeTreePassBands(treeDistance, billboardDistance, crossFadeLength);
    const Vector3f squashNormal = culling.viewDirection;
    const float d2 = bands.treeDistance * bands.treeDistance;
    const float b2 = bands.billboardStart * bands.billboardStart;
    dynamic_array<int64_t> nearList(kMemTempAlloc);
    CullBatches(planes, culling.cameraPosition, b2, d2, nearList);
    // Farthest first, so nearer billboards are laid over those behind them. The stable sort keeps
    // trees at equal distance in their order.
    std::stable_sort(nearList.begin(), nearList.end(), [this](int64_t a, int64_t b) {
        return TreeScratchDistance(m_Store->m_TreeInstances[size_t(a)]) > TreeScratchDistance(m_Store->m_TreeInstances[size_t(b)]);
    });
    SetTreeLights(lights, lightCount);
    // Stored now because SetBillboardCameraConstants reads it from the member.
    m_CameraPosition = culling.cameraPosition;
    // The atlas is updated before the constants are set, since they take its camera matrix and
    // angle factors. A true result means it went back to its main texture, so the material must be
    // bound again.
    if (m_Atlas != nullptr && GetGfxDevice() != nullptr && m_Atlas->UpdateImposters(Vector2f(culling.eulerAngles.x, culling.eulerAngles.y)))
        SetBillboardTexture();
    SetBillboardCameraConstants(d2);
    for (TreeBillboardBatchNode* node : m_BatchDrawList)
        if (node->mesh != nullptr)
            DrawBillboardMesh(*node->mesh, layer, culling);
    if (!nearList.empty())
    {
        CreateNearMeshOnce();
        if (m_NearMesh != nullptr)
        {
            BuildBillboardMesh(*m_NearMesh, nearList.data(), nearList.size(), true);
            DrawBillboardMesh(*m_NearMesh, layer, culling);
        }
    }
    // Uses the billboard start as the limit, so a tree is drawn either as a mesh or as a
    // billboard. Alpha fading is off, which leaves the last argument without effect.
    SetMeshTreeConstants(true, true, false, squashNormal, bands.fadeLength, bands.fadeStart, b2, 0.0f);
}
