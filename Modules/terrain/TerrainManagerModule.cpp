/*
 * Keeps the list of active terrains and draws them for one camera at a time, and hands other
 * engine modules the terrains' bounds, materials, meshes and lightmap slots. Terrains are stored
 * as instance ids and resolved again at each use, so one that has been destroyed drops out by
 * itself. CullAllTerrains does the drawing and creates the renderer sets for a camera;
 * CollectTreeSceneNodes and RegisterTreeLODManagers look sets up without creating them, so they
 * find trees for a camera once that cull has run. The collected tree nodes then return through the
 * cull callback, which applies wind using flags the collection reset.
 */
#include "Modules/terrain/TerrainManagerModule.h"

#include "Modules/terrain/DetailLayerRenderer.h"
#include "Modules/terrain/SplatMaterialSet.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/TreeRenderers.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TerrainPhysicsModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/threads/LogMessageOnce.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// The callback is static and gets this object back as its user data, so the destructor has to
// unregister the same pair of function and pointer.
TerrainManagerModule::TerrainManagerModule()
{
    GetGlobalCallbacks().cullAdditionalObjects.Register(OnCameraCulled, this);
}

// Unregistering comes first, so no later cull calls back into a destroyed object. Objects still
// queued by DestroyLater are deleted here, as no further cull will do it.
TerrainManagerModule::~TerrainManagerModule()
{
    GetGlobalCallbacks().cullAdditionalObjects.Unregister(OnCameraCulled, this);
    DestroyDeferredObjects();
}

void TerrainManagerModule::OnCameraCulled(void* userData, const SceneCullingParameters&, CullResults& results)
{
    // Only a cull of the tree nodes collected last: the SpeedTree wind of each visible tree
    // renderer, once per camera (a shadow cull after the camera's finds its renderers
    // handled). A cull whose nodes were collected before another camera's has had its
    // wind already, and the flags no longer match its nodes.
    TerrainManagerModule& manager = *static_cast<TerrainManagerModule*>(userData);
    const SceneNodeSpan& trees = results.sceneCullingParameters.sources[kCullSourceTerrain];
    // The node address serves as the identity of the collection. The count must match too, because
    // the visible indices are used to index the handled flags, one byte per node.
    if (trees.nodes == nullptr || trees.nodes != manager.m_TreeNodesHandledFor || trees.count != manager.m_TreeNodeHandled.size())
        return;
    const IndexList& visible = results.visibleLists[kCullSourceTerrain];
    ApplyWindToVisibleTreeRenderers(visible.indices, visible.count, trees.nodes, manager.m_TreeNodeHandled.data());
}

// Queues an id instead of a pointer, so an object that dies before the queue is emptied is simply
// not found. Id 0 means no object and is dropped. The deletion happens at the start of the next
// CullAllTerrains or in the destructor.
void TerrainManagerModule::DestroyLater(int32_t instanceID)
{
    if (instanceID != 0)
        m_DeferredDestroys.push_back(instanceID);
}

void TerrainManagerModule::DestroyDeferredObjects()
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Swapping empties the member before anything is deleted. If a deletion queues another object,
    // that id goes into the fresh list and waits for the next call, and the loop below never walks
    // an array that is growing.
    ids.swap(m_DeferredDestroys);
    for (int32_t id : ids)
        if (Object* object = FindInstanceIDInTable(id))
            DeleteObject(object);
}

// Adding a terrain twice has no effect. New ids go to the end, and GetFirstActiveTerrain depends
// on that order.
void TerrainManagerModule::AddTerrain(int32_t terrainInstanceID)
{
    if (std::find(m_ActiveTerrains.begin(), m_ActiveTerrains.end(), terrainInstanceID) == m_ActiveTerrains.end())
        m_ActiveTerrains.push_back(terrainInstanceID);
}

void TerrainManagerModule::RemoveTerrain(int32_t terrainInstanceID)
{
    // An id that is not in the list is ignored, so removing twice does no harm.
    int32_t* place = std::find(m_ActiveTerrains.begin(), m_ActiveTerrains.end(), terrainInstanceID);
    if (place != m_ActiveTerrains.end())
        m_ActiveTerrains.erase(place);
}

// Turns a world point into a fraction of the terrain's extent and samples the heightmap there.
// With the terrain at x = 100 and a size of 200, a point at x = 150 gives u = 0.25. Both edges
// count as inside. The result is a world height, since position.y is added back. On false, height
// is left as it was.
bool TerrainManagerModule::GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height)
{
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return false;
    const Heightmap& map = static_cast<TerrainData*>(object)->GetHeightmap();
    const Vector3f size = map.GetSize();
    // A size of zero needs no test of its own: the division gives an infinity or a NaN, and the
    // range check refuses both.
    const float u = (point.x - position.x) / size.x;
    const float v = (point.z - position.z) / size.z;
    // NaN fails both ranges.
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return false;
    height = map.GetInterpolatedHeight(u, v) + position.y;
    return true;
}

namespace
{
// Null when the id resolves to nothing or to an object of another type, so callers can pass a
// neighbour field or an old list entry unchecked.
Terrain* ResolveTerrain(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Terrain::s_TypeRecord) ? static_cast<Terrain*>(object) : nullptr;
}

// Bit 0 of the render flags draws the heightmap, as bits 1 and 2 draw trees and details.
bool DrawsHeightmap(const Terrain& terrain)
{
    return (terrain.m_EditorRenderFlags & 1) != 0 && terrain.m_DrawHeightmap;
}

// Bit 1 of the render flags draws trees, with foliage on; the distance is compared as a
// double, so that the float 0.001 still draws them.
bool DrawsTrees(const Terrain& terrain)
{
    return (terrain.m_EditorRenderFlags & 2) != 0 && terrain.m_DrawTreesAndFoliage && double(terrain.m_TreeDistance) > 0.001;
}

// A NaN never equals, so a stored NaN always differs.
bool SamePosition(const Vector3f& a, const Vector3f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Level selection uses the LOD camera's position, field of view and pixel height, which the
// parameters carry as separate fields. The near clip is the general one.
PatchLODCamera LODCameraOf(const ScriptableCullingParameters& parameters)
{
    PatchLODCamera camera;
    camera.position = parameters.lodCameraPosition;
    camera.verticalFieldOfView = parameters.lodFieldOfView;
    camera.nearClip = parameters.nearClip;
    camera.screenHeight = float(parameters.lodCameraPixelHeight);
    return camera;
}

// Ties a terrain that passed the first loop to its renderers for this camera. Both pointers are
// borrowed and are meant for the one CullAllTerrains call that gathered them.
struct TerrainWork
{
    Terrain* terrain;
    TerrainCameraRenderers* set;
};

// Indexed by side in the order left, top, right, bottom. The sides array and the SetNeighbors
// arguments in CullAllTerrains follow the same order and must change together with it.
const char* const kNeighbourWarnings[4] = {
    "Left neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Top neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Right neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
    "Bottom neighbor of the terrain has a different heightmap resolution. Stop neighboring.",
};
} // namespace

// Works in separate loops over all terrains: prepare and select levels, link neighbours, enforce
// the links, render the patches, then render foliage. The loops cannot be merged, because a
// terrain's neighbour may come later in the list and must have chosen its levels before the two
// are matched along their shared edge.
void TerrainManagerModule::CullAllTerrains(const ScriptableCullingParameters& cullingParameters, uint32_t sceneCullingMask, uint64_t sceneMask)
{
    DestroyDeferredObjects();
    // Mask and instance id together form the key of a renderer set. ForEachCameraTreeRenderer
    // builds the same key, so its callers must pass the same two values to reach the sets made
    // here.
    TerrainCameraReference camera;
    camera.cullingMask = cullingParameters.cameraReference.cullingMask;
    camera.cameraInstanceID = cullingParameters.cameraReference.instanceID;
    const PatchLODCamera lodCamera = LODCameraOf(cullingParameters);

    dynamic_array<TerrainWork> work(kMemTempAlloc);
    work.reserve(m_ActiveTerrains.size());
    // A copy: applying changes may send messages whose handlers add or remove terrains.
    dynamic_array<int32_t> active(m_ActiveTerrains, kMemTempAlloc);
    for (int32_t id : active)
    {
        // Resolved inside the loop, not beforehand, because a handler run for an earlier terrain
        // may have destroyed this one.
        Terrain* terrain = ResolveTerrain(id);
        GameObject* gameObject = terrain != nullptr ? terrain->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        // The terrain must be on a layer the mask includes and in a scene the cull covers. Layer
        // 8, for example, tests bit 0x100. Masking with 31 keeps the shift within the 32 bits.
        if ((sceneCullingMask & (1u << (gameObject->GetLayer() & 31u))) == 0 || (gameObject->GetCullSceneMask() & sceneMask) == 0)
            continue;
        const Vector3f position = terrain->GetPosition();
        // A moved terrain is flushed before its renderers are fetched. Since a NaN never compares
        // equal, a position holding one causes a flush at every cull.
        if (!SamePosition(position, terrain->m_CachedPosition))
        {
            terrain->m_CachedPosition = position;
            terrain->Flush();
        }
        terrain->FreeUnusedRenderers();
        terrain->ApplyPendingChanges();
        terrain->UpdateMaterials();
        // Fetched after pending changes and materials have been applied. This call may create the
        // set; the neighbour lookup below passes false and takes what already exists.
        TerrainCameraRenderers* set = terrain->GetOrCreateRenderersForCamera(camera, true);
        TerrainData* data = terrain->GetTerrainData();
        if (set == nullptr || set->m_PatchRenderer == nullptr || data == nullptr)
            continue;
        const Vector3f size = data->GetHeightmap().GetSize();
        if (size.x == 0.0f || size.z == 0.0f)
            continue;
        // Added before the heightmap test, because a terrain with its heightmap switched off can
        // still have trees and details to draw in the last loop.
        work.push_back(TerrainWork{terrain, set});
        // Has to precede rendering, since distant patches are drawn with the base maps and a
        // weight or layer change only marks those dirty.
        data->GetSplatDatabase().RecalculateBasemapIfDirty();
        if (DrawsHeightmap(*terrain))
        {
            // When the flags ask for the heightmap alone (exactly 1), the distance becomes the
            // largest finite float, so no patch is far enough to switch to the base map. With
            // flags of 7 the terrain's own distance applies.
            const float basemapDistance = terrain->m_EditorRenderFlags == 1 ? 3.4028235e38f : terrain->m_SplatMapDistance;
            set->m_PatchRenderer->SelectLOD(lodCamera, terrain->m_HeightmapMaximumLOD, terrain->m_HeightmapPixelError, basemapDistance);
        }
    }

    for (TerrainWork& entry : work)
    {
        if (!DrawsHeightmap(*entry.terrain))
            continue;
        TerrainPatchRenderer* own = entry.set->m_PatchRenderer;
        const int32_t sides[4] = {entry.terrain->m_LeftNeighbor, entry.terrain->m_TopNeighbor, entry.terrain->m_RightNeighbor,
            entry.terrain->m_BottomNeighbor};
        TerrainPatchRenderer* neighbours[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int32_t side = 0; side < 4; ++side)
        {
            Terrain* other = ResolveTerrain(sides[side]);
            if (other == nullptr || !DrawsHeightmap(*other))
                continue;
            // A neighbour without renderers for this camera is treated as absent, and nothing is
            // created for it.
            TerrainCameraRenderers* otherSet = other->GetOrCreateRenderersForCamera(camera, false);
            TerrainPatchRenderer* renderer = otherSet != nullptr ? otherSet->m_PatchRenderer : nullptr;
            if (renderer == nullptr)
                continue;
            // Patches can only be matched across an edge when both terrains have the same number
            // of levels. On a mismatch this side stays null, and the warning names this terrain as
            // its context.
            if (renderer->GetLevelCount() != own->GetLevelCount())
            {
                LogMessageOnce(EngineString(kNeighbourWarnings[side]), 0x200, entry.terrain->GetInstanceID());
                continue;
            }
            neighbours[side] = renderer;
        }
        // Called even when all four are null, so that links from an earlier cull are replaced.
        own->SetNeighbors(neighbours[0], neighbours[1], neighbours[2], neighbours[3]);
    }

    // Starts only after the loop above has set the links of every drawn terrain, so no terrain is
    // enforced against links left from an earlier cull.
    for (TerrainWork& entry : work)
        if (DrawsHeightmap(*entry.terrain))
            entry.set->m_PatchRenderer->EnforceNeighbours();

    for (TerrainWork& entry : work)
    {
        Terrain& terrain = *entry.terrain;
        if (!DrawsHeightmap(terrain))
            continue;
        // The context below points to this array, so it must outlive the Render call. A terrain
        // without a material set passes an empty list and a null base map material.
        dynamic_array<Material*> materials(kMemTempAlloc);
        Material* basemap = nullptr;
        if (SplatMaterialSet* set = terrain.GetSplatMaterialSet())
        {
            set->GetSplatMaterials(materials);
            basemap = set->GetBaseMapMaterial();
        }
        GameObject* gameObject = terrain.GetGameObjectPtr();
        PatchRenderContext context;
        context.cullingParameters = &cullingParameters;
        context.layer = int32_t(gameObject->GetLayer());
        context.castShadows = terrain.m_CastShadows ? 1 : 0;
        context.reflectionProbeUsage = terrain.m_ReflectionProbeUsage;
        // The anchor is left null when reflection probes are off.
        context.probeAnchor = terrain.m_ReflectionProbeUsage > 0 ? gameObject->GetTransformPtr() : nullptr;
        context.splatMaterials = &materials;
        context.basemapMaterial = basemap;
        const uint32_t lightmaps = terrain.GetLightmapIndices();
        for (int32_t which = 0; which < 2; ++which)
        {
            // Two 16-bit indices share one word: 0x00050002 gives 2 for the first lightmap and 5
            // for the second. The marker for no lightmap becomes -1, as the context holds signed
            // integers.
            const uint16_t index = uint16_t(which == 0 ? lightmaps & 0xFFFFu : lightmaps >> 16);
            context.lightmapIndex[which] = index == Terrain::kNoLightmap ? -1 : int32_t(index);
            context.lightmapScaleOffset[which] = terrain.GetEffectiveLightmapScaleOffset(which);
        }
        entry.set->m_PatchRenderer->Render(context);
    }

    // Foliage: each terrain's details, then its trees' pass, which leaves the mesh trees
    // and the LOD-group trees (their levels from the tree renderer's own LOD manager) to
    // the camera's culling (CollectTreeSceneNodes).
    for (TerrainWork& entry : work)
    {
        Terrain& terrain = *entry.terrain;
        // Details (bit 2 of the render flags) come before the trees; neither is drawn
        // without foliage.
        if (!terrain.m_DrawTreesAndFoliage)
            continue;
        DetailLayerRenderer* details = entry.set->m_DetailRenderer;
        if (details != nullptr && (terrain.m_EditorRenderFlags & 4) != 0 && double(terrain.m_DetailObjectDistance) > 0.001)
        {
            const uint32_t lightmaps = terrain.GetLightmapIndices();
            // The detail renderer takes the raw 16-bit values, so the marker for no lightmap is
            // passed on and not turned into -1 as it is for the patches.
            details->SetLightmapIndex(0, uint16_t(lightmaps & 0xFFFFu));
            details->SetLightmapIndex(1, uint16_t(lightmaps >> 16));
            for (int32_t which = 0; which < 2; ++which)
                details->SetLightmapScaleOffset(which, terrain.GetEffectiveLightmapScaleOffset(which));
            details->Render(cullingParameters, int32_t(terrain.GetGameObjectPtr()->GetLayer()), terrain.m_CollectDetailPatches,
                terrain.m_DetailObjectDistance, terrain.GetDetailObjectDensity());
        }
        TreeLayerRenderer* trees = entry.set->m_TreeRenderer;
        if (trees == nullptr || !DrawsTrees(terrain))
            continue;
        // Trees baked into light probes use the scene's probe set of the terrain's hash.
        int32_t probeFirst = -1, probeCount = 0;
        if (terrain.m_BakeLightProbesForTrees && terrain.GetTerrainData() != nullptr)
        {
            if (const LightProbes* probes = GetSceneLightProbes())
                std::tie(probeFirst, probeCount) = probes->FindNonTetrahedralizedProbeSet(terrain.m_ExplicitProbeSetHash);
        }
        // Set on every pass, also with the defaults of -1 and 0, so that a range from an earlier
        // cull does not remain once baking is switched off or the scene has no probes.
        trees->SetTreeProbeRange(probeFirst, probeCount);
        // The directional lights that light the terrain's layer light its trees.
        const int32_t layer = int32_t(terrain.GetGameObjectPtr()->GetLayer());
        const LightManager* lightManager = GetLightManagerPtr();
        // Held in a local because Render receives a bare pointer and a count. Without a light
        // manager the list is empty and the trees are still rendered.
        dynamic_array<Light*> lights = lightManager != nullptr ? lightManager->GetLights(kLightDirectional, layer) : dynamic_array<Light*>(kMemTempAlloc);
        trees->Render(cullingParameters, lights.data(), lights.size(), terrain.m_TreeMaximumFullLODCount, layer, terrain.m_TreeDistance,
            terrain.m_TreeBillboardDistance, terrain.m_TreeCrossFadeLength);
    }
}

// Visits the tree renderers that already exist for the camera on terrains that draw trees. It
// walks the live list, not a copy as CullAllTerrains does, so a step must not add or remove
// terrains.
template<class Step>
void TerrainManagerModule::ForEachCameraTreeRenderer(uint32_t cullingMask, int32_t cameraInstanceID, Step&& step) const
{
    TerrainCameraReference camera;
    camera.cullingMask = cullingMask;
    camera.cameraInstanceID = cameraInstanceID;
    for (int32_t id : m_ActiveTerrains)
    {
        Terrain* terrain = ResolveTerrain(id);
        if (terrain == nullptr || !DrawsTrees(*terrain))
            continue;
        TerrainCameraRenderers* set = terrain->GetOrCreateRenderersForCamera(camera, false);
        if (set != nullptr && set->m_TreeRenderer != nullptr)
            step(*set->m_TreeRenderer);
    }
}

// Records the array's address and size for OnCameraCulled. The caller must therefore cull with
// this same array: if it grows and moves after this call, the address no longer matches and the
// trees get no wind. An empty collection stores null, which the callback refuses.
void TerrainManagerModule::CollectTreeSceneNodes(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds)
{
    ForEachCameraTreeRenderer(cullingMask, cameraInstanceID, [&](TreeLayerRenderer& trees) { trees.CollectSceneNodes(nodes, bounds); });
    // None of this camera's tree renderers has had its wind yet.
    m_TreeNodeHandled.resize_initialized(nodes.size());
    // Needed besides the resize, since flags set for the previous camera could otherwise survive
    // in the reused array.
    std::fill(m_TreeNodeHandled.begin(), m_TreeNodeHandled.end(), uint8_t(0));
    m_TreeNodesHandledFor = nodes.empty() ? nullptr : nodes.data();
}

void TerrainManagerModule::RegisterTreeLODManagers(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<LODGroupManager*>& table)
{
    ForEachCameraTreeRenderer(cullingMask, cameraInstanceID, [&](TreeLayerRenderer& trees) {
        LODGroupManager& lod = trees.GetLODManager();
        // Index 0 is the global manager's; a tree manager always carries its own.
        const int32_t index = lod.GetManagerID();
        if (index <= 0)
            return;
        // The table is indexed by manager id and grows on demand. A table of size 1 that meets id
        // 3 grows to 4, with null in slots 1 and 2 until their managers turn up.
        if (table.size() <= size_t(index))
            table.resize_initialized(size_t(index) + 1, static_cast<LODGroupManager*>(nullptr));
        table[size_t(index)] = &lod;
    });
}

// Takes a plain function pointer, so a step cannot capture anything and gets its state through
// userData. Ids that no longer resolve are skipped.
void TerrainManagerModule::ForEachRendererSet(RendererSetStep step, void* userData) const
{
    for (int32_t id : m_ActiveTerrains)
        if (Terrain* terrain = ResolveTerrain(id))
            for (const TerrainCameraRenderers& set : terrain->GetCameraRenderers())
                step(*terrain, set, userData);
}

void TerrainManagerModule::ReleaseGfxResources()
{
    ForEachRendererSet(
        [](Terrain&, const TerrainCameraRenderers& set, void*) {
            if (set.m_PatchRenderer != nullptr)
                set.m_PatchRenderer->ReleaseGfxResources();
        },
        nullptr);
}

void TerrainManagerModule::VisitPatchRenderers()
{
    ForEachRendererSet([](Terrain&, const TerrainCameraRenderers&, void*) {}, nullptr);
}

namespace
{
const Terrain* AsTerrain(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&Terrain::s_TypeRecord) ? static_cast<const Terrain*>(object) : nullptr;
}
} // namespace

// Builds a renderer for this one call, bound to the data and position and to no camera, so no
// Terrain component is needed. Records are appended to whatever out already holds. True means the
// object was a TerrainData, even if the box touched no patch.
bool TerrainManagerModule::CollectPatchMeshData(Object* object, const Vector3f& position, dynamic_array<SharedMeshData*>& out, const AABB& box)
{
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return false;
    dynamic_array<SharedMeshData*> records(kMemTempAlloc);
    TerrainPatchRenderer renderer(object->GetInstanceID(), position);
    renderer.CollectPatchMeshData(records, box);
    // The temporary renderer is cleaned up explicitly before it goes out of scope; the collected
    // records are used after that.
    renderer.Cleanup();
    for (SharedMeshData* record : records)
        out.push_back(record);
    return true;
}

// Like CollectPatchMeshData, but without a box and with Mesh objects as the result. False means
// the object was null or not a TerrainData.
bool TerrainManagerModule::CreatePatchMeshes(Object* object, const Vector3f& position, dynamic_array<Mesh*>& out)
{
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return false;
    TerrainPatchRenderer renderer(object->GetInstanceID(), position);
    renderer.CreatePatchMeshes(out);
    renderer.Cleanup();
    return true;
}

Object* TerrainManagerModule::GetTerrainData(Object* terrain) const
{
    const Terrain* component = AsTerrain(terrain);
    return component != nullptr ? component->GetTerrainData() : nullptr;
}

// Anything but a terrain gives an empty box at the origin. GetTerrainPosition likewise gives the
// origin, which is also a valid position, so callers that need to tell the cases apart should ask
// IsTerrain first.
AABB TerrainManagerModule::GetTerrainBounds(Object* terrain) const
{
    const Terrain* component = AsTerrain(terrain);
    return component != nullptr ? component->GetWorldBounds() : AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
}

Vector3f TerrainManagerModule::GetTerrainPosition(Object* terrain) const
{
    const Terrain* component = AsTerrain(terrain);
    return component != nullptr ? component->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Any value of which other than 0 selects the second lightmap. The out array needs room for four
// floats and is not touched when the result is false.
bool TerrainManagerModule::GetTerrainLightmapScaleOffset(Object* terrain, int32_t which, float out[4]) const
{
    const Terrain* component = AsTerrain(terrain);
    if (component == nullptr)
        return false;
    const Vector4f scaleOffset = component->GetEffectiveLightmapScaleOffset(which == 0 ? 0 : 1);
    out[0] = scaleOffset.x;
    out[1] = scaleOffset.y;
    out[2] = scaleOffset.z;
    out[3] = scaleOffset.w;
    return true;
}

bool TerrainManagerModule::IsTerrain(const Object* object) const
{
    return object != nullptr && object->IsDerivedFrom(&Terrain::s_TypeRecord);
}

// Null both for an object that is not a terrain and for a terrain that has no splat material set
// yet.
Material* TerrainManagerModule::GetGIMaterial(Object* terrain) const
{
    const Terrain* component = AsTerrain(terrain);
    return component != nullptr ? GetBaseMapMaterial(*component) : nullptr;
}

const char* TerrainManagerModule::GetGIMainTexName() const
{
    return FastPropertyName::GetNameOf(GetBaseMapTextureName());
}

// Repeats the type check instead of using AsTerrain, because that returns a const terrain and
// GetQuadMesh is called on a mutable one.
Mesh* TerrainManagerModule::GetGIMesh(Object* terrain)
{
    return terrain != nullptr && terrain->IsDerivedFrom(&Terrain::s_TypeRecord) ? GetTerrainQuadMesh(*static_cast<Terrain*>(terrain)) : nullptr;
}

// The sheet is borrowed from the terrain and must not be freed by the caller.
const ShaderPropertySheet* TerrainManagerModule::GetTerrainCustomProperties(Object* terrain) const
{
    const Terrain* component = AsTerrain(terrain);
    return component != nullptr ? component->GetSplatMaterialPropertySheet() : nullptr;
}

Vector3f TerrainManagerModule::GetHeightmapSize(const Heightmap& heightmap) const
{
    return heightmap.GetSize();
}

Material* TerrainManagerModule::GetBaseMapMaterial(const Terrain& terrain) const
{
    const SplatMaterialSet* set = terrain.GetSplatMaterialSet();
    return set != nullptr ? set->GetBaseMapMaterial() : nullptr;
}

Mesh* TerrainManagerModule::GetTerrainQuadMesh(Terrain& terrain)
{
    return terrain.GetQuadMesh();
}

int32_t TerrainManagerModule::GetBaseMapTextureName() const
{
    // The name is looked up on the first call and kept, so later calls return the stored index.
    static const FastPropertyName mainTex("_MainTex");
    return mainTex.index;
}

// The terrain that has been registered longest. If its id no longer resolves the result is null;
// the next entry is not tried.
Terrain* TerrainManagerModule::GetFirstActiveTerrain() const
{
    return m_ActiveTerrains.empty() ? nullptr : ResolveTerrain(m_ActiveTerrains[0]);
}

// Reaches every loaded terrain the type search returns, not just the active list, but leaves
// persistent objects alone so that stored assets are not altered. Both lightmap slots lose their
// index and get a scale of 1 and an offset of 0.
void TerrainManagerModule::ResetTerrainLightmaps()
{
    dynamic_array<Object*> terrains(kMemTempAlloc);
    FindObjectsOfType(&Terrain::s_TypeRecord, terrains);
    for (Object* object : terrains)
    {
        if (object->IsPersistent())
            continue;
        Terrain& terrain = *static_cast<Terrain*>(object);
        terrain.SetLightmapIndex(-1, 0);
        terrain.SetLightmapIndex(-1, 1);
        terrain.SetLightmapScaleOffset(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), 0);
        terrain.SetLightmapScaleOffset(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), 1);
    }
}

namespace
{
// The last index that can be moved. The two values above it, 0xFFFE and 0xFFFF, pass through
// Shifted unchanged.
constexpr uint32_t kLastShiftableLightmap = 0xFFFD;

// With threshold 4 and offset 2, index 3 stays 3 and index 5 becomes 7. The sum is cut to 16 bits,
// so an offset of 0xFFFFFFFF moves an index down by one: 5 becomes 4.
uint16_t Shifted(uint16_t index, uint32_t threshold, uint32_t offset)
{
    return index >= threshold && index <= kLastShiftableLightmap ? uint16_t(index + offset) : index;
}

// Splits the packed word, moves each half by its own threshold and offset, and writes both back at
// once. For 0x00050002 with a baked threshold of 0 and offset of 3, and a realtime threshold of 6,
// the low half becomes 5 and the high half stays 5, giving 0x00050005.
void ShiftTerrain(Terrain& terrain, uint32_t bakedThreshold, uint32_t bakedOffset, uint32_t realtimeThreshold, uint32_t realtimeOffset)
{
    const uint32_t packed = terrain.GetLightmapIndices();
    const uint16_t baked = Shifted(uint16_t(packed & 0xFFFFu), bakedThreshold, bakedOffset);
    const uint16_t realtime = Shifted(uint16_t(packed >> 16), realtimeThreshold, realtimeOffset);
    terrain.SetLightmapIndices(uint32_t(baked) | (uint32_t(realtime) << 16));
}
} // namespace

// Applies to active terrains only; one that is not registered keeps its old indices.
void TerrainManagerModule::ShiftTerrainLightmapIndices(uint32_t bakedThreshold, uint32_t bakedOffset, uint32_t realtimeThreshold, uint32_t realtimeOffset)
{
    for (int32_t id : m_ActiveTerrains)
        if (Terrain* terrain = ResolveTerrain(id))
            ShiftTerrain(*terrain, bakedThreshold, bakedOffset, realtimeThreshold, realtimeOffset);
}

// Works on the listed objects whether or not they are active, skipping ids that are not found and
// objects that are not terrains. The threshold of 0 moves every index up to 0xFFFD, as none of
// them is meant to stay in place.
void TerrainManagerModule::OffsetLoadedTerrainLightmaps(const dynamic_array<int32_t>& objects, uint32_t bakedOffset, uint32_t realtimeOffset)
{
    for (int32_t id : objects)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object != nullptr && object->IsDerivedFrom(&Terrain::s_TypeRecord))
            ShiftTerrain(*static_cast<Terrain*>(object), 0, bakedOffset, 0, realtimeOffset);
    }
}

// Null data is allowed and gives a terrain with data id 0. The data is assigned before the
// collider is requested, and without a physics module the object is returned with no collider.
GameObject* TerrainManagerModule::CreateTerrainGameObject(TerrainData* data)
{
    // The trailing null ends the variable-length list of component names and must stay last.
    GameObject* gameObject = CreateGameObjectWithComponents("Terrain", "Transform", "Terrain", nullptr);
    if (gameObject == nullptr)
        return nullptr;
    if (Terrain* terrain = gameObject->QueryComponent<Terrain>())
        terrain->SetTerrainData(data != nullptr ? data->GetInstanceID() : 0);
    if (TerrainPhysicsModuleInterface* physics = GetTerrainPhysicsModule())
        physics->CreateTerrainCollider(*gameObject, data);
    return gameObject;
}
