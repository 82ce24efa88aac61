#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Modules/navigation/crowd/NeighbourGrid.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <limits>

class CrowdSimulation;
class GameObject;
class NavMeshAgent;
class NavMeshObstacle;
class OffMeshLink;
class NavMeshBuildManager;
class NavMeshCarving;
struct NavMeshPathRecord;
struct PathQueryFilter;
class NavMeshData;
class NavMeshHeightQuery;
class NavQuery;
class TiledNavMesh;
struct NavMeshBuildSettings;
struct NavMeshTileData;

// A query's answer, in the layout scripts receive (36 bytes).
struct NavMeshHit
{
    Vector3f position{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Vector3f normal{0, 0, 0};
    float distance = std::numeric_limits<float>::infinity();
    int32_t mask = 0;
    int32_t hit = 0;
};
static_assert(sizeof(NavMeshHit) == 36, "NavMeshHit is copied to scripts as it is");

// The loaded meshes as triangles: one area per triangle, three indices per triangle.
struct NavMeshTriangulationData
{
    dynamic_array<int32_t> areas{kMemDynamicArray};
    dynamic_array<int32_t> indices{kMemDynamicArray};
    dynamic_array<Vector3f> vertices{kMemDynamicArray};
};

// A link that a script adds by value (44 bytes, the script side's layout): the end points
// in the link's own frame, the cost (negative: the area's), whether it can be crossed
// both ways, its width, area and agent type.
struct NavMeshLinkData
{
    Vector3f startPosition{0, 0, 0};
    Vector3f endPosition{0, 0, 0};
    float costModifier = -1.0f;
    int32_t bidirectional = 1;
    float width = 0.0f;
    int32_t area = 0;
    int32_t agentTypeID = 0;
};
static_assert(sizeof(NavMeshLinkData) == 44, "NavMeshLinkData is copied from scripts as it is");

// The navigation manager: the one process-wide owner of the run-time nav mesh, the
// scripts' NavQuery, the NavMeshBuildManager, the loaded NavMeshData instances
// (surfaces) and which scene loaded which data. The nav mesh and its query exist only
// while something needs them: they are made when a surface is added and dropped again
// when the last one goes. Main thread only.
class NavMeshManager
{
public:
    struct SurfaceInstance
    {
        int32_t m_SurfaceID = 0;
        NavMeshData* m_Data = nullptr;
        dynamic_array<PolygonRef> m_TileRefs;
        dynamic_array<PolygonRef> m_LinkRefs; // links made of the data's generated ones, in its order
        int32_t m_OwnerID = 0;
    };

    // Which scene loaded which data, and the surface it got (0 when the load failed).
    struct SceneDataBinding
    {
        NavMeshData* m_Data = nullptr;
        int32_t m_SceneHandle = 0;
        int32_t m_SurfaceID = 0;
    };

    // A tile's bounds in its surface's local frame, for the carving.
    struct TileBoundsRecord
    {
        Vector3f m_Min;
        Vector3f m_Max;
        int32_t m_SurfaceID = 0;
        int32_t m_TileIndex = 0;
    };

    // A registered obstacle: its carving slot (-1 while not carved) and its crowd
    // avoidance obstacle (0 while it has none).
    struct ObstacleEntry
    {
        NavMeshObstacle* m_Obstacle = nullptr;
        int32_t m_CarveHandle = -1;
        CrowdHandle m_CrowdHandle = 0;
    };

    // One slot of the script link table. The version (1 to 65535, never 0) moves on each
    // time the slot's link is removed, so older handles of the slot stop validating;
    // m_NextFree chains the free slots (-1 ends the list) and is 0 while in use.
    struct LinkSlot
    {
        uint32_t m_Version = 1;
        int32_t m_NextFree = -1;
        PolygonRef m_ConnectionRef = 0;
    };
    // Slot indices 0 to 65534: a handle's low 16 bits.
    static constexpr int32_t kMaxLinkSlots = 65535;
    // The table's storage ("AI", 16-byte aligned).
    typedef dynamic_array<LinkSlot, 16> LinkTable;

    static constexpr float kDefaultAvoidancePredictionTime = 2.0f;
    static constexpr int32_t kDefaultPathfindingIterationsPerFrame = 100;

    NavMeshManager();
    ~NavMeshManager();
    NavMeshManager(const NavMeshManager&) = delete;
    NavMeshManager& operator=(const NavMeshManager&) = delete;

    // The navigation stage (before the scripts' Update): works on the loaded meshes,
    // then applies finished builds.
    void UpdateNavigation();
    // The crowd's step alone (the navigation stage runs it when time moves): the agents' moved
    // Transforms are taken in, the crowd moves, the agents' Transforms are written back.
    void UpdateCrowd(float dt);
    // The obstacle stage (after the scripts' Update).
    void UpdateObstacleStage();
    // The build manager's step alone (kept for callers that only build).
    void Update() { UpdateNavigation(); }

    // Agents register while enabled on an active GameObject; the index is the agent's
    // place in the unordered list (removal moves the last agent into the hole and fixes
    // its index; the removed index becomes -1). Registering never makes the nav mesh.
    void RegisterAgent(NavMeshAgent& agent, int32_t& index);
    void UnregisterAgent(int32_t& index);
    const dynamic_array<NavMeshAgent*>& GetAgents() const { return m_Agents; }
    // Obstacles and OffMeshLink components register the same way; both make the nav mesh
    // when there is none, and their removal cleans it up when nothing else needs it. An
    // agent and an obstacle registered on one GameObject warn, from whichever comes
    // second.
    void RegisterObstacle(NavMeshObstacle& obstacle, int32_t& index);
    void UnregisterObstacle(int32_t& index);
    const dynamic_array<ObstacleEntry>& GetObstacles() const { return m_Obstacles; }
    void RegisterOffMeshLink(OffMeshLink& link, int32_t& index);
    void UnregisterOffMeshLink(int32_t& index);
    const dynamic_array<OffMeshLink*>& GetOffMeshLinks() const { return m_OffMeshLinks; }
    // The obstacle pass: the Transform changes reach the obstacles, each steps its carve
    // state and becomes (or stops being) a crowd avoidance obstacle; dt is the frame's.
    void UpdateObstacles(float dt);
    // The OffMeshLink components' rebuilds of a navigation frame (UpdateIfNeeded while
    // playing, UpdatePositions otherwise); agents crossing a rebuilt component's
    // connection are moved onto the new one.
    void UpdateOffMeshLinks(bool playing);

    // Script links: a handle ((version << 16) | slot, never 0) or 0 for area 1, an area
    // outside 0-31 or a full table ("Failed to allocate NavMeshLink. Exceeding maximum
    // count of 65535."). A link the nav mesh refuses still gets a handle.
    int32_t AddLink(const NavMeshLinkData& link, const Vector3f& position, const Quaternionf& rotation);
    void RemoveLink(int32_t handle);
    bool IsValidLinkHandle(int32_t handle) const;
    int32_t GetLinkOwner(int32_t handle) const;
    bool SetLinkOwner(int32_t handle, int32_t ownerID);
    int32_t GetLinkSlotCount() const { return int32_t(m_LinkSlots.size()); }
    // For an authoring host's end of play: removes the surfaces no scene names and every
    // script link, with a warning counting each, and frees the link table. The player
    // never calls it.
    void CleanupLeakedData();
    PolygonRef GetLinkConnection(int32_t handle) const;
    // Connections of OffMeshLink components (world ends, up (0, 1, 0), width 0); 0 without
    // a nav mesh, for an area outside 0-31 or when the mesh refuses.
    PolygonRef AddOffMeshConnection(const Vector3f& start, const Vector3f& end, int32_t ownerID, bool bidirectional, int32_t area, int32_t agentTypeID);
    void RemoveOffMeshConnection(PolygonRef reference);
    bool GetOffMeshConnectionEndpoints(PolygonRef reference, Vector3f& start, Vector3f& end) const;
    void SetOffMeshConnectionCost(PolygonRef reference, float cost);
    bool IsOffMeshConnectionOccupied(PolygonRef reference) const;
    // Every agent without a crowd agent tries to get one (after tiles arrive); every
    // agent drops its crowd agent (before the mesh goes).
    void NotifyNavMeshAdded();
    void NotifyNavMeshCleanup();
    // Moves the agent's crowd agent to where its Transform puts it.
    void SyncAgentFromTransform(NavMeshAgent& agent, int32_t workerQuery = 0);
    // The moves and scale changes of the agents' Transforms since the last frame reach
    // the crowd; after the crowd's step the agents' Transforms are written in batches
    // that never split a hierarchy.
    void ApplyAgentTransformChanges();
    void WriteAgentTransforms(float dt);
    // The batch ends ([begin, end) pairs) for agents whose hierarchies, sorted, are
    // given: min(n / 10 + 1, 16) batches of about equal size, each extended to the end of
    // its hierarchy's run.
    static void ComputeWriteBatches(const void* const* sortedHierarchies, size_t count, dynamic_array<size_t>& ends);
    // The owner instance id of a link polygon (the link's) or of a ground polygon (its
    // surface's); 0 without one.
    int32_t GetPolygonOwner(PolygonRef polygon) const;
    // Switches a link on (flags 1 << area) or off (flags 0).
    void SetOffMeshConnectionActivated(PolygonRef link, bool activated);
    // The synchronous carve after a surface is loaded or its tiles replaced: the batch in
    // flight lands, the obstacles are brought up to date and the surface's tiles under
    // carving obstacles are carved before it returns. Nothing without carving.
    void CarveSurfaceNow(int32_t surfaceID);
    // Made with the first nav mesh; lives as long as the manager.
    void EnsureCarving();
    NavMeshCarving* GetCarving() const { return m_Carving; }
    // The batch of carve jobs in flight lands (every path that changes tiles first
    // calls this).
    void ApplyCarving();

    // The nav mesh, its query and the height query, made on demand with the crowd bound
    // to them; a failure logs "Creating NavMesh failed: '<reason>'" and leaves the
    // manager without a mesh.
    void CreateNavMesh();
    // Drops the mesh, its queries and every surface record; the scene bindings, the build
    // manager and the two settings' defaults come back.
    void CleanupMesh();
    // CleanupMesh when no surface is loaded and the mesh holds no off-mesh link.
    void CleanupIfEmpty();

    // The surface id, or 0 (after logging) when a tile cannot be loaded.
    int32_t AddNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation);
    int32_t AddNavMeshData(NavMeshData* data);
    void RemoveNavMeshData(int32_t surfaceID);
    bool IsValidNavMeshDataHandle(int32_t surfaceID) const { return FindSurface(surfaceID) != nullptr; }
    void PurgeNavMeshData(NavMeshData* data);
    bool SetSurfaceOwner(int32_t surfaceID, int32_t ownerID);
    int32_t GetSurfaceOwner(int32_t surfaceID) const;

    // Scenes: a scene's data is loaded once however many scenes name it.
    void AddSceneNavMeshData(int32_t sceneHandle, NavMeshData* data);
    void RemoveSceneNavMeshData(int32_t sceneHandle);
    void MoveSceneBindings(int32_t sourceScene, int32_t destinationScene);
    const dynamic_array<SceneDataBinding>& GetSceneBindings() const { return m_SceneBindings; }

    void GetSurfaceIDsForData(const NavMeshData* data, dynamic_array<int32_t>& ids) const;
    void RemoveSurfaceTiles(int32_t surfaceID, const dynamic_array<int32_t>& tileIndices);
    void UpdateNavMeshData(int32_t surfaceID, const NavMeshBuildSettings& settings, const dynamic_array<int32_t>& addedIndices);

    // Carving support: tile bounds from the tiles' headers, a surface's settings and
    // tiles, and replacing one loaded tile by another.
    void CollectTileBounds(dynamic_array<TileBoundsRecord>& out) const;
    const NavMeshBuildSettings* GetSurfaceBuildSettings(int32_t surfaceID) const;
    const NavMeshTileData* GetTileData(int32_t surfaceID, int32_t tileIndex) const;
    // One tile out, the data's own tile back in (nothing when it is in already), or a
    // carved copy in its place (the mesh owns and frees the bytes; freed here when the
    // mesh refuses them).
    void RemoveSurfaceTile(int32_t surfaceID, int32_t tileIndex);
    void RestoreSurfaceTile(int32_t surfaceID, int32_t tileIndex);
    void AddCarvedTile(int32_t surfaceID, int32_t tileIndex, uint8_t* bytes, int32_t size);

    // Settings the scripts set: a prediction time below 0 (or NaN) stores 0, an
    // iteration budget below 0 stores 0.
    void SetAvoidancePredictionTime(float seconds);
    float GetAvoidancePredictionTime() const { return m_AvoidancePredictionTime; }
    void SetPathfindingIterationsPerFrame(int32_t iterations);
    int32_t GetPathfindingIterationsPerFrame() const { return m_PathfindingIterationsPerFrame; }
    // Search half sizes for queries without agent settings: the last loaded data's.
    const Vector3f& GetDefaultQueryExtents() const { return m_QueryExtents; }
    const Vector3f& GetDefaultLinkQueryExtents() const { return m_LinkQueryExtents; }

    // Queries over the loaded meshes with the manager's own query; without a mesh each
    // reports a miss. Search boxes come from the filter's agent type (the project's
    // build settings), else from the last loaded data.
    bool Raycast(NavMeshHit& hit, const Vector3f& source, const Vector3f& target, const PathQueryFilter& filter);
    bool FindClosestEdge(NavMeshHit& hit, const Vector3f& source, const PathQueryFilter& filter);
    bool SamplePosition(NavMeshHit& hit, const Vector3f& source, const PathQueryFilter& filter, float maxDistance);
    // The polygon count of the path found (0, the path untouched, when none could start).
    int32_t CalculatePolygonPath(NavMeshPathRecord& path, const Vector3f& source, const Vector3f& target, const PathQueryFilter& filter);
    int32_t CalculatePathCorners(Vector3f* corners, int32_t capacity, const NavMeshPathRecord& path);
    bool MapLocation(PolygonRef& ref, Vector3f& point, const Vector3f& position, const Vector3f& extents, const PathQueryFilter& filter);
    void Triangulate(NavMeshTriangulationData& out);
    // (radius, height, radius) and (radius, climb, radius) of the agent type; unknown
    // types (other than -1, any type) log "NavMeshBuildSettings for agent type ID: %d
    // wasn't found" and get the manager's defaults.
    Vector3f GetQueryExtents(int32_t agentTypeID) const;
    Vector3f GetLinkQueryExtents(int32_t agentTypeID) const;

    TiledNavMesh* GetNavMesh() const { return m_NavMesh; }
    NavQuery* GetNavMeshQuery() const { return m_NavMeshQuery; }
    NavMeshHeightQuery* GetHeightQuery() const { return m_HeightQuery; }
    // Made with the first nav mesh; lives as long as the manager.
    CrowdSimulation* GetCrowd() const { return m_Crowd; }
    // The area's cost for the crowd's new agents (from the project settings).
    void SetAreaCost(int32_t area, float cost);
    NavMeshBuildManager* GetNavMeshBuildManager() const { return m_BuildManager; }
    const SurfaceInstance* FindSurface(int32_t surfaceID) const;
    const dynamic_array<SurfaceInstance*>& GetSurfaces() const { return m_Surfaces; }

private:
    static void WarnAgentAndObstacle(const GameObject& gameObject);
    SurfaceInstance* FindSurfaceMutable(int32_t surfaceID);
    int32_t LoadNavMeshData(NavMeshData* data, const Vector3f& position, const Quaternionf& rotation);
    void AddGeneratedOffMeshLinks(const NavMeshData& data, SurfaceInstance& surface);
    void CreateNavMeshFailed(const char* reason);
    bool InitializeCrowd();
    void DestroySurfaces();

    float m_AvoidancePredictionTime = kDefaultAvoidancePredictionTime;
    int32_t m_PathfindingIterationsPerFrame = kDefaultPathfindingIterationsPerFrame;
    Vector3f m_QueryExtents{0.5f, 2.0f, 0.5f};
    Vector3f m_LinkQueryExtents{0.5f, 0.4f, 0.5f};
    NavMeshBuildManager* m_BuildManager = nullptr;
    TiledNavMesh* m_NavMesh = nullptr;
    NavQuery* m_NavMeshQuery = nullptr;
    NavMeshHeightQuery* m_HeightQuery = nullptr;
    CrowdSimulation* m_Crowd = nullptr;
    NavMeshCarving* m_Carving = nullptr;
    dynamic_array<SurfaceInstance*> m_Surfaces{kMemAI};
    dynamic_array<SceneDataBinding> m_SceneBindings{kMemDynamicArray};
    dynamic_array<NavMeshAgent*> m_Agents{kMemDynamicArray};
    dynamic_array<ObstacleEntry> m_Obstacles{kMemDynamicArray};
    dynamic_array<OffMeshLink*> m_OffMeshLinks{kMemDynamicArray};
    int32_t m_FreeLinkSlot = -1;
    LinkTable m_LinkSlots{kMemAI};
};

// The process's manager, created by the NavMeshSettings class initialiser; null before
// and after.
NavMeshManager* GetNavMeshManagerPtr();
void SetNavMeshManager(NavMeshManager* manager);
// Creates the manager and writes its two stages into the player loop (entries 57 and
// 64); Destroy undoes both. Creating twice keeps the first.
void CreateNavMeshManager();
void DestroyNavMeshManager();

constexpr int32_t kPlayerLoopNavigation = 57;
constexpr int32_t kPlayerLoopNavMeshObstacles = 64;

// Every allocation of the manager's own services (nav mesh, query, surfaces) goes
// through this function, label "AI", null on failure. Tests put one in that fails.
typedef void* (*NavMeshManagerAllocator)(size_t size);
void SetNavMeshManagerAllocator(NavMeshManagerAllocator allocator); // null restores the default
