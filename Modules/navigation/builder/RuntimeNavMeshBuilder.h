#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/builder/NavMeshBuildConfig.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class NavMeshBuildOperation;
class Transform;
struct SharedMeshData;

enum BuildSourceShape : int32_t
{
    kBuildSourceMesh = 0,
    kBuildSourceTerrain = 1,
    kBuildSourceBox = 2,
    kBuildSourceSphere = 3,
    kBuildSourceCapsule = 4,
    kBuildSourceAreaBox = 5,
};

// One piece of scene geometry for a build; scripts share this 92-byte layout.
struct NavMeshBuildSource
{
    Matrix4x4f transform; // source to world
    Vector3f size;        // full size of a primitive or area box; zero for meshes
    int32_t shape;        // BuildSourceShape
    int32_t area;         // navigation area; 1 is not walkable
    int32_t sourceObjectID;
    int32_t componentID;
};
static_assert(sizeof(NavMeshBuildSource) == 92, "build source layout");

// A build's rule for a Transform and everything below it: override the area, leave
// the geometry out, or both; the nearest marked ancestor wins. Shared with scripts.
struct NavMeshBuildMarkup
{
    int32_t overrideArea;
    int32_t area;
    int32_t ignoreFromBuild;
    int32_t root; // Transform instance id
};
static_assert(sizeof(NavMeshBuildMarkup) == 16, "build markup layout");

enum SourceGeometryKind : int32_t
{
    kSourceGeometryRenderers = 0,
    kSourceGeometryColliders = 1,
};

// The markups of one collection by Transform id; every lookup also records its answer
// for the Transforms it passed on the way up, so later lookups in the subtree stop early.
class BuildMarkupCache
{
public:
    BuildMarkupCache(int32_t defaultArea, const NavMeshBuildMarkup* markups, size_t count);
    bool IsIgnored(const Transform& transform);
    int32_t GetArea(const Transform& transform);

private:
    struct Ignored
    {
        int32_t id;
        uint8_t value; // ignored
    };
    struct Area
    {
        int32_t id;
        int32_t value;
    };
    int32_t m_DefaultArea;
    dynamic_array<Ignored> m_Ignored{kMemTempAlloc};
    dynamic_array<Area> m_Areas{kMemTempAlloc};
};

// A source as the builder thread reads it, with no scene object behind it: a mesh
// source holds one reference to the mesh's shared data.
struct PreparedBuildSource
{
    Vector3f boundsMin;
    Vector3f boundsMax;
    Matrix4x4f transform; // source to world when prepared, then source to nav mesh
    uint8_t area;
    uint8_t shape;
    AABB meshBounds;
    SharedMeshData* mesh;
    Vector3f size;
};

struct NavMeshBuildConfig;
struct NavMeshBuildState;

// What voxelising one tile came to: a block of polygons, nothing walkable (an empty
// tile), or a step that failed (the tile is lost).
enum class TileBuildOutcome : int32_t
{
    kBuilt,
    kEmpty,
    kFailed,
};

// The step that voxelises tile (tileX, tileY) of a build under its own configuration
// into result (a tile block when built; left alone otherwise). Job threads.
typedef TileBuildOutcome (*TileVoxeliseStep)(NavMeshBuildState& state, const NavMeshBuildConfig& config, int32_t tileX, int32_t tileY,
    NavMeshTileData& result);

// The working record of one build.
struct NavMeshBuildState
{
    NavMeshBuildSettings settings;
    NavMeshBuildConfig config;
    dynamic_array<PreparedBuildSource> sources{kMemAI};
    Vector3f navMeshPosition{0, 0, 0};
    Quaternionf navMeshRotation{0, 0, 0, 1};
    dynamic_array<int32_t> tileCoordinates{kMemAI}; // x, y pairs
    NavMeshData::TileVector tiles;
    JobWaitHandle tileJobs;
    dynamic_array<int32_t> removedTiles{kMemAI};
    float tileCountReciprocal = 0;
    std::atomic<int32_t> tilesBuilt{0};
    // Tiles lost to a failing step (not the empty ones): a synchronous update reports them.
    std::atomic<int32_t> tilesFailed{0};
    std::atomic<bool> cancel{false};
    TileVoxeliseStep voxelise = nullptr; // Create sets RuntimeNavMeshBuilder::VoxeliseTile

    static NavMeshBuildState* Create();
    static void Destroy(NavMeshBuildState* state);
    static void Cancel(NavMeshBuildState* state);
    static bool IsTileWorkDone(const NavMeshBuildState* state);
    static float GetProgress(const NavMeshBuildState* state);
    static void ReleaseSources(void* state);
};

namespace RuntimeNavMeshBuilder
{
// Main thread: the scene's sources of one geometry kind, with the markups' areas and
// exclusions: colliders (of the root's hierarchy, else those the physics module finds
// in the bounds or the whole scene) or mesh renderers (of the root's active subtree,
// else the registered ones, culled by the bounds when asked), and then the terrain
// module's active terrains (with colliders only those whose TerrainCollider was
// collected). False, with no results, when colliders are asked for and there is no
// physics module.
bool CollectSources(int32_t layerMask, const AABB& bounds, Transform* root, bool useBounds, int32_t geometry, int32_t defaultArea,
    const NavMeshBuildMarkup* markups, size_t markupCount, dynamic_array<NavMeshBuildSource>& results);

// Main thread: one prepared source per usable source; unusable ones are logged.
void PrepareSources(NavMeshBuildState& state, const NavMeshBuildSource* sources, size_t count, const Vector3f& navMeshPosition,
    const Quaternionf& navMeshRotation, const AABB& bounds);

// Brings the sources into the nav mesh's frame, culls them, lays the tile grid over
// the build area, hashes each tile's inputs and schedules a build of every tile whose
// hash the target does not hold yet (into the state's tile-job fence).
void PrepareBuild(const NavMeshData& target, NavMeshBuildState& state, const NavMeshBuildSettings& settings, const AABB& bounds);

// Builds tile index of the state's tile list into its tile result through the
// state's voxelise step; a tile not built gets a header-only block, a failed one is
// counted in tilesFailed.
void BuildTile(NavMeshBuildState& state, int32_t index);

// Recast's road from the state's sources to one tile block: rasterise, filter, mark
// area boxes, regions, contours, polygon and detail meshes.
TileBuildOutcome VoxeliseTile(NavMeshBuildState& state, const NavMeshBuildConfig& config, int32_t tileX, int32_t tileY, NavMeshTileData& result);

// The triangles a prepared Mesh, Box, Sphere or Capsule source rasterises, in its
// transform's space (vertex positions and index triples); nothing for other shapes.
void AppendSourceTriangles(const PreparedBuildSource& source, dynamic_array<Vector3f>& vertices, dynamic_array<int32_t>& triangles);

// Main thread, after the tile jobs: removes the replaced tiles from the target and
// its loaded instances and adds the new ones.
void ApplyResults(NavMeshData& target, NavMeshBuildState& state, const AABB& bounds);

// The whole build on the calling thread; always true. A tile lost to a failing step
// becomes a header-only tile (counted in the state's tilesFailed) and the other tiles
// are applied, as an asynchronous build does.
bool UpdateNavMeshData(NavMeshData& target, const NavMeshBuildSettings& settings, const NavMeshBuildSource* sources, size_t count,
    const AABB& bounds);
// The same over a state the caller made (and destroys): its steps build the tiles.
bool UpdateNavMeshData(NavMeshData& target, NavMeshBuildState& state, const NavMeshBuildSettings& settings, const NavMeshBuildSource* sources,
    size_t count, const AABB& bounds);

// Main thread: prepares the sources and queues the rest of the build on the
// navigation manager's build manager (null without a manager). The caller holds one
// reference to the operation.
NavMeshBuildOperation* UpdateNavMeshDataAsync(NavMeshData& target, const NavMeshBuildSettings& settings, const NavMeshBuildSource* sources,
    size_t count, const AABB& bounds);
} // namespace RuntimeNavMeshBuilder
