#pragma once

#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class Heightmap;
class Material;
class Terrain;
class TerrainData;
struct CullResults;
struct TerrainCameraRenderers;
struct SceneCullingParameters;

// The terrain module's service object, published through SetTerrainManagerModule
// while the engine runs: the ordered list of active terrains and the terrain queries
// of other subsystems.
class TerrainManagerModule final : public TerrainManagerModuleInterface
{
public:
    // Joins the cameras' after-culling callbacks, which give the visible trees their
    // wind (OnCameraCulled); the destructor leaves them.
    TerrainManagerModule();
    bool GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height) override;
    // Per active terrain the camera sees (its layer in sceneCullingMask, its scene in
    // sceneMask): a moved terrain starts over, pending changes and materials are
    // applied, the camera's renderer set is made and its levels chosen; then the
    // linked neighbours, the stitching, and the patches queued for the camera.
    void CullAllTerrains(const ScriptableCullingParameters& cullingParameters, uint32_t sceneCullingMask, uint64_t sceneMask) override;
    bool CollectPatchMeshData(Object* object, const Vector3f& position, dynamic_array<SharedMeshData*>& out, const AABB& box) override;
    // The finest patches of the terrain data placed at position as meshes named after the
    // data (hide flags 61, the caller's to destroy), row by row; false when the object is
    // not a TerrainData.
    bool CreatePatchMeshes(Object* object, const Vector3f& position, dynamic_array<Mesh*>& out);
    // Per active terrain that draws trees and has a renderer set for the camera (none is
    // made): the tree renderer's mesh and LOD-group trees, appended in list order. None of
    // them has had its wind for this camera yet.
    void CollectTreeSceneNodes(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds) override;
    // The LOD managers of the same tree renderers as CollectTreeSceneNodes, at their ids.
    void RegisterTreeLODManagers(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<LODGroupManager*>& table) override;
    void GetActiveTerrainIDs(dynamic_array<int32_t>& out) const override { out.assign(m_ActiveTerrains.begin(), m_ActiveTerrains.end()); }
    Object* GetTerrainData(Object* terrain) const override;
    AABB GetTerrainBounds(Object* terrain) const override;
    Vector3f GetTerrainPosition(Object* terrain) const override;
    bool GetTerrainLightmapScaleOffset(Object* terrain, int32_t which, float out[4]) const override;
    bool IsTerrain(const Object* object) const override;
    // The terrain's base-map material (its blended colour in "_MainTex").
    Material* GetGIMaterial(Object* terrain) const override;
    // The property the base map is bound to (GetBaseMapTextureName).
    const char* GetGIMainTexName() const override;
    // The terrain's unit quad (GetTerrainQuadMesh).
    Mesh* GetGIMesh(Object* terrain) override;
    const ShaderPropertySheet* GetTerrainCustomProperties(Object* terrain) const override;
    // The heightmap's world size.
    Vector3f GetHeightmapSize(const Heightmap& heightmap) const;
    // The terrain's base-map material (null without a material set) and the property
    // its base map is bound to.
    Material* GetBaseMapMaterial(const Terrain& terrain) const;
    int32_t GetBaseMapTextureName() const;
    // The terrain's unit quad, made on first use.
    Mesh* GetTerrainQuadMesh(Terrain& terrain);
    // The first active terrain, or null.
    Terrain* GetFirstActiveTerrain() const;
    // Every live terrain not read from a file loses its lightmaps.
    void ResetTerrainLightmaps();
    // Each lightmap index at or above its threshold and at most 0xFFFD moves by its
    // offset (16-bit arithmetic), on every active terrain.
    void ShiftTerrainLightmapIndices(uint32_t bakedThreshold, uint32_t bakedOffset, uint32_t realtimeThreshold, uint32_t realtimeOffset) override;
    // The terrains among a loaded scene's objects: every index up to 0xFFFD moves by
    // its offset.
    void OffsetLoadedTerrainLightmaps(const dynamic_array<int32_t>& objects, uint32_t bakedOffset, uint32_t realtimeOffset) override;
    // "Terrain" with a Transform and a Terrain on the data (the terrain physics module,
    // when present, adds its collider).
    GameObject* CreateTerrainGameObject(TerrainData* data);
    // Device loss: every renderer of every terrain lets its buffers go.
    void ReleaseGfxResources();
    // Walks every renderer set of every active terrain; the player has nothing to do
    // for a set.
    void VisitPatchRenderers();
    // step(terrain, set, userData) for every renderer set of every active terrain:
    // terrains in activation order (ids that no longer name a terrain are passed over),
    // each terrain's sets in creation order. The step must not add or remove sets.
    typedef void (*RendererSetStep)(Terrain& terrain, const TerrainCameraRenderers& set, void* userData);
    void ForEachRendererSet(RendererSetStep step, void* userData) const;
    // Objects the terrains made for themselves and no longer need, destroyed at the next
    // pass or with the manager instead of at once: an owner may go inside the engine's
    // clean-up sweep, which must not see objects vanish under it.
    void DestroyLater(int32_t instanceID);
    void DestroyDeferredObjects();
    ~TerrainManagerModule() override;
    // The instance ids of the active terrains, in activation order.
    const dynamic_array<int32_t>& GetActiveTerrains() const { return m_ActiveTerrains; }
    // Appends once; a terrain already listed keeps its place.
    void AddTerrain(int32_t terrainInstanceID);
    void RemoveTerrain(int32_t terrainInstanceID);

private:
    // Calls step(tree renderer) for the set of every active tree-drawing terrain that
    // this camera already has (none is made here).
    template<class Step>
    void ForEachCameraTreeRenderer(uint32_t cullingMask, int32_t cameraInstanceID, Step&& step) const;
    static void OnCameraCulled(void* userData, const SceneCullingParameters& parameters, CullResults& results);

    // Instance ids rather than a list of terrain pointers: each use resolves them, so a
    // terrain freed without leaving the list is passed over instead of read.
    dynamic_array<int32_t> m_ActiveTerrains{kMemTerrain};
    // Per node of the last collected cull input (m_TreeNodesHandledFor): its wind was
    // applied for that camera. Only that input is matched against them.
    dynamic_array<uint8_t> m_TreeNodeHandled{kMemTerrain};
    const SceneNode* m_TreeNodesHandledFor = nullptr;
    dynamic_array<int32_t> m_DeferredDestroys{kMemTerrain};
};
