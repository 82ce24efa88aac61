/*
 * Checks the polygon path an agent follows: how new polygon lists are spliced into it, when it
 * goes stale, which corners it yields and how it shrinks as the agent moves. The splice test works
 * on bare reference numbers through Merged(), while the corridor tests each build their own
 * LinkedIslands world. There a corridor needs SetNavMesh() and Reset() before anything else is
 * asked of it; Plan() does both and then lays the full path over the single polygon that Reset()
 * leaves.
 */
#include "Modules/navigation/crowd/AgentCorridor.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/CorridorMerge.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The merge functions edit the corridor in place, so the path is copied into a temporary array and
// handed back as a vector that EXPECT_EQ can compare. The flag picks the visited merge or the
// prefix merge.
std::vector<PolygonRef> Merged(bool visited, std::vector<PolygonRef> path, std::vector<PolygonRef> list, bool* merged = nullptr)
{
    dynamic_array<PolygonRef> corridor(kMemTempAlloc);
    corridor.assign(path.data(), path.data() + path.size());
    const bool result = visited ? MergeCorridorVisited(corridor, list.data(), int32_t(list.size())) : MergeCorridorPrefix(corridor, list.data(), int32_t(list.size()));
    if (merged != nullptr)
        *merged = result;
    return std::vector<PolygonRef>(corridor.begin(), corridor.end());
}

// Two 4 × 4 grid islands (x 0..4 and 8..12) joined by one off-mesh link from (3.5, 1.5)
// to (8.5, 1.5).
struct LinkedIslands
{
    NavMeshManager manager;
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    int32_t surface = 0;
    // Tiles and link are all in the data before the manager receives it. The tile size of 4 cells
    // of one unit matches the 4 quads along each grid side.
    LinkedIslands()
    {
        data->m_NavMeshBuildSettings.cellSize = 1;
        data->m_NavMeshBuildSettings.tileSize = 4;
        data->m_NavMeshBuildSettings.agentRadius = 0.5f;
        data->m_NavMeshBuildSettings.agentClimb = 0.4f;
        // Column 1 stays empty, which leaves the gap x 4..8 that only the link crosses.
        for (int32_t column : {0, 2})
        {
            GridTileDesc desc;
            desc.tileX = column;
            desc.nx = desc.nz = 4;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            data->m_NavMeshTiles.push_back(tile);
        }
        AutoOffMeshLinkData link;
        link.m_Start = Vector3f(3.5f, 0, 1.5f);
        link.m_End = Vector3f(8.5f, 0, 1.5f);
        data->m_OffMeshLinks.push_back(link);
        surface = manager.AddNavMeshData(data);
    }
    // The surface has to leave the manager while the data still exists; the manager itself is
    // destroyed after this body, as a member.
    ~LinkedIslands()
    {
        manager.RemoveNavMeshData(surface);
        DeleteObject(data);
    }
    NavQuery& Query() { return *manager.GetNavMeshQuery(); }
    // A corridor along the path the manager finds between the two points.
    void Plan(AgentCorridor& corridor, const Vector3f& from, const Vector3f& to)
    {
        NavMeshPathRecord path;
        PathQueryFilter filter;
        // A failed ASSERT here returns from Plan() only, not from the calling test, so callers
        // check the corridor again before they use it.
        ASSERT_GT(manager.CalculatePolygonPath(path, from, to, filter), 0);
        corridor.SetNavMesh(manager.GetNavMesh());
        corridor.Reset(path.polygons[0], path.startPosition);
        corridor.SetCorridor(to, Query(), path.polygons.data(), int32_t(path.polygons.size()), path.status == NavMeshPathRecord::kPathPartial);
    }
};
}

TEST(CorridorMerge, SplicesAtTheFurthestSharedPolygon)
{
    const PolygonRef A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, X = 7, Y = 8;
    struct Case
    {
        bool visited;
        std::vector<PolygonRef> path, list, expected;
        bool merged;
    };
    // The prefix merge puts the list up to the shared polygon before the rest of the path: A B C D
    // with X Y C shares C and gives X Y C D. The visited merge walks the list backwards from its
    // end to the shared polygon: A E F shares A and gives F E A, then B C D. With nothing shared,
    // or either side empty, the path stays as it was and the result is false.
    const std::vector<Case> cases = {
        {false, {A, B, C, D}, {X, Y, C}, {X, Y, C, D}, true},
        {true, {A, B, C, D}, {A, E, F}, {F, E, A, B, C, D}, true},
        // The corridor's last polygon in the list: only it survives of the old path.
        {false, {A, B, C, D}, {X, D, Y}, {X, D}, true},
        // A shared polygon occurring twice: its later occurrence.
        {false, {A, B, C}, {B, X, B, Y}, {B, X, B, C}, true},
        {true, {A, B, C}, {B, X, B, Y}, {Y, B, C}, true},
        {false, {A, B}, {X, Y}, {A, B}, false},
        {true, {A, B}, {}, {A, B}, false},
        {false, {}, {A}, {}, false},
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        bool merged = false;
        EXPECT_EQ(cases[c].expected, Merged(cases[c].visited, cases[c].path, cases[c].list, &merged)) << c;
        EXPECT_EQ(cases[c].merged, merged) << c;
    }
}

TEST(AgentCorridor, ResetTargetsAndStaleness)
{
    LinkedIslands world;
    AgentCorridor corridor;
    corridor.SetNavMesh(world.manager.GetNavMesh());
    // Resetting to reference 0 still leaves one entry in the path, so the first polygon can be
    // read even when the corridor is invalid.
    corridor.Reset(0, Vector3f(1, 2, 3));
    ASSERT_EQ(1u, corridor.GetPath().size());
    EXPECT_EQ(0u, corridor.GetPath()[0]);
    EXPECT_FALSE(corridor.IsValid());

    PolygonRef polygon = 0;
    Vector3f point;
    PathQueryFilter filter;
    world.Query().FindNearestPoly(Vector3f(0.5f, 0, 0.5f), Vector3f(0.5f, 1, 0.5f), &filter, &polygon, &point);
    corridor.Reset(polygon, point);
    EXPECT_TRUE(corridor.IsValid());
    EXPECT_FALSE(corridor.IsStale());
    // Inside the last polygon of a fresh path: moved without a search.
    EXPECT_TRUE(corridor.MoveTargetInLastPolygon(polygon, Vector3f(0.7f, 0, 0.7f)));
    EXPECT_EQ(Vector3f(0.7f, 0, 0.7f), corridor.GetTarget());
    // Any polygon other than the path's last is refused, even for a point that was just accepted.
    EXPECT_FALSE(corridor.MoveTargetInLastPolygon(polygon + 1, Vector3f(0.7f, 0, 0.7f)));
    // Once the mesh changed the same request needs a search.
    dynamic_array<int32_t> removed;
    removed.push_back(1);
    world.manager.RemoveSurfaceTiles(world.surface, removed);
    // Nothing is called on the corridor between the removal and this check: the change to the mesh
    // alone makes it stale.
    EXPECT_TRUE(corridor.IsStale());
    EXPECT_FALSE(corridor.MoveTargetInLastPolygon(polygon, Vector3f(0.6f, 0, 0.6f)));
    // Clearing the flag accepts the mesh as it now is, although the surface still lacks the
    // removed tile.
    corridor.SetStale(false);
    EXPECT_FALSE(corridor.IsStale());
    corridor.SetStale(true);
    EXPECT_TRUE(corridor.IsStale());
}

TEST(AgentCorridor, CornersStopAtLinksAndPathLengths)
{
    LinkedIslands world;
    AgentCorridor corridor;
    // The two points lie on different islands, so the path has to go through the link.
    world.Plan(corridor, Vector3f(0.5f, 0, 3.5f), Vector3f(11.5f, 0, 1.5f));
    ASSERT_TRUE(corridor.IsValid());
    Vector3f points[4];
    uint8_t flags[4];
    PolygonRef polygons[4];
    int32_t count = 0;
    ASSERT_FALSE(NavMeshStatusFailed(corridor.FindCorners(points, flags, polygons, &count, 4, world.Query())));
    ASSERT_GE(count, 1);
    // The start corner (the agent's own place) is gone; the last corner is the link's start.
    EXPECT_EQ(0, flags[0] & AgentCorridor::kCornerStart);
    EXPECT_NE(0, flags[count - 1] & AgentCorridor::kCornerOffMeshLink);
    EXPECT_NEAR(3.5f, points[count - 1].x, 1e-4f);
    // The corners end at the link and not at the target, so the remaining length is unknown and
    // reported as infinity.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), corridor.ComputePathLength(corridor.GetPosition(), count, flags, points));
    // Without corners the length is the straight distance from the given point to the target, here
    // from the origin to (11.5, 0, 1.5), about 11.6.
    EXPECT_NEAR(Magnitude(corridor.GetTarget() - Vector3f(0, 0, 0)), corridor.ComputePathLength(Vector3f(0, 0, 0), 0, flags, points), 1e-5f);

    // Across the link: the path begins after it, the position at its far end.
    Vector3f start, end;
    // The link is named by the reference FindCorners() stored with the last corner, so the corners
    // must be fetched before the crossing.
    ASSERT_TRUE(corridor.MoveOverOffMeshLink(polygons[count - 1], corridor.GetPosition(), start, end, world.Query()));
    EXPECT_NEAR(8.5f, end.x, 1e-4f);
    EXPECT_EQ(end, corridor.GetPosition());
    EXPECT_FALSE(IsOffMeshRef(corridor.GetFirstPolygon()));
    ASSERT_FALSE(NavMeshStatusFailed(corridor.FindCorners(points, flags, polygons, &count, 4, world.Query())));
    ASSERT_GE(count, 1);
    EXPECT_NE(0, flags[count - 1] & AgentCorridor::kCornerEnd);
    // Link end and target both have z 1.5, so the way is one straight line of 3 units and the path
    // length equals the plain distance.
    EXPECT_NEAR(Magnitude(points[count - 1] - corridor.GetPosition()), corridor.ComputePathLength(corridor.GetPosition(), count, flags, points), 1e-3f);
    // A link no longer in the path is refused.
    EXPECT_FALSE(corridor.MoveOverOffMeshLink(polygons[0] + 12345, corridor.GetPosition(), start, end, world.Query()));
}

TEST(AgentCorridor, MovingDropsThePolygonsLeftBehind)
{
    LinkedIslands world;
    AgentCorridor corridor;
    world.Plan(corridor, Vector3f(0.5f, 0, 0.5f), Vector3f(3.5f, 0, 0.5f));
    // Quads are one unit wide, so x 0.5 to 3.5 along one row crosses four of them.
    ASSERT_EQ(4u, corridor.GetPath().size());
    // Taken before the move, which drops the polygon in front of it.
    const PolygonRef second = corridor.GetPath()[1];
    PathQueryFilter filter;
    // x 1.5 lies in the second quad: the first is dropped and three remain.
    corridor.MovePosition(Vector3f(1.5f, 0, 0.5f), world.Query(), filter);
    EXPECT_EQ(3u, corridor.GetPath().size());
    EXPECT_EQ(second, corridor.GetFirstPolygon());
    EXPECT_NEAR(1.5f, corridor.GetPosition().x, 1e-4f);
    // Into the wall at z < 0: stopped on the mesh.
    corridor.MovePosition(Vector3f(1.5f, 0, -3.0f), world.Query(), filter);
    EXPECT_NEAR(0.0f, corridor.GetPosition().z, 1e-4f);
    // Keeps just one polygon of the path and puts the position on the target, with no walk
    // between.
    corridor.CollapseToTarget();
    EXPECT_EQ(1u, corridor.GetPath().size());
    EXPECT_EQ(corridor.GetTarget(), corridor.GetPosition());
}
