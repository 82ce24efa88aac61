// The run-time builder from primitive sources: tiles that load and search, unchanged
// rebuilds, areas and their flags, and the sources it refuses.
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace
{
struct BuilderLog
{
    std::vector<std::string> lines;
    BuilderLog() { GetGlobalCallbacks().logMessage.Register(&BuilderLog::Receive, this); }
    ~BuilderLog() { GetGlobalCallbacks().logMessage.Unregister(&BuilderLog::Receive, this); }
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        static_cast<BuilderLog*>(self)->lines.emplace_back(record.m_Message != nullptr ? record.m_Message : "");
    }
};

NavMeshBuildSource Source(int32_t shape, const Vector3f& centre, const Vector3f& size, int32_t area = 0, int32_t objectID = 0)
{
    NavMeshBuildSource source{};
    source.transform = Matrix4x4f::identity;
    source.transform.Get(0, 3) = centre.x;
    source.transform.Get(1, 3) = centre.y;
    source.transform.Get(2, 3) = centre.z;
    source.size = size;
    source.shape = shape;
    source.area = area;
    source.sourceObjectID = objectID;
    return source;
}

// A 40 x 40 floor with its top at y 0 around the origin and a wall along x = 0 whose
// gap (z 4 to 8) is off the straight line between (-10, 0, 0) and (10, 0, 0).
std::vector<NavMeshBuildSource> FloorAndWall()
{
    return {Source(kBuildSourceBox, Vector3f(0, -0.5f, 0), Vector3f(40, 1, 40)), Source(kBuildSourceBox, Vector3f(0, 1, -8), Vector3f(0.5f, 2, 24)),
        Source(kBuildSourceBox, Vector3f(0, 1, 14), Vector3f(0.5f, 2, 12))};
}

NavMeshBuildSettings Settings(int32_t tileSize)
{
    NavMeshBuildSettings settings;
    settings.manualTileSize = 1;
    settings.tileSize = tileSize;
    return settings;
}

const AABB kBuildBounds(Vector3f(0, 0, 0), Vector3f(25, 10, 25));

struct BuiltData
{
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ~BuiltData() { DeleteObject(data); }
    bool Build(const std::vector<NavMeshBuildSource>& sources, const NavMeshBuildSettings& settings, const AABB& bounds = kBuildBounds)
    {
        return RuntimeNavMeshBuilder::UpdateNavMeshData(*data, settings, sources.data(), sources.size(), bounds);
    }
    std::multiset<int> PolygonAreas(uint32_t* flagsOfArea = nullptr, int area = -1) const
    {
        std::multiset<int> areas;
        for (const NavMeshTileData& tile : data->m_NavMeshTiles)
        {
            NavMeshTileHeader header;
            std::memcpy(&header, tile.m_MeshData.data(), sizeof(header));
            const NavMeshPoly* polys = reinterpret_cast<const NavMeshPoly*>(tile.m_MeshData.data() + sizeof(header) + size_t(header.vertCount) * 12);
            for (int i = 0; i < header.polyCount; ++i)
            {
                areas.insert(polys[i].area);
                if (flagsOfArea != nullptr && polys[i].area == area)
                    *flagsOfArea = polys[i].flags;
            }
        }
        return areas;
    }
};

float PathLength(NavQuery& query, const Vector3f& from, const Vector3f& to, NavMeshStatus& status, int& corners)
{
    PathQueryFilter filter;
    PolygonRef start = 0, end = 0;
    query.FindNearestPoly(from, Vector3f(1, 2, 1), &filter, &start, nullptr);
    query.FindNearestPoly(to, Vector3f(1, 2, 1), &filter, &end, nullptr);
    status = query.BeginPathSearch(start, end, from, to, &filter);
    while (NavMeshStatusInProgress(status))
        status = query.StepPathSearch(256, nullptr);
    int nodes = 0;
    status = query.EndPathSearch(&nodes);
    std::vector<PolygonRef> corridor(256);
    int count = 0;
    query.CopySearchPath(corridor.data(), &count, int(corridor.size()));
    std::vector<Vector3f> points(64);
    std::vector<uint8_t> flags(64);
    std::vector<PolygonRef> refs(64);
    query.BuildStraightPath(from, to, corridor.data(), count, points.data(), flags.data(), refs.data(), &corners, int(points.size()));
    float length = 0;
    for (int i = 1; i < corners; ++i)
        length += Magnitude(points[size_t(i)] - points[size_t(i - 1)]);
    return length;
}
} // namespace

TEST(RuntimeNavMeshBuilder, FloorWithAWallBuildsTilesThatLoadAndLeadAroundTheWall)
{
    BuiltData built;
    ASSERT_TRUE(built.Build(FloorAndWall(), Settings(64)));
    ASSERT_GT(built.data->m_NavMeshTiles.size(), 4u);
    for (const NavMeshTileData& tile : built.data->m_NavMeshTiles)
        EXPECT_EQ(0x40000000u, ValidateNavMeshTileData(tile.m_MeshData.data(), tile.m_MeshData.size()));
    EXPECT_EQ(Settings(64).tileSize, built.data->m_NavMeshBuildSettings.tileSize);
    EXPECT_EQ(kBuildBounds.m_Extent, built.data->m_SourceBounds.m_Extent);

    NavMeshManager manager;
    ASSERT_NE(0, manager.AddNavMeshData(built.data));
    NavMeshStatus status = 0;
    int corners = 0;
    const float length = PathLength(*manager.GetNavMeshQuery(), Vector3f(-10, 0, 0), Vector3f(10, 0, 0), status, corners);
    EXPECT_EQ(kNavMeshSuccess, status);
    EXPECT_GT(length, 20.5f);
    EXPECT_GE(corners, 4);
}

TEST(RuntimeNavMeshBuilder, UnchangedRebuildKeepsEveryTileAndTheStoredBounds)
{
    BuiltData built;
    ASSERT_TRUE(built.Build(FloorAndWall(), Settings(64)));
    std::vector<const uint8_t*> before;
    for (const NavMeshTileData& tile : built.data->m_NavMeshTiles)
        before.push_back(tile.m_MeshData.data());
    // Larger bounds over the same sources: the same build area, so the same tiles.
    ASSERT_TRUE(built.Build(FloorAndWall(), Settings(64), AABB(Vector3f(0, 0, 0), Vector3f(30, 10, 30))));
    std::vector<const uint8_t*> after;
    for (const NavMeshTileData& tile : built.data->m_NavMeshTiles)
        after.push_back(tile.m_MeshData.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(kBuildBounds.m_Extent, built.data->m_SourceBounds.m_Extent);

    // Moving the wall's gap rebuilds only the tiles the wall touches.
    std::vector<NavMeshBuildSource> moved = FloorAndWall();
    moved[2].transform.Get(0, 3) += 0.2f;
    ASSERT_TRUE(built.Build(moved, Settings(64)));
    size_t kept = 0;
    for (const NavMeshTileData& tile : built.data->m_NavMeshTiles)
        kept += std::count(before.begin(), before.end(), tile.m_MeshData.data());
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, before.size());

    // Sources all outside the bounds: every tile goes, the new bounds are stored.
    const AABB elsewhere(Vector3f(500, 0, 500), Vector3f(5, 5, 5));
    ASSERT_TRUE(built.Build(FloorAndWall(), Settings(64), elsewhere));
    EXPECT_TRUE(built.data->m_NavMeshTiles.empty());
    EXPECT_EQ(elsewhere.m_Center, built.data->m_SourceBounds.m_Center);
}

TEST(RuntimeNavMeshBuilder, AreasFlagsAndAreaBoxes)
{
    const Vector3f floorCentre(0, -0.5f, 0), floorSize(12, 1, 12);
    struct Case
    {
        const char* name;
        std::vector<NavMeshBuildSource> sources;
        std::multiset<int> expectedKinds; // the distinct areas the polygons carry
        int flagArea;
        uint32_t flags;
    };
    const Case cases[] = {
        {"area 2", {Source(kBuildSourceBox, floorCentre, floorSize, 2)}, {2}, 2, 4u},
        {"area 33 shifts by its low five bits", {Source(kBuildSourceBox, floorCentre, floorSize, 33)}, {33}, 33, 2u},
        // The larger area wins where the boxes overlap; the library's region merging
        // then gives the joined piece one area.
        {"area boxes 3 and 4 overlap: 4 wins",
            {Source(kBuildSourceBox, floorCentre, floorSize), Source(kBuildSourceAreaBox, Vector3f(-1, 0, 0), Vector3f(6, 2, 6), 3),
                Source(kBuildSourceAreaBox, Vector3f(2, 0, 0), Vector3f(4, 2, 6), 4)},
            {0, 4}, 4, 16u},
        {"an area box on the floor", {Source(kBuildSourceBox, floorCentre, floorSize), Source(kBuildSourceAreaBox, Vector3f(-1, 0, 0), Vector3f(6, 2, 6), 3)},
            {0, 3}, 3, 8u},
        {"a sphere and a capsule stand on the floor",
            {Source(kBuildSourceBox, floorCentre, floorSize), Source(kBuildSourceSphere, Vector3f(3, 0.5f, 3), Vector3f(2, 2, 2)),
                Source(kBuildSourceCapsule, Vector3f(-3, 1, -3), Vector3f(1, 3, 1))},
            {0}, 0, 1u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltData built;
        ASSERT_TRUE(built.Build(c.sources, Settings(256), AABB(Vector3f(0, 0, 0), Vector3f(8, 5, 8))));
        uint32_t flags = 0;
        const std::multiset<int> areas = built.PolygonAreas(&flags, c.flagArea);
        ASSERT_FALSE(areas.empty());
        std::multiset<int> kinds;
        for (int area : std::set<int>(areas.begin(), areas.end()))
            kinds.insert(area);
        EXPECT_EQ(c.expectedKinds, kinds);
        EXPECT_EQ(c.flags, flags);
    }
}

TEST(RuntimeNavMeshBuilder, RefusedSourcesAreLoggedAndEmptyTilesAreHeaderOnly)
{
    BuiltData other;
    BuilderLog log;
    BuiltData built;
    // Not walkable alone: no span survives, every tile is a bare header.
    ASSERT_TRUE(built.Build({Source(kBuildSourceBox, Vector3f(0, -0.5f, 0), Vector3f(12, 1, 12), 1)}, Settings(32),
        AABB(Vector3f(0, 0, 0), Vector3f(8, 5, 8))));
    ASSERT_FALSE(built.data->m_NavMeshTiles.empty());
    for (const NavMeshTileData& tile : built.data->m_NavMeshTiles)
    {
        ASSERT_EQ(72u, tile.m_MeshData.size());
        EXPECT_EQ(0x40000000u, ValidateNavMeshTileData(tile.m_MeshData.data(), tile.m_MeshData.size()));
    }
    EXPECT_TRUE(log.lines.empty());

    // A shape of no kind, a mesh source of no object and one naming an object of another
    // class: each logged, the floor still builds.
    BuiltData mixed;
    ASSERT_TRUE(mixed.Build({Source(kBuildSourceBox, Vector3f(0, -0.5f, 0), Vector3f(12, 1, 12)), Source(7, Vector3f(0, 0, 0), Vector3f(1, 1, 1)),
                                Source(kBuildSourceMesh, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0, 0),
                                Source(kBuildSourceMesh, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0, other.data->GetInstanceID())},
        Settings(256), AABB(Vector3f(0, 0, 0), Vector3f(8, 5, 8))));
    EXPECT_FALSE(mixed.PolygonAreas().empty());
    const std::vector<std::string> expected = {"RuntimeNavMeshBuilder. Source Mesh missing at index: 2", "RuntimeNavMeshBuilder. Source Mesh missing at index: 3",
        "RuntimeNavMeshBuilder. Unknown source type: 7\n"};
    EXPECT_EQ(expected, log.lines);
}

namespace
{
// Runs the manager's updates until the operation is done (the builder thread and the
// tile jobs finish on their own).
void UpdateUntilDone(NavMeshManager& manager, NavMeshBuildOperation& operation)
{
    while (!operation.IsDone())
    {
        manager.Update();
        std::this_thread::yield();
    }
}

struct ScopedNavMeshManager
{
    NavMeshManager manager;
    NavMeshManager* previous = GetNavMeshManagerPtr();
    ScopedNavMeshManager() { SetNavMeshManager(&manager); }
    ~ScopedNavMeshManager() { SetNavMeshManager(previous); }
};

// The ids of the process's threads.
std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error))
        ids.insert(task->path().filename().string());
    return ids;
}

// The names of the threads that are not among before (empty for one that has ended).
std::vector<std::string> NamesOfThreadsSince(const std::set<std::string>& before)
{
    std::vector<std::string> names;
    for (const std::string& id : ThreadIds())
    {
        if (before.count(id) != 0)
            continue;
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string line;
        std::getline(comm, line);
        names.push_back(line);
    }
    return names;
}
} // namespace

// The second update of a target queued before any manager update supersedes the first
// at once: Schedule waits for the first's plan (run by the builder thread, or by the
// waiting thread itself when the builder has not taken it yet) and cuts it from its
// target, whatever the threads have done meanwhile. Both then complete and only the
// second is applied. The plan of the second runs on the builder's thread only (nothing
// here waits for it), so once it is done that thread has started and taken its name.
TEST(NavMeshBuildManager, TwoUpdatesInAFrameBothCompleteAndTheSecondApplies)
{
    const std::set<std::string> threadsBefore = ThreadIds();
    ScopedNavMeshManager scope;
    BuiltData built;
    const std::vector<NavMeshBuildSource> sources = FloorAndWall();
    std::vector<NavMeshBuildSource> floorOnly(sources.begin(), sources.begin() + 1);
    NavMeshBuildOperation* first =
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, Settings(64), sources.data(), sources.size(), kBuildBounds);
    NavMeshBuildOperation* second =
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, Settings(64), floorOnly.data(), floorOnly.size(), kBuildBounds);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, first->m_Target); // superseded
    EXPECT_EQ(built.data, second->m_Target);
    UpdateUntilDone(scope.manager, *second);
    const std::vector<std::string> newThreads = NamesOfThreadsSince(threadsBefore);
    EXPECT_NE(newThreads.end(), std::find(newThreads.begin(), newThreads.end(), "Worker Thread")) << "the builder's thread";
    UpdateUntilDone(scope.manager, *first);
    EXPECT_EQ(1.0f, first->GetProgress());
    EXPECT_EQ(1.0f, second->GetProgress());
    EXPECT_EQ(0u, scope.manager.GetNavMeshBuildManager()->GetPendingCount());

    // Only the floor was applied: the same tiles as a synchronous build of it.
    BuiltData expected;
    ASSERT_TRUE(expected.Build(floorOnly, Settings(64)));
    ASSERT_EQ(expected.data->m_NavMeshTiles.size(), built.data->m_NavMeshTiles.size());
    for (size_t i = 0; i < expected.data->m_NavMeshTiles.size(); ++i)
        EXPECT_EQ(expected.data->m_NavMeshTiles[i].m_Hash, built.data->m_NavMeshTiles[i].m_Hash);
    first->Release();
    second->Release();
}

TEST(NavMeshBuildManager, CancelledBuildsCompleteWithoutResults)
{
    ScopedNavMeshManager scope;
    BuiltData built;
    NavMeshBuildManager& builds = *scope.manager.GetNavMeshBuildManager();
    builds.Cancel(built.data); // nothing pending: nothing happens
    const std::vector<NavMeshBuildSource> sources = FloorAndWall();
    NavMeshBuildOperation* operation =
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, Settings(64), sources.data(), sources.size(), kBuildBounds);
    ASSERT_NE(nullptr, operation);
    builds.Cancel(built.data);
    UpdateUntilDone(scope.manager, *operation);
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_TRUE(built.data->m_NavMeshTiles.empty());

    // A synchronous update cancels the target's pending builds first: the floor alone
    // stays, the pending build of floor and wall applies nothing.
    NavMeshBuildOperation* overtaken =
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, Settings(64), sources.data(), sources.size(), kBuildBounds);
    ASSERT_TRUE(built.Build({sources[0]}, Settings(64)));
    EXPECT_EQ(nullptr, overtaken->m_Target);
    UpdateUntilDone(scope.manager, *overtaken);
    BuiltData floorOnly;
    ASSERT_TRUE(floorOnly.Build({sources[0]}, Settings(64)));
    ASSERT_EQ(floorOnly.data->m_NavMeshTiles.size(), built.data->m_NavMeshTiles.size());
    for (size_t i = 0; i < floorOnly.data->m_NavMeshTiles.size(); ++i)
        EXPECT_EQ(floorOnly.data->m_NavMeshTiles[i].m_Hash, built.data->m_NavMeshTiles[i].m_Hash);
    overtaken->Release();

    // A pending build that the manager lets go of is cancelled first, then released.
    NavMeshBuildOperation* pending =
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, Settings(64), sources.data(), sources.size(), kBuildBounds);
    builds.ReleaseAll();
    EXPECT_EQ(nullptr, pending->m_Target);
    EXPECT_EQ(1, pending->GetRefCount());
    pending->Release();
    operation->Release();
}

// An operation whose builder job finds no target is finished by that job: its state is
// gone and it reads done before any update; the update then only completes it.
TEST(NavMeshBuildManager, BuilderJobFinishesAnOperationWithoutATarget)
{
    ScopedNavMeshManager scope;
    NavMeshBuildManager& builds = *scope.manager.GetNavMeshBuildManager();
    NavMeshBuildOperation* operation = QUARN_NEW(NavMeshBuildOperation, kMemAI)();
    operation->m_State = NavMeshBuildState::Create();
    builds.Schedule(operation);
    builds.Cancel(nullptr); // waits for its builder job
    EXPECT_TRUE(operation->m_Prepared.load());
    EXPECT_EQ(nullptr, operation->m_State);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_EQ(2, operation->GetRefCount());
    builds.Update();
    EXPECT_EQ(0u, builds.GetPendingCount());
    EXPECT_EQ(1, operation->GetRefCount());
    operation->Release();
}

TEST(NavMeshBuildManager, LeakedDataCleanupCancelsEveryPendingBuild)
{
    ScopedNavMeshManager scope;
    BuiltData first;
    BuiltData second;
    const std::vector<NavMeshBuildSource> sources = FloorAndWall();
    NavMeshBuildOperation* operations[] = {
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*first.data, Settings(64), sources.data(), sources.size(), kBuildBounds),
        RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*second.data, Settings(64), sources.data(), sources.size(), kBuildBounds),
    };
    scope.manager.CleanupLeakedData();
    for (NavMeshBuildOperation* operation : operations)
    {
        ASSERT_NE(nullptr, operation);
        EXPECT_EQ(nullptr, operation->m_Target);
        UpdateUntilDone(scope.manager, *operation);
        operation->Release();
    }
    EXPECT_TRUE(first.data->m_NavMeshTiles.empty());
    EXPECT_TRUE(second.data->m_NavMeshTiles.empty());
}

TEST(RuntimeNavMeshBuilder, MeshSourcesBuildAndUnreadableOnesAreSkipped)
{
    // A 12 x 12 floor quad at y 0 as a mesh, drawn from base vertex 1.
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName("floor");
    const Vector3f corners[5] = {{99, 99, 99}, {-6, 0, -6}, {-6, 0, 6}, {6, 0, 6}, {6, 0, -6}};
    mesh->SetVertices(corners, 5);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 1));
    mesh->RecalculateBounds();

    const AABB bounds(Vector3f(0, 0, 0), Vector3f(8, 5, 8));
    BuiltData built;
    ASSERT_TRUE(built.Build({Source(kBuildSourceMesh, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 5, mesh->GetInstanceID())}, Settings(256), bounds));
    const std::multiset<int> areas = built.PolygonAreas();
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.size(), areas.count(5)); // every polygon of the source's area

    // No longer readable: skipped with its name, nothing built from it.
    mesh->SetIsReadable(false);
    BuilderLog log;
    BuiltData skipped;
    ASSERT_TRUE(skipped.Build({Source(kBuildSourceMesh, Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0, mesh->GetInstanceID())}, Settings(256), bounds));
    EXPECT_TRUE(skipped.data->m_NavMeshTiles.empty());
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ("RuntimeNavMeshBuilder: Source mesh floor is skipped because it does not allow read access", log.lines[0]);
    DestroyObjectImmediate(mesh);
}

TEST(RuntimeNavMeshBuilder, MarkupsApplyToTheirSubtreesAndTheNearestWins)
{
    // root > parent > child, and a lone transform.
    const char* names[4] = {"root", "parent", "child", "lone"};
    Transform* transforms[4];
    for (Transform*& transform : transforms)
    {
        transform = static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        transform->Reset();
        transform->Awake(kAwakeComponentCreation);
    }
    transforms[1]->SetParent(transforms[0], Transform::kLocalPositionStays);
    transforms[2]->SetParent(transforms[1], Transform::kLocalPositionStays);

    const NavMeshBuildMarkup markups[3] = {
        {1, 5, 0, transforms[0]->GetInstanceID()}, // the root's subtree is area 5
        {1, 7, 0, transforms[2]->GetInstanceID()}, // the child overrides its ancestors
        {0, 0, 1, transforms[1]->GetInstanceID()}, // the parent's subtree is left out
    };
    BuildMarkupCache cache(3, markups, 3);
    const int32_t areas[4] = {5, 5, 7, 3};
    const bool ignored[4] = {false, true, true, false};
    for (int round = 0; round < 2; ++round) // the second round reads the recorded answers
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(areas[i], cache.GetArea(*transforms[i]));
            EXPECT_EQ(ignored[i], cache.IsIgnored(*transforms[i]));
        }

    // Colliders without a physics module: false and nothing; renderers: none in this scene.
    dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
    results.push_back(NavMeshBuildSource{});
    EXPECT_FALSE(RuntimeNavMeshBuilder::CollectSources(-1, kBuildBounds, nullptr, false, kSourceGeometryColliders, 0, nullptr, 0, results));
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(RuntimeNavMeshBuilder::CollectSources(-1, kBuildBounds, nullptr, false, kSourceGeometryRenderers, 0, markups, 3, results));
    transforms[2]->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    transforms[1]->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    for (Transform* transform : transforms)
        DeleteObject(transform);
}

namespace
{
NavMeshTileHeader HeaderOf(const NavMeshTileData& tile)
{
    NavMeshTileHeader header;
    std::memcpy(&header, tile.m_MeshData.data(), sizeof(header));
    return header;
}

// Tile (0, 0) is lost to a failing step; the others voxelise as always.
TileBuildOutcome FailTileAtOrigin(NavMeshBuildState& state, const NavMeshBuildConfig& config, int32_t x, int32_t y, NavMeshTileData& result)
{
    if (x == 0 && y == 0)
        return TileBuildOutcome::kFailed;
    return RuntimeNavMeshBuilder::VoxeliseTile(state, config, x, y, result);
}
} // namespace

TEST(RuntimeNavMeshBuilder, BoxSourceRasterisesTwelveTrianglesWithOnlyItsTopWalkable)
{
    PreparedBuildSource box{};
    box.transform = Matrix4x4f::identity;
    box.transform.Get(0, 3) = 3;
    box.transform.Get(2, 3) = -2;
    box.shape = kBuildSourceBox;
    box.size = Vector3f(2, 1, 2);
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<int32_t> triangles(kMemTempAlloc);
    RuntimeNavMeshBuilder::AppendSourceTriangles(box, vertices, triangles);
    ASSERT_EQ(vertices.size(), 8u);
    ASSERT_EQ(triangles.size(), 36u);
    for (const Vector3f& v : vertices)
    {
        EXPECT_EQ(std::fabs(v.x - 3), 1.0f);
        EXPECT_EQ(std::fabs(v.y), 0.5f);
        EXPECT_EQ(std::fabs(v.z + 2), 1.0f);
    }
    // Recast's slope test keeps exactly the two triangles of the top face.
    rcContext context(false);
    std::vector<uint8_t> areas(12, 0);
    rcMarkWalkableTriangles(&context, 45.0f, &vertices[0].x, 8, triangles.data(), 12, areas.data());
    for (int t = 0; t < 12; ++t)
    {
        const bool top = vertices[size_t(triangles[size_t(t) * 3])].y > 0 && vertices[size_t(triangles[size_t(t) * 3 + 1])].y > 0 &&
            vertices[size_t(triangles[size_t(t) * 3 + 2])].y > 0;
        EXPECT_EQ(areas[size_t(t)] == RC_WALKABLE_AREA, top) << t;
    }
    EXPECT_EQ(std::count(areas.begin(), areas.end(), uint8_t(RC_WALKABLE_AREA)), 2);
    // A second source appends behind the first, its indices moved past its vertices.
    RuntimeNavMeshBuilder::AppendSourceTriangles(box, vertices, triangles);
    ASSERT_EQ(triangles.size(), 72u);
    EXPECT_EQ(*std::min_element(triangles.begin() + 36, triangles.end()), 8);
    EXPECT_EQ(*std::max_element(triangles.begin() + 36, triangles.end()), 15);
}

// The synchronous update reports no failure: the lost tile is counted on the state and
// stored header-only, like an asynchronous build's.
TEST(RuntimeNavMeshBuilder, ATileLostToAFailingStepIsCountedAndTheOthersApply)
{
    BuiltData built;
    NavMeshBuildState* state = NavMeshBuildState::Create();
    state->voxelise = FailTileAtOrigin;
    const std::vector<NavMeshBuildSource> sources = FloorAndWall();
    EXPECT_TRUE(RuntimeNavMeshBuilder::UpdateNavMeshData(*built.data, *state, Settings(64), sources.data(), sources.size(), kBuildBounds));
    EXPECT_EQ(state->tilesFailed.load(), 1);
    NavMeshBuildState::Destroy(state);

    BuiltData expected;
    ASSERT_TRUE(expected.Build(sources, Settings(64)));
    ASSERT_EQ(built.data->m_NavMeshTiles.size(), expected.data->m_NavMeshTiles.size());
    int lost = 0;
    for (size_t i = 0; i < built.data->m_NavMeshTiles.size(); ++i)
    {
        const NavMeshTileHeader header = HeaderOf(built.data->m_NavMeshTiles[i]);
        if (header.x == 0 && header.y == 0)
        {
            ++lost;
            EXPECT_EQ(header.polyCount, 0);
            EXPECT_GT(HeaderOf(expected.data->m_NavMeshTiles[i]).polyCount, 0);
        }
        else
        {
            const dynamic_array<uint8_t>& a = built.data->m_NavMeshTiles[i].m_MeshData;
            const dynamic_array<uint8_t>& b = expected.data->m_NavMeshTiles[i].m_MeshData;
            EXPECT_TRUE(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) << i;
        }
    }
    EXPECT_EQ(lost, 1);
}

// Of a 10 x 10 grid of 4 m tiles a strip along its first row changes ten: progress
// climbs to a tenth while they build and is 1 once the update has applied them.
TEST(NavMeshBuildManager, ProgressIsTheShareOfGridTilesBuiltThenOne)
{
    ScopedNavMeshManager scope;
    BuiltData built;
    NavMeshBuildSettings settings = Settings(16);
    settings.manualCellSize = 1;
    settings.cellSize = 0.25f;
    const AABB bounds(Vector3f(20, 0, 20), Vector3f(19.9f, 5, 19.9f));
    std::vector<NavMeshBuildSource> sources = {Source(kBuildSourceBox, Vector3f(20, -0.5f, 20), Vector3f(40, 1, 40))};
    ASSERT_TRUE(built.Build(sources, settings, bounds));
    ASSERT_EQ(built.data->m_NavMeshTiles.size(), 100u);
    sources.push_back(Source(kBuildSourceBox, Vector3f(20, -0.5f, 1.25f), Vector3f(39, 1, 0.5f))); // inside the floor's height range
    NavMeshBuildOperation* operation = RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(*built.data, settings, sources.data(), sources.size(), bounds);
    ASSERT_NE(operation, nullptr);
    while (!operation->m_Prepared.load() || !NavMeshBuildState::IsTileWorkDone(operation->m_State))
        std::this_thread::yield();
    ASSERT_NE(operation->m_State, nullptr);
    EXPECT_EQ(operation->m_State->tiles.size(), 10u);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_FLOAT_EQ(operation->GetProgress(), 0.1f);
    UpdateUntilDone(scope.manager, *operation);
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    operation->Release();
}
