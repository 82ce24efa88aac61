#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class NavMeshBuildManager;
class NavMeshData;
class NavQuery;
class TiledNavMesh;
struct NavMeshBuildSettings;

// The navigation manager: owns the one TiledNavMesh, the scripts' NavQuery and the
// NavMeshBuildManager, and loads NavMeshData assets as surfaces (loaded instances,
// named by the mesh's instance id). Main thread only.
class NavMeshManager
{
public:
    struct SurfaceInstance
    {
        int32_t m_SurfaceID = 0;
        NavMeshData* m_Data = nullptr;
        dynamic_array<PolygonRef> m_TileRefs;
        dynamic_array<PolygonRef> m_LinkRefs; // links made of the data's generated ones, in its order
    };

    NavMeshManager();
    ~NavMeshManager();
    NavMeshManager(const NavMeshManager&) = delete;
    NavMeshManager& operator=(const NavMeshManager&) = delete;

    // Once per frame: applies finished builds.
    void Update();

    // The surface id, or 0 (after logging) when a tile cannot be loaded.
    int32_t AddNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation);
    int32_t AddNavMeshData(NavMeshData* data);
    void RemoveNavMeshData(int32_t surfaceID);
    bool IsValidNavMeshDataHandle(int32_t surfaceID) const { return FindSurface(surfaceID) != nullptr; }
    void PurgeNavMeshData(NavMeshData* data);

    void GetSurfaceIDsForData(const NavMeshData* data, dynamic_array<int32_t>& ids) const;
    void RemoveSurfaceTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices);
    void UpdateNavMeshData(int32_t surfaceID, const NavMeshBuildSettings& settings, const dynamic_array<int32_t>& addedIndices);

    TiledNavMesh* GetNavMesh() const { return m_NavMesh; }
    NavQuery* GetNavMeshQuery() const { return m_NavMeshQuery; }
    NavMeshBuildManager* GetNavMeshBuildManager() const { return m_BuildManager; }
    const SurfaceInstance* FindSurface(int32_t surfaceID) const;

private:
    SurfaceInstance* FindSurfaceMutable(int32_t surfaceID);
    void AddGeneratedOffMeshLinks(const NavMeshData& data, SurfaceInstance& surface);

    TiledNavMesh* m_NavMesh = nullptr;
    NavQuery* m_NavMeshQuery = nullptr;
    NavMeshBuildManager* m_BuildManager = nullptr;
    dynamic_array<SurfaceInstance*> m_Surfaces{kMemAI};
};

// The process's manager, created by the navigation module; null before and after.
NavMeshManager* GetNavMeshManagerPtr();
void SetNavMeshManager(NavMeshManager* manager);
