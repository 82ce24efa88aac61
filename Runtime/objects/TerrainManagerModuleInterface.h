#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class LODGroupManager;
class Material;
class Mesh;
class Object;
class ShaderPropertySheet;
struct SceneNode;
struct ScriptableCullingParameters;
struct SharedMeshData;

// What other subsystems ask of the terrain module (GetTerrainManagerModule; null
// without terrain code). Main thread, except where an operation says otherwise.
class TerrainManagerModuleInterface
{
public:
    virtual ~TerrainManagerModuleInterface() = default;
    // The ground height under the world point of the terrain data placed at position:
    // its interpolated height plus position.y. False when the object is not a
    // TerrainData or the point lies outside the map. Reads only; safe from job workers
    // while the data is not changed.
    virtual bool GetHeightAtPosition(Object* object, const Vector3f& position, const Vector3f& point, float& height) = 0;
    // The per-camera terrain pass, run by a camera's culling (culling mask not 0) before
    // its renderers are culled: every visible terrain's patches are queued as the
    // camera's own intermediate renderers. sceneCullingMask and sceneMask are the
    // culling run's layer mask and scene mask.
    virtual void CullAllTerrains(const ScriptableCullingParameters& cullingParameters, uint32_t sceneCullingMask, uint64_t sceneMask)
    {
        (void)cullingParameters;
        (void)sceneCullingMask;
        (void)sceneMask;
    }
    // Appends to a cull's own input the scene nodes of the trees that the terrains' pass
    // for the camera (its layer mask and instance id) left to culling, their world boxes
    // to bounds beside them. The camera calls it after CullAllTerrains and before it culls
    // its renderers; the arrays stay the cull's, so a later cull of another camera cannot
    // change them.
    virtual void CollectTreeSceneNodes(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds)
    {
        (void)cullingMask, (void)cameraInstanceID, (void)nodes, (void)bounds;
    }
    // Puts into a camera's table of LOD-group managers (entry 0 the global one, built by
    // the camera's cull) the tree renderers' own managers, each at the index it carries,
    // for the terrains that draw trees and have a renderer set for that camera; the table
    // grows with null entries where a manager's index lies beyond it.
    virtual void RegisterTreeLODManagers(uint32_t cullingMask, int32_t cameraInstanceID, dynamic_array<LODGroupManager*>& table)
    {
        (void)cullingMask, (void)cameraInstanceID, (void)table;
    }
    // Appends the finest patches of the terrain data placed at position whose world
    // boxes overlap box, each as position-only shared mesh data (terrain-local
    // vertices) with one reference for the caller and its world box as the bounds of
    // its sub-mesh. False when the object is not a TerrainData.
    virtual bool CollectPatchMeshData(Object* object, const Vector3f& position, dynamic_array<SharedMeshData*>& out, const AABB& box)
    {
        (void)object;
        (void)position;
        (void)out;
        (void)box;
        return false;
    }
    // The active terrains' instance ids, in activation order.
    virtual void GetActiveTerrainIDs(dynamic_array<int32_t>& out) const { out.clear(); }
    // Of a terrain component: its data (null without), world box and position.
    virtual Object* GetTerrainData(Object* terrain) const
    {
        (void)terrain;
        return nullptr;
    }
    virtual AABB GetTerrainBounds(Object* terrain) const
    {
        (void)terrain;
        return AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    }
    virtual Vector3f GetTerrainPosition(Object* terrain) const
    {
        (void)terrain;
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    // Of a terrain component: its lightmap scale-offset (x, y scale, z, w offset) of
    // lightmap 0 (baked) or 1 (realtime, with its realtime UV scale-offset applied).
    // False when the object is not a terrain.
    virtual bool GetTerrainLightmapScaleOffset(Object* terrain, int32_t which, float out[4]) const
    {
        (void)terrain;
        (void)which;
        (void)out;
        return false;
    }
    // Whether the object is a terrain component.
    virtual bool IsTerrain(const Object* object) const
    {
        (void)object;
        return false;
    }
    // What realtime GI draws a terrain with: its material (null when none), the texture
    // property of that material the terrain's colour is bound to, and a mesh made once
    // per terrain: a unit quad whose first UV set, the terrain's lightmap UVs, spans the
    // whole terrain. The terrain keeps the mesh.
    virtual Material* GetGIMaterial(Object* terrain) const
    {
        (void)terrain;
        return nullptr;
    }
    virtual const char* GetGIMainTexName() const { return "_MainTex"; }
    virtual Mesh* GetGIMesh(Object* terrain)
    {
        (void)terrain;
        return nullptr;
    }
    // The terrain's custom shader properties, possibly null.
    virtual const ShaderPropertySheet* GetTerrainCustomProperties(Object* terrain) const
    {
        (void)terrain;
        return nullptr;
    }
    // The lightmap settings moved the lightmaps: the terrains among a scene's loaded
    // objects take the offsets of the lightmaps already listed before them; or, when a
    // scene's lightmaps left the list, every active terrain's index at or above a
    // threshold moves by that list's offset.
    virtual void OffsetLoadedTerrainLightmaps(const dynamic_array<int32_t>& objects, uint32_t bakedOffset, uint32_t realtimeOffset)
    {
        (void)objects, (void)bakedOffset, (void)realtimeOffset;
    }
    virtual void ShiftTerrainLightmapIndices(uint32_t bakedThreshold, uint32_t bakedOffset, uint32_t realtimeThreshold, uint32_t realtimeOffset)
    {
        (void)bakedThreshold, (void)bakedOffset, (void)realtimeThreshold, (void)realtimeOffset;
    }
};
