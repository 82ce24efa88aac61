/*
 * Ties a terrain component to its data, its surface materials and one set of patch, tree and
 * detail renderers per camera. A set is made when a camera first asks for it and goes with Flush
 * or FreeUnusedRenderers. Change flags collect in m_PendingChanges until ApplyPendingChanges hands
 * them to the sets, while detail changes and full refreshes act at once. AddToManager creates the
 * materials and RemoveFromManager deletes them; in between, UpdateMaterials refreshes them after a
 * setting changes. The terrain data and the material template are held as instance IDs and
 * resolved at each use.
 */
#include "Modules/terrain/Terrain.h"

#include "Modules/terrain/CameraFacingTreeLayerRenderer.h"
#include "Modules/terrain/DetailLayerRenderer.h"
#include "Modules/terrain/SplatMaterialSet.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

TypeRecord Terrain::s_TypeRecord;

namespace
{
constexpr uint32_t kReferenceMemberFlags = 0x800001;
constexpr uint32_t kVectorMetaFlags = 0xA00001;

// The legacy specular colour as the terrain stores it: a version 2 colour whose
// "rgba" word is hidden.
struct StoredLegacySpecular
{
    ColorRGBA32 value;

    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // The colour passes through a local word so that one function serves both directions:
        // writing puts the same value back, reading replaces it.
        uint32_t rgba = value.GetUInt32();
        transfer.Transfer(rgba, "rgba", 1u);
        value.SetUInt32(rgba);
    }
};

// The module may be absent, so the callers test the result.
TerrainManagerModule* GetTerrainManager()
{
    return static_cast<TerrainManagerModule*>(GetTerrainManagerModule());
}

// An exact comparison: a NaN component makes even identical vectors differ, so it counts as a
// change.
bool SameVector(const Vector4f& a, const Vector4f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

using TerrainDataReferenceField = ReferenceByID<kTerrainDataReference>;
using MaterialReferenceField = ReferenceByID<kTerrainMaterialReference>;
} // namespace

// NaN compares unequal to everything, so no real position can match the cached one until it has
// been set. Reset supplies the other defaults.
Terrain::Terrain(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_CachedPosition(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN())
{
    Reset();
}

// Deleting the splat set also destroys its materials, through its own destructor. The quad mesh is
// not handled here but in CleanupOnMainThread and Reset.
Terrain::~Terrain()
{
    Flush();
    QuarnDelete(m_SplatMaterials, kMemTerrain);
    if (m_SplatMaterialPropertyBlock != nullptr)
        m_SplatMaterialPropertyBlock->Release();
}

void Terrain::DestroyQuadMesh()
{
    if (m_QuadMesh == nullptr)
        return;
    // Through the manager when there is one: the terrain may go inside the engine's
    // clean-up sweep, which must not see objects vanish under it.
    if (TerrainManagerModule* manager = GetTerrainManager())
        manager->DestroyLater(m_QuadMesh->GetInstanceID());
    else
        DeleteObject(m_QuadMesh);
    // With the pointer cleared, GetQuadMesh builds a new mesh at the next request.
    m_QuadMesh = nullptr;
}

void Terrain::CleanupOnMainThread()
{
    DestroyQuadMesh();
    if (m_SplatMaterialPropertyBlock != nullptr)
        m_SplatMaterialPropertyBlock->Release();
    // Cleared so that the destructor, which runs later, does not release the same reference twice.
    m_SplatMaterialPropertyBlock = nullptr;
    Behaviour::CleanupOnMainThread();
}

// The caller's block is copied, not kept. Null drops the present copy. A copy that only this
// terrain references is overwritten in place; one that something else also holds is left alone and
// replaced by a new sheet, so the other holder keeps the values it had.
void Terrain::SetSplatMaterialPropertyBlock(const ShaderPropertySheet* block)
{
    if (block == nullptr)
    {
        if (m_SplatMaterialPropertyBlock != nullptr)
            m_SplatMaterialPropertyBlock->Release();
        m_SplatMaterialPropertyBlock = nullptr;
    }
    else if (m_SplatMaterialPropertyBlock != nullptr && m_SplatMaterialPropertyBlock->GetReferenceCount() == 1)
        m_SplatMaterialPropertyBlock->CopyFrom(*block);
    else
    {
        ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTerrain)(kMemTerrain, *block);
        if (m_SplatMaterialPropertyBlock != nullptr)
            m_SplatMaterialPropertyBlock->Release();
        m_SplatMaterialPropertyBlock = sheet;
    }
    // The contents have just changed, so the hash is computed again before the renderers receive
    // the block.
    if (m_SplatMaterialPropertyBlock != nullptr)
        m_SplatMaterialPropertyBlock->ComputeHash();
    // Reaches the sets that exist now, with null when the block was dropped; a set made later gets
    // the block in GetOrCreateRenderersForCamera.
    for (TerrainCameraRenderers& set : m_CameraRenderers)
        if (set.m_PatchRenderer != nullptr)
            set.m_PatchRenderer->SetPropertyBlock(m_SplatMaterialPropertyBlock);
}

// Without a block the destination is cleared, so values it held before do not pass for the
// terrain's.
void Terrain::GetSplatMaterialPropertyBlock(ShaderPropertySheet& destination) const
{
    if (m_SplatMaterialPropertyBlock != nullptr)
        destination.CopyFrom(*m_SplatMaterialPropertyBlock);
    else
        destination.Clear(true);
}

// Finishes height edits whose patch data was left invalid. Heights come first, because tree
// positions, patch errors and patch bounds are all derived from them. When no patch was invalid it
// stops early, so that the details are not released for nothing.
void Terrain::ApplyDelayedHeightmapModification()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return;
    dynamic_array<int32_t> recomputed(kMemTempAlloc);
    data->GetHeightmap().RecomputeInvalidPatches(recomputed);
    if (recomputed.empty())
        return;
    data->GetTreeInstanceStore().RecalculateTreePositions();
    for (TerrainCameraRenderers& set : m_CameraRenderers)
    {
        // The details stand on the old heights.
        if (set.m_DetailRenderer != nullptr)
            set.m_DetailRenderer->ReleaseAllPatches();
        if (set.m_PatchRenderer == nullptr)
            continue;
        set.m_PatchRenderer->RefreshPatchErrors();
        set.m_PatchRenderer->RefreshPatchBounds();
    }
}

// Builds the mesh on first use and keeps it. A failed creation answers null and stores nothing, so
// the next call tries again.
Mesh* Terrain::GetQuadMesh()
{
    if (m_QuadMesh != nullptr)
        return m_QuadMesh;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->Awake(4);
    mesh->SetHideFlags(61);
    // A unit square in the xz plane with its corners in row order; each uv equals the corner's x
    // and z.
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1)};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
    mesh->SetVertices(positions, 4);
    mesh->SetUV2D(0, uvs, 4);
    // Two triangles that share the edge between corners 1 and 2 and wind the same way. The 16-bit
    // element type must agree with the source format passed below.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
    m_QuadMesh = mesh;
    return mesh;
}

namespace
{
// Without a time manager every frame reads as 0, so no set grows old and only the camera test can
// free one.
uint32_t CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? uint32_t(time->GetFrameCount()) : 0u;
}

// The renderers of a set are blocks of the terrain's memory, 16-byte aligned; a tree
// renderer goes through its virtual destructor.
template<typename Renderer, typename... Arguments>
Renderer* NewRenderer(Arguments&&... arguments)
{
    return new (NewWithLabel(sizeof(Renderer), kMemTerrain, 16, "", __LINE__)) Renderer(std::forward<Arguments>(arguments)...);
}

// The label must be the one NewRenderer allocates with. Clearing the pointer lets AddTreeInstance
// assign a replacement to the same slot.
template<typename Renderer>
void DeleteRenderer(Renderer*& renderer)
{
    QuarnDelete(renderer, kMemTerrain);
    renderer = nullptr;
}

void DestroyRenderers(TerrainCameraRenderers& set)
{
    DeleteRenderer(set.m_PatchRenderer);
    DeleteRenderer(set.m_TreeRenderer);
    DeleteRenderer(set.m_DetailRenderer);
}
} // namespace

// Drops every camera's renderers and gives the list's storage back. Pending flags go too: sets
// made afterwards are built from the current data, so there is nothing left to apply.
void Terrain::Flush()
{
    for (TerrainCameraRenderers& set : m_CameraRenderers)
        DestroyRenderers(set);
    m_CameraRenderers.clear();
    m_CameraRenderers.shrink_to_fit();
    m_PendingChanges = 0;
}

void Terrain::OnTerrainChanged(int32_t flags)
{
    // Detail changes are handled at once, and only for dirty patches, so the clean ones survive.
    if ((flags & kTerrainDetailsChanged) != 0)
        for (TerrainCameraRenderers& set : m_CameraRenderers)
            if (set.m_DetailRenderer != nullptr)
                set.m_DetailRenderer->ReleaseDirtyPatches();
    if ((flags & kTerrainFullRefresh) != 0)
    {
        Flush();
        return;
    }
    // Flags are merged, so several height edits before the next ApplyPendingChanges cost one
    // rebuild.
    m_PendingChanges |= uint32_t(flags);
}

// Brings the existing sets up to date with the collected flags, then clears them.
void Terrain::ApplyPendingChanges()
{
    // Flush empties both the list and the flags, so the steps below then find nothing to do.
    if (GetTerrainData() == nullptr)
        Flush();
    const uint32_t pending = m_PendingChanges;
    // The delayed form refreshes only the errors; ApplyDelayedHeightmapModification does the rest.
    // The patch renderer is used without a test because a set enters the list only after it has
    // been given one.
    if ((pending & kTerrainHeightmapChangedDelayed) != 0)
        for (TerrainCameraRenderers& set : m_CameraRenderers)
            set.m_PatchRenderer->RefreshPatchErrors();
    if ((pending & kTerrainHeightmapChanged) != 0)
        for (TerrainCameraRenderers& set : m_CameraRenderers)
        {
            if (set.m_DetailRenderer != nullptr)
                set.m_DetailRenderer->ReleaseAllPatches();
            set.m_PatchRenderer->RebuildNodes();
        }
    // Changed heights or trees: new billboard batches now, the tree renderers at their
    // next pass. Each set keeps the renderer it was made with (and so its plain or
    // camera-facing kind); new prototypes come as a full refresh, which remakes the sets.
    if ((pending & (kTerrainHeightmapChanged | kTerrainTreesChanged)) != 0)
        for (TerrainCameraRenderers& set : m_CameraRenderers)
            if (set.m_TreeRenderer != nullptr)
                set.m_TreeRenderer->RebuildBatchTree(500);
    m_PendingChanges = 0;
}

bool Terrain::AddTreeInstance(const TreeInstance& instance)
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return false;
    TreeInstanceStore& store = data->GetTreeInstanceStore();
    // Read before the tree is added, since afterwards the store is no longer empty and the first
    // tree could not be told from later ones.
    const bool hadNoTrees = store.m_TreeInstances.empty();
    if (!store.AddTree(instance))
        return false;
    // A renderer made while there were no trees holds nothing to add to.
    for (TerrainCameraRenderers& set : m_CameraRenderers)
    {
        if (hadNoTrees || set.m_TreeRenderer == nullptr)
        {
            DeleteRenderer(set.m_TreeRenderer);
            set.m_TreeRenderer = CreateTreeRenderer();
        }
        else
            set.m_TreeRenderer->OnTreeInstanceAdded();
    }
    return true;
}

// Answers how many trees went. The batches are rebuilt only when that is above 0, so a call that
// hits nothing costs no rebuild.
int32_t Terrain::RemoveTrees(const Vector2f& position, int32_t prototypeIndex, float radius)
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return 0;
    const int32_t removed = data->GetTreeInstanceStore().RemoveTrees(position, prototypeIndex, radius);
    if (removed > 0)
        for (TerrainCameraRenderers& set : m_CameraRenderers)
            if (set.m_TreeRenderer != nullptr)
                set.m_TreeRenderer->RebuildBatchTree(500);
    return removed;
}

// Only tells the renderers; the tree store is not changed here.
void Terrain::OnTreeInstanceChanged(int32_t index)
{
    for (TerrainCameraRenderers& set : m_CameraRenderers)
        if (set.m_TreeRenderer != nullptr)
            set.m_TreeRenderer->OnTreeInstanceChanged(index);
}

TreeLayerRenderer* Terrain::CreateTreeRenderer()
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return nullptr;
    // While an XR device is active the trees face the camera. A data without trees gets
    // its renderer too: trees that arrive later join it.
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    TreeLayerRenderer* renderer = xr != nullptr && xr->IsDeviceActive() ? NewRenderer<CameraFacingTreeLayerRenderer>(&data->GetTreeInstanceStore(), GetPosition())
                                                                         : NewRenderer<TreeLayerRenderer>(&data->GetTreeInstanceStore(), GetPosition());
    // SetTreeLODBiasMultiplier reaches only renderers that already exist, so a new one has to be
    // given the current value here.
    renderer->SetLODBiasMultiplier(m_TreeLODBiasMultiplier);
    return renderer;
}

TerrainCameraRenderers* Terrain::GetOrCreateRenderersForCamera(const TerrainCameraReference& camera, bool create)
{
    return GetOrCreateRenderersForCamera(camera, create, CurrentFrame());
}

// Answers null when the camera does not draw the terrain's layer, or when there is no set and none
// may be made. The pointer leads into m_CameraRenderers, so it must not be kept across a call that
// adds or removes sets.
TerrainCameraRenderers* Terrain::GetOrCreateRenderersForCamera(const TerrainCameraReference& camera, bool create, uint32_t frame)
{
    GameObject* gameObject = GetGameObjectPtr();
    // A terrain without a game object counts as layer 0, and the mask keeps the shift below 32.
    // Layer 8, for example, tests bit 0x100.
    const uint32_t layer = gameObject != nullptr ? gameObject->GetLayer() & 31u : 0u;
    // This comes before the search, so a camera that stops drawing the layer no longer renews its
    // set, which then ages until FreeUnusedRenderers takes it.
    if ((camera.cullingMask & (1u << layer)) == 0)
        return nullptr;
    for (TerrainCameraRenderers& set : m_CameraRenderers)
    {
        if (set.m_CameraInstanceID == camera.cameraInstanceID)
        {
            // Marks the set as used, which is what keeps FreeUnusedRenderers from dropping it.
            set.m_LastUsedFrame = frame;
            return &set;
        }
    }
    if (!create || GetTerrainData() == nullptr)
        return nullptr;
    TerrainCameraRenderers set;
    set.m_CameraInstanceID = camera.cameraInstanceID;
    set.m_PatchRenderer = NewRenderer<TerrainPatchRenderer>(m_TerrainData, GetPosition());
    set.m_PatchRenderer->SetPropertyBlock(m_SplatMaterialPropertyBlock);
    set.m_TreeRenderer = CreateTreeRenderer();
    set.m_DetailRenderer = NewRenderer<DetailLayerRenderer>(m_TerrainData, GetPosition());
    set.m_LastUsedFrame = frame;
    m_CameraRenderers.push_back(set);
    return &m_CameraRenderers.back();
}

void Terrain::FreeUnusedRenderers()
{
    FreeUnusedRenderers(CurrentFrame());
}

void Terrain::FreeUnusedRenderers(uint32_t frame)
{
    for (size_t i = 0; i < m_CameraRenderers.size();)
    {
        TerrainCameraRenderers& set = m_CameraRenderers[i];
        // The unsigned difference stays right when the frame counter wraps: last used at
        // 4294967290 and now at 10 gives 16. An age of 100 frames is kept, 101 is not. With the
        // option off, age does not matter.
        const bool recent = !m_FreeUnusedRenderingResources || frame - set.m_LastUsedFrame <= 100u;
        // A set whose camera no longer exists goes at once, whatever its age and whatever the
        // option says.
        const bool cameraLives = FindInstanceIDInTable(set.m_CameraInstanceID) != nullptr;
        if (recent && cameraLives)
        {
            ++i;
            continue;
        }
        DestroyRenderers(set);
        // The next set moves into position i, so the index is not advanced.
        m_CameraRenderers.erase(m_CameraRenderers.begin() + i);
    }
}

// Puts the settings back to their defaults by direct assignment, so no setter runs and the
// materials are not refreshed here. The terrain data and material template references are left as
// they are, and so are the renderer sets.
void Terrain::Reset()
{
    Behaviour::Reset();
    DestroyQuadMesh();
    m_HeightmapPixelError = 5.0f;
    m_HeightmapMaximumLOD = 0;
    m_SplatMapDistance = 1000.0f;
    m_TreeDistance = 5000.0f;
    m_TreeBillboardDistance = 50.0f;
    m_TreeCrossFadeLength = 5.0f;
    m_TreeMaximumFullLODCount = 50;
    m_DetailObjectDistance = 80.0f;
    m_DetailObjectDensity = 1.0f;
    m_CastShadows = true;
    m_DrawHeightmap = true;
    m_DrawTreesAndFoliage = true;
    m_ReflectionProbeUsage = 1;
    m_MaterialType = 0;
    // Red is the lowest byte, so this is 127 for red, green and blue, about 0.498 each, with a
    // full alpha of 255.
    m_LegacySpecular.SetUInt32(0xFF7F7F7Fu);
    m_LegacyShininess = 0.078125f;
    // x and y scale, z and w offset: this default leaves lightmap coordinates unchanged.
    m_LightmapTilingOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_LightmapTilingOffsetDynamic = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_LightmapIndex = kNoLightmap;
    m_LightmapIndexDynamic = kNoLightmap;
    m_DynamicUVST = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_ChunkDynamicUVST = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_BakeLightProbesForTrees = true;
    m_TreeLODBiasMultiplier = 1.0f;
    m_CollectDetailPatches = true;
    m_EditorRenderFlags = 7;
    m_LeftNeighbor = m_RightNeighbor = m_BottomNeighbor = m_TopNeighbor = 0;
    m_FreeUnusedRenderingResources = true;
}

// Resolved anew at each call, since the data can be destroyed while its ID is still stored. An ID
// that names nothing, or an object of another type, gives null, and callers have to allow for
// that.
TerrainData* Terrain::GetTerrainData() const
{
    Object* object = InstanceIDToObject(m_TerrainData);
    return object != nullptr && object->IsDerivedFrom(&TerrainData::s_TypeRecord) ? static_cast<TerrainData*>(object) : nullptr;
}

void Terrain::AddToManager()
{
    if (TerrainManagerModule* manager = GetTerrainManager())
        manager->AddTerrain(GetInstanceID());
    // Set even when there is no manager, because SetTerrainData uses it to decide whether the
    // data's user must move along.
    m_InManager = true;
    // Has to exist before UpdateMaterials, which returns at once without it.
    if (m_SplatMaterials == nullptr)
        m_SplatMaterials = new (NewWithLabel(sizeof(SplatMaterialSet), kMemTerrain, 16, "", __LINE__)) SplatMaterialSet();
    UpdateMaterials();
    // Registers the game object with the data; RemoveFromManager and SetTerrainData undo this with
    // RemoveUser.
    if (TerrainData* data = GetTerrainData())
        data->AddUser(GetGameObjectPtr());
}

void Terrain::RemoveFromManager()
{
    if (TerrainManagerModule* manager = GetTerrainManager())
        manager->RemoveTerrain(GetInstanceID());
    m_InManager = false;
    if (TerrainData* data = GetTerrainData())
        data->RemoveUser(GetGameObjectPtr());
    QuarnDelete(m_SplatMaterials, kMemTerrain);
    // Null makes UpdateMaterials do nothing until AddToManager creates a new set, so the setters
    // can still be called in between.
    m_SplatMaterials = nullptr;
    Flush();
}

void Terrain::SetMaterialType(int32_t type)
{
    if (type == m_MaterialType)
        return;
    m_MaterialType = type;
    UpdateMaterials();
}

// The template is used only with material type 3. With another type the ID is stored, and the
// update passes no template.
void Terrain::SetMaterialTemplate(int32_t instanceID)
{
    if (instanceID == m_MaterialTemplate)
        return;
    m_MaterialTemplate = instanceID;
    UpdateMaterials();
}

void Terrain::SetLegacyShininess(float shininess)
{
    // A NaN always counts as a change.
    if (shininess == m_LegacyShininess)
        return;
    m_LegacyShininess = shininess;
    UpdateMaterials();
}

// Turns the material type into a shader name table and an optional template, then lets the splat
// set rebuild or refresh itself.
void Terrain::UpdateMaterials()
{
    if (m_SplatMaterials == nullptr)
        return;
    TerrainData* data = GetTerrainData();
    if (data != nullptr)
    {
        data->GetSplatDatabase().SetMaterialRequiresSmoothness(m_SplatMaterials->RequiresSmoothness());
        data->GetSplatDatabase().SetMaterialRequiresMetallic(m_SplatMaterials->RequiresMetallic());
    }
    const TerrainShaderNames* names = nullptr;
    Material* templateMaterial = nullptr;
    switch (m_MaterialType)
    {
    case 0: names = &kTerrainStandardShaders; break;
    case 1: names = &kTerrainDiffuseShaders; break;
    case 2: names = &kTerrainSpecularShaders; break;
    // The diffuse table stands behind the custom template: it supplies shaders the template's
    // shader does not name. If the template does not resolve, the terrain is drawn like type 1.
    case 3:
    {
        names = &kTerrainDiffuseShaders;
        Object* object = InstanceIDToObject(m_MaterialTemplate);
        templateMaterial = object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(object) : nullptr;
        break;
    }
    // An unknown type leaves the present materials as they are.
    default: return;
    }
    m_SplatMaterials->Update(data, templateMaterial, names, m_LegacySpecular, m_LegacyShininess);
}

void Terrain::SetTerrainData(int32_t instanceID)
{
    if (instanceID == m_TerrainData)
        return;
    // The old data must lose its user before m_TerrainData changes, because GetTerrainData
    // resolves whatever ID is stored at that moment.
    if (m_InManager)
    {
        if (TerrainData* old = GetTerrainData())
            old->RemoveUser(GetGameObjectPtr());
    }
    m_TerrainData = instanceID;
    if (m_InManager)
    {
        if (TerrainData* data = GetTerrainData())
            data->AddUser(GetGameObjectPtr());
    }
    // The renderers were made for the old data, so they all go; the next request from a camera
    // makes new ones.
    Flush();
}

// Only the position is taken, not rotation or scale. Without a game object or a transform the
// terrain stands at the origin.
Vector3f Terrain::GetPosition() const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Takes the bounds of the patch at 0, 0 on the heightmap's top level and moves them by the
// terrain's position. Without data or patch heights the result is a box of zero size at that
// position.
AABB Terrain::GetWorldBounds() const
{
    AABB bounds(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    if (TerrainData* data = GetTerrainData())
    {
        const Heightmap& map = data->GetHeightmap();
        if (!map.GetMinMaxPatchHeights().empty())
            bounds = map.GetPatchBounds(0, 0, map.GetLevels());
    }
    bounds.m_Center = bounds.m_Center + GetPosition();
    return bounds;
}

// The position is made relative to the terrain and divided by its size: x = 350 on a terrain at x
// = 100 that is 500 wide samples at 0.5. The terrain's own y is not added to the result. Without
// data an error is logged and the answer is 0.
float Terrain::SampleHeight(const Vector3f& worldPosition) const
{
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
    {
        LogMessage("Terrain has no valid TerrainData!", 0, "", __LINE__, 1, GetInstanceID());
        return 0.0f;
    }
    const Vector3f local = worldPosition - GetPosition();
    const Vector3f size = data->GetHeightmap().GetSize();
    return data->GetHeightmap().GetInterpolatedHeight(local.x / size.x, local.z / size.z);
}

void Terrain::GetClosestReflectionProbes(dynamic_array<ReflectionProbeBlendInfo>& out) const
{
    // The leading :: is needed, as the member function of the same name hides the free one.
    // Without a manager the output is left untouched.
    if (const ReflectionProbeManager* manager = GetReflectionProbeManager())
        ::GetClosestReflectionProbes(*manager, GetWorldBounds(), nullptr, m_ReflectionProbeUsage, out);
}

// The multiplier lives in the terrain data, so terrains that share the data share it. Without data
// the getter answers 1 on each axis and the setter drops the value.
Vector3f Terrain::GetPatchBoundsMultiplier() const
{
    TerrainData* data = GetTerrainData();
    return data != nullptr ? data->GetPatchBoundsMultiplier() : Vector3f(1.0f, 1.0f, 1.0f);
}

void Terrain::SetPatchBoundsMultiplier(const Vector3f& multiplier)
{
    if (TerrainData* data = GetTerrainData())
        data->SetPatchBoundsMultiplier(multiplier);
}

// The arguments run left, top, right, bottom. IDs are stored rather than pointers, so a destroyed
// neighbour leaves no dangling pointer, and null is stored as 0. The link is one-way: the
// neighbours are not told.
void Terrain::SetNeighbors(Terrain* left, Terrain* top, Terrain* right, Terrain* bottom)
{
    m_LeftNeighbor = left != nullptr ? left->GetInstanceID() : 0;
    m_TopNeighbor = top != nullptr ? top->GetInstanceID() : 0;
    m_RightNeighbor = right != nullptr ? right->GetInstanceID() : 0;
    m_BottomNeighbor = bottom != nullptr ? bottom->GetInstanceID() : 0;
}

void Terrain::SetDetailObjectDensity(float density)
{
    // Clamped before the comparison, so asking for 1.5 when the density is already 1 does not
    // release any patches.
    const float clamped = std::clamp(density, 0.0f, 1.0f);
    if (clamped == m_DetailObjectDensity)
        return;
    m_DetailObjectDensity = clamped;
    // Patches built at the old density are dropped in every set.
    for (TerrainCameraRenderers& set : m_CameraRenderers)
        if (set.m_DetailRenderer != nullptr)
            set.m_DetailRenderer->ReleaseAllPatches();
}

void Terrain::SetTreeLODBiasMultiplier(float multiplier)
{
    // NaN is not above 0 either.
    if (!(multiplier > 0.0f))
    {
        LogMessage("treeLODBiasMultiplier must be greater than 0. Clamp to 0.001.", 0, "", __LINE__, 0x200, GetInstanceID());
        multiplier = 0.001f;
    }
    // From here on the value is above 0: a request of -2, for example, has been logged and stored
    // as 0.001.
    m_TreeLODBiasMultiplier = multiplier;
    for (TerrainCameraRenderers& set : m_CameraRenderers)
        if (set.m_TreeRenderer != nullptr)
            set.m_TreeRenderer->SetLODBiasMultiplier(multiplier);
}

// A value of -1 wraps to 65535 (0xFFFF). A value outside the accepted range, such as 70000, is
// logged, and the chosen index becomes kNoLightmap instead of keeping its old value. A selector of
// 0 means the ordinary index, anything else the dynamic one.
void Terrain::SetLightmapIndex(int32_t value, int32_t which)
{
    uint16_t index = kNoLightmap;
    if (value >= -1 && value <= 65535)
        index = uint16_t(uint32_t(value) & 0xFFFFu);
    else
        LogMessage(FormatString("Lightmap index must be less than %d", 65535).c_str(), 0, "", __LINE__, 1);
    if (which == 0)
        m_LightmapIndex = index;
    else
        m_LightmapIndexDynamic = index;
}

// The low half is the ordinary index and the high half the dynamic one: 0xFFFF0003 stores 3 and
// 65535.
void Terrain::SetLightmapIndices(uint32_t packed)
{
    m_LightmapIndex = uint16_t(packed & 0xFFFFu);
    m_LightmapIndexDynamic = uint16_t(packed >> 16);
}

void Terrain::SetLightmapScaleOffset(const Vector4f& scaleOffset, int32_t which)
{
    Vector4f& stored = which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic;
    if (SameVector(stored, scaleOffset))
        return;
    stored = scaleOffset;
}

Vector4f Terrain::GetEffectiveLightmapScaleOffset(int32_t which) const
{
    if (which == 0)
        return m_LightmapTilingOffset;
    const Vector4f& v = m_LightmapTilingOffsetDynamic;
    const Vector4f& d = m_DynamicUVST;
    return Vector4f(v.x * d.x, v.y * d.y, v.x * d.z + v.z, v.y * d.w + v.w);
}

void Terrain::SetLegacySpecular(const ColorRGBA& color)
{
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. The clamp keeps each channel within
    // 8 bits, so that it cannot spill into its neighbour when packed.
    auto toByte = [](float c) { return uint32_t(std::trunc(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f)); };
    const uint32_t packed = toByte(color.r) | (toByte(color.g) << 8) | (toByte(color.b) << 16) | (toByte(color.a) << 24);
    // Compared after packing, so a change too small to alter a byte does not refresh the
    // materials.
    if (packed == m_LegacySpecular.GetUInt32())
        return;
    m_LegacySpecular.SetUInt32(packed);
    UpdateMaterials();
}

// One function reads and writes, so the order of the fields and the Align calls is part of the
// stored layout, and both directions stay in step.
template<class TransferFunction>
void Terrain::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    // The reference goes through a local, so that while reading the member still holds the old ID
    // when SetTerrainData compares the two.
    TerrainDataReferenceField data;
    data.instanceID = m_TerrainData;
    transfer.Transfer(data, "m_TerrainData");
    transfer.Transfer(m_TreeDistance, "m_TreeDistance");
    transfer.Transfer(m_TreeBillboardDistance, "m_TreeBillboardDistance");
    transfer.Transfer(m_TreeCrossFadeLength, "m_TreeCrossFadeLength");
    transfer.Transfer(m_TreeMaximumFullLODCount, "m_TreeMaximumFullLODCount");
    transfer.Transfer(m_DetailObjectDistance, "m_DetailObjectDistance");
    transfer.Transfer(m_DetailObjectDensity, "m_DetailObjectDensity");
    transfer.Transfer(m_HeightmapPixelError, "m_HeightmapPixelError");
    transfer.Transfer(m_SplatMapDistance, "m_SplatMapDistance");
    transfer.Transfer(m_HeightmapMaximumLOD, "m_HeightmapMaximumLOD");
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_DrawHeightmap, "m_DrawHeightmap");
    transfer.Transfer(m_DrawTreesAndFoliage, "m_DrawTreesAndFoliage");
    // The three switches above are followed by wider fields, so the stream is padded here; the
    // single switch further down is treated the same way.
    transfer.Align();
    transfer.Transfer(m_ReflectionProbeUsage, "m_ReflectionProbeUsage");
    transfer.Transfer(m_MaterialType, "m_MaterialType");
    StoredLegacySpecular specular;
    specular.value = m_LegacySpecular;
    transfer.Transfer(specular, "m_LegacySpecular");
    m_LegacySpecular = specular.value;
    transfer.Transfer(m_LegacyShininess, "m_LegacyShininess");
    MaterialReferenceField materialTemplate;
    materialTemplate.instanceID = m_MaterialTemplate;
    transfer.Transfer(materialTemplate, "m_MaterialTemplate");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kReferenceMemberFlags);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", kReferenceMemberFlags);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kVectorMetaFlags);
    transfer.Transfer(m_LightmapTilingOffsetDynamic, "m_LightmapTilingOffsetDynamic", kVectorMetaFlags);
    StoredHash128 hash;
    hash.value = m_ExplicitProbeSetHash;
    transfer.Transfer(hash, "m_ExplicitProbeSetHash", kReferenceMemberFlags);
    transfer.Transfer(m_BakeLightProbesForTrees, "m_BakeLightProbesForTrees");
    transfer.Align();
    transfer.Transfer(m_DynamicUVST, "m_DynamicUVST", kVectorMetaFlags);
    transfer.Transfer(m_ChunkDynamicUVST, "m_ChunkDynamicUVST", kVectorMetaFlags);
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        // The splat shaders are found by name, not stored: a reference walk that asks
        // for the optional data (the unused-asset collection) sees them through the
        // terrain, so they stay while it draws with them. The answers are not kept.
        if ((transfer.GetFlags() & kLeaveOutOptionalData) != 0 && m_SplatMaterials != nullptr)
        {
            const Shader* shaders[3] = {m_SplatMaterials->GetBaseMapShader(), m_SplatMaterials->GetFirstPassShader(),
                m_SplatMaterials->GetAddPassShader()};
            for (const Shader* shader : shaders)
            {
                // The remap gets a local copy of the ID, 0 for a missing shader, so what it writes
                // there does not reach the splat set.
                int32_t instanceID = shader != nullptr ? shader->GetInstanceID() : 0;
                transfer.RemapInstanceID(instanceID);
            }
        }
    }
    if constexpr (TransferFunction::IsReading())
    {
        // The setters are used instead of plain assignment: they move the data's user, drop old
        // renderers and refresh the materials when the ID differs.
        SetTerrainData(data.instanceID);
        SetMaterialTemplate(materialTemplate.instanceID);
        m_ExplicitProbeSetHash = hash.value;
    }
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Terrains before version 3 had no material type: a template meant a custom
        // material, none the legacy diffuse one.
        if (transfer.IsVersionAtMost(2))
            m_MaterialType = m_MaterialTemplate != 0 ? 3 : 1;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Terrain)
