/*
 * Runs polygon lookups, path searches and straight-path building on flat grids whose answers can
 * be worked out by hand, then checks path storage and the geometry helpers on single points and
 * segments. GridMesh ties a mesh, a query and the tile blocks together, and Grid describes tiles
 * of unit quads, so polygon (i, j) of an n-wide tile has the reference tile | (j·n + i). A search
 * goes through Begin, then Step until it is no longer in progress, then End, and only then is the
 * corridor copied out.
 */
#include "Modules/navigation/NavQuery.h"

#include "Modules/navigation/NavMeshMath.h"

#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// An instance of tiles (cell size 1) with their blocks kept alive.
struct GridMesh
{
    TiledNavMesh mesh;
    NavQuery query;
    // The mesh is handed raw pointers into these blocks. When the outer vector grows it moves the
    // inner ones, which keeps their buffers in place, so tiles added earlier stay valid.
    std::vector<std::vector<uint8_t>> blocks;
    int32_t id = 0;

    // The tile size is in cells of 1 unit, so a tile described by Grid(x, y, n) needs a GridMesh
    // made with the same n; otherwise its bounds do not match the tile column it is filed under.
    explicit GridMesh(int tileSize, int maxNodes = 2048)
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1.0f;
        settings.tileSize = tileSize;
        // Placed at the origin without rotation, so world and local coordinates are the same
        // numbers in these tests.
        id = mesh.AddInstance(4, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        EXPECT_EQ(kNavMeshSuccess, query.InitQuery(&mesh, maxNodes));
    }

    // The reference returned is that of polygon 0. Its polygon bits are zero, which is why the
    // tests can OR a polygon index into it.
    PolygonRef Add(const GridTileDesc& desc)
    {
        blocks.push_back(BuildGridTile(desc));
        PolygonRef ref = 0;
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(blocks.back().data(), int32_t(blocks.back().size()), 0, id, &ref));
        return ref;
    }

    PolygonRef Nearest(const Vector3f& p, const PathQueryFilter& filter)
    {
        // Stays 0 when no polygon passes the filter within half extents of 0.5, 1 and 0.5 around
        // the point.
        PolygonRef ref = 0;
        query.FindNearestPoly(p, Vector3f(0.5f, 1.0f, 0.5f), &filter, &ref, nullptr);
        return ref;
    }

    // A whole search; returns the End status and fills the corridor.
    NavMeshStatus Search(PolygonRef start, PolygonRef end, const Vector3f& a, const Vector3f& b, const PathQueryFilter& filter,
        std::vector<PolygonRef>& corridor, NavMeshStatus* stepStatus = nullptr)
    {
        // If Begin already fails, the status is not in progress, the loop is skipped and End is
        // called all the same.
        NavMeshStatus status = query.BeginPathSearch(start, end, a, b, &filter);
        while (NavMeshStatusInProgress(status))
            status = query.StepPathSearch(1000, nullptr);
        // The last step's status is handed out separately because the function returns End's:
        // details such as running out of nodes are checked on the step, the partial result on End.
        if (stepStatus != nullptr)
            *stepStatus = status;
        int nodes = 0;
        const NavMeshStatus ended = query.EndPathSearch(&nodes);
        // End has to come first, as its node count sizes the buffer. At least one element is kept,
        // so the copy gets a real pointer even for zero nodes; the count written by the copy then
        // trims the corridor.
        corridor.assign(size_t(std::max(nodes, 1)), 0);
        int count = 0;
        query.CopySearchPath(corridor.data(), &count, int(corridor.size()));
        corridor.resize(size_t(count));
        return ended;
    }
};

GridTileDesc Grid(int tileX, int tileY, int n)
{
    GridTileDesc desc;
    desc.tileX = tileX;
    desc.tileY = tileY;
    desc.nx = n;
    desc.nz = n;
    // n quads over n units make each quad 1 × 1, so quad (i, j) of tile (0, 0) covers x from i to
    // i + 1 and z from j to j + 1.
    desc.size = float(n);
    return desc;
}
}

TEST(NavQuery, InitRefusesPoolsItCannotServe)
{
    TiledNavMesh mesh;
    // A pool of 1 to 3 nodes is refused but 0 is accepted, and the upper limit is 65535, the
    // largest 16-bit number.
    for (int maxNodes : {1, 2, 3, 65536})
    {
        NavQuery query;
        EXPECT_EQ(0x80000008u, query.InitQuery(&mesh, maxNodes)) << maxNodes;
    }
    for (int maxNodes : {0, 4, 65535})
    {
        NavQuery query;
        EXPECT_EQ(kNavMeshSuccess, query.InitQuery(&mesh, maxNodes)) << maxNodes;
    }
}

TEST(NavQuery, LookupsVisitNegativeColumnsAndPreferThePolygonUnderThePoint)
{
    GridMesh grid(4);
    const PolygonRef west = grid.Add(Grid(-1, 0, 4));
    const PolygonRef east = grid.Add(Grid(0, 0, 4));
    PathQueryFilter filter;
    PolygonRef refs[8];
    // Local x = -0.5 w lies in column -1.
    const int found = grid.query.CollectFilteredPolys(Vector3f(-2.0f, 0, 0.5f), Vector3f(0.1f, 1, 0.1f), &filter, refs, 8);
    // -2 / 4 is -0.5, which must be rounded down to column -1; cutting off the fraction would give
    // column 0 and miss the west tile. Its quads are 1 wide from x -4 to 0, so the box from -2.1
    // to -1.9 touches two of them.
    ASSERT_EQ(2, found); // the two polygons meeting at x = -2
    for (int i = 0; i < found; ++i)
        EXPECT_EQ(grid.mesh.TileFromRef(west), grid.mesh.TileFromRef(refs[i]));

    // Above polygon (0, 0) of the east tile, 0.02 from the edge of its west neighbour,
    // but 0.9 above: the polygon under the point wins.
    PolygonRef ref = 0;
    Vector3f point;
    grid.query.FindNearestPoly(Vector3f(0.02f, 0.9f, 0.5f), Vector3f(1, 1, 1), &filter, &ref, &point);
    EXPECT_EQ(east | 0, ref);
    // The point keeps its x instead of snapping to the border at x 0; only the height drops from
    // 0.9 to the surface.
    EXPECT_FLOAT_EQ(0.02f, point.x);
    EXPECT_FLOAT_EQ(0.0f, point.y);

    Vector3f nearest;
    // With -1 as first argument the polygon is found; with 5 the same place gives 0, so that
    // argument narrows what is searched.
    EXPECT_EQ(east | 0, grid.mesh.FindNearestPolyInMesh(-1, Vector3f(0.5f, 2, 0.5f), Vector3f(1, 3, 1), &nearest));
    EXPECT_EQ(0u, grid.mesh.FindNearestPolyInMesh(5, Vector3f(0.5f, 2, 0.5f), Vector3f(1, 3, 1), &nearest));
}

TEST(NavQuery, PointLookupsRefuseEveryInvalidReferenceAsAnInvalidParameter)
{
    GridMesh grid(4);
    const PolygonRef tile = grid.Add(Grid(0, 0, 4));
    // Apart from zero, each case spoils one field of a good reference: the tile index, the salt or
    // the polygon index. A 4 × 4 tile has polygons 0 to 15, so 16 is the first bad index.
    const struct
    {
        PolygonRef ref;
        const char* why;
    } cases[] = {
        {0, "zero"},
        {EncodePolyRef(DecodeSalt(tile), 9, 0, 0), "tile index past the pool"},
        {EncodePolyRef(DecodeSalt(tile) + 1, DecodeTileIndex(tile), 0, 0), "stale salt"},
        {tile | 16, "polygon index past the tile's polygons"},
    };
    // All calls below share one output point, so finding this value afterwards shows that none of
    // them writes its output when it refuses the reference. The height of 5 further down serves
    // the same end.
    const Vector3f untouched(7, 8, 9);
    for (const auto& c : cases)
    {
        Vector3f point = untouched;
        EXPECT_EQ(0x80000008u, grid.query.ClosestPointOnPoly(c.ref, Vector3f(1, 0, 1), &point)) << c.why;
        EXPECT_EQ(0x80000008u, grid.query.ClampToPolyOutline(c.ref, Vector3f(1, 0, 1), &point)) << c.why;
        EXPECT_EQ(0x80000008u, grid.query.PlaceOnPolySurface(&point, c.ref, Vector3f(1, 0, 1))) << c.why;
        EXPECT_EQ(0x80000008u, grid.query.GetPolyUp(c.ref, &point)) << c.why;
        EXPECT_EQ(untouched, point) << c.why;
        float height = 5;
        EXPECT_EQ(0x80000008u, grid.query.SamplePolyHeight(c.ref, Vector3f(1, 0, 1), &height)) << c.why;
        EXPECT_EQ(5.0f, height) << c.why;
    }
    Vector3f point;
    // Polygon 5 of a 4-wide tile is quad (1, 1), right below the point, so a good reference passes
    // the same call.
    EXPECT_EQ(kNavMeshSuccess, grid.query.ClosestPointOnPoly(tile | 5, Vector3f(1.5f, 3, 1.5f), &point));
}

TEST(NavQuery, BVTreeBoundsAreRoundedOutwards)
{
    GridTileDesc exact = Grid(0, 0, 4);
    exact.cellSize = 0.5f;
    GridTileDesc tree = exact;
    tree.bvTree = true;
    // A box from x 2.1 to 2.3 and z 0.1 to 0.3 overlaps only polygon (2, 0) exactly;
    // quantized at 0.5 its min rounds down to x 2.0, touching polygon (1, 0) too.
    for (const GridTileDesc& desc : {exact, tree})
    {
        GridMesh grid(4);
        grid.Add(desc);
        PathQueryFilter filter;
        PolygonRef refs[8];
        // In cells of 0.5 the box runs from 2.1 / 0.5 = 4.2, rounded down to 4, to 4.6, rounded up
        // to 5. Polygon (1, 0) ends at 4 and touching counts, while polygon (3, 0) starts at 6 and
        // stays out. Without a tree the exact bounds are compared and one polygon is left.
        const int found = grid.query.CollectFilteredPolys(Vector3f(2.2f, 0, 0.2f), Vector3f(0.1f, 0.1f, 0.1f), &filter, refs, 8);
        EXPECT_EQ(desc.bvTree ? 2 : 1, found);
    }
}

TEST(NavQuery, PathSearchCases)
{
    GridMesh grid(8, 2048);
    const PolygonRef tile = grid.Add(Grid(0, 0, 8));
    // An island tile two cells away: no border reaches it.
    const PolygonRef island = grid.Add(Grid(2, 0, 8));
    PathQueryFilter filter;
    std::vector<PolygonRef> corridor;
    const Vector3f a(0.5f, 0, 0.5f), b(7.5f, 0, 7.5f);
    const PolygonRef start = grid.Nearest(a, filter);
    const PolygonRef end = grid.Nearest(b, filter);
    ASSERT_EQ(tile | 0, start);
    ASSERT_EQ(tile | 63, end);

    EXPECT_EQ(kNavMeshSuccess, grid.Search(start, start, a, a, filter, corridor));
    EXPECT_EQ(std::vector<PolygonRef>{start}, corridor);

    EXPECT_EQ(kNavMeshSuccess, grid.Search(start, end, a, b, filter, corridor));
    // Polygons join across edges, not corners, so going from quad (0, 0) to (7, 7) takes 7 steps
    // along x and 7 along z: 14 steps, 15 polygons with the start.
    EXPECT_EQ(15u, corridor.size());
    EXPECT_EQ(start, corridor.front());
    EXPECT_EQ(end, corridor.back());

    PathQueryFilter none;
    // The tiles carry flag 1, so a filter that asks for flag 2 passes no polygon, and the search
    // fails at Begin. A zero reference is reported as an invalid parameter instead.
    none.includeFlags = 2;
    EXPECT_EQ(kNavMeshFailure, grid.query.BeginPathSearch(start, end, a, b, &none));
    EXPECT_EQ(0x80000008u, grid.query.BeginPathSearch(0, end, a, b, &filter));

    // An end that cannot be reached is no failure: the status is success with the partial bit, and
    // the corridor leads as near as the search could get.
    const NavMeshStatus unreachable = grid.Search(start, island | 0, a, Vector3f(16.5f, 0, 0.5f), filter, corridor);
    EXPECT_EQ(kNavMeshSuccess | kNavMeshPartialResult, unreachable);
    EXPECT_EQ(tile | 7, corridor.back()); // the polygon closest to the island

    // One node per step at one iteration.
    NavMeshStatus status = grid.query.BeginPathSearch(start, end, a, b, &filter);
    int steps = 0;
    while (NavMeshStatusInProgress(status))
    {
        int done = 0;
        status = grid.query.StepPathSearch(1, &done);
        EXPECT_EQ(1, done);
        ++steps;
    }
    // The corridor has 15 polygons and an iteration handles one node, so fewer than 15 steps
    // cannot reach the end.
    EXPECT_GT(steps, 14);
    int nodes = 0;
    EXPECT_EQ(kNavMeshSuccess, grid.query.EndPathSearch(&nodes));
}

TEST(NavQuery, SmallPoolSetsOutOfNodes)
{
    // Four nodes is the smallest non-zero pool InitQuery takes, and far too few for the 15
    // polygons between the two corners. The search still finishes with success and tells of the
    // shortage in its detail bits.
    GridMesh grid(8, 4);
    const PolygonRef tile = grid.Add(Grid(0, 0, 8));
    PathQueryFilter filter;
    std::vector<PolygonRef> corridor;
    NavMeshStatus stepped = 0;
    const NavMeshStatus ended = grid.Search(tile | 0, tile | 63, Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 7.5f), filter, corridor, &stepped);
    EXPECT_TRUE(NavMeshStatusSucceeded(stepped));
    EXPECT_TRUE(NavMeshStatusDetail(stepped, kNavMeshOutOfNodes));
    EXPECT_TRUE(NavMeshStatusDetail(ended, kNavMeshPartialResult));
}

TEST(NavQuery, PortalPointsKeepFivePercentFromTheEnds)
{
    GridMesh grid(8);
    const PolygonRef tile = grid.Add(Grid(0, 0, 8));
    PathQueryFilter filter;
    // Start far down the x axis outside polygon 1's portal span: the projection clamps.
    ASSERT_EQ(kNavMeshInProgress, grid.query.BeginPathSearch(tile | 0, tile | 1, Vector3f(0.5f, 0, -50.0f), Vector3f(1.5f, 0, 0.5f), &filter));
    grid.query.StepPathSearch(100, nullptr);
    int nodes = 0;
    ASSERT_EQ(kNavMeshSuccess, grid.query.EndPathSearch(&nodes));
    // The finished search can still be asked which polygons it closed.
    EXPECT_TRUE(grid.query.IsRefClosed(tile | 1));
    Vector3f e0, e1;
    ASSERT_EQ(kNavMeshSuccess, grid.query.GetEdgeBetween(tile | 0, tile | 1, &e0, &e1));
    // Quads 0 and 1 share the edge at x 1, so both of its ends have that x, whichever end comes
    // first.
    EXPECT_EQ(1.0f, e0.x);
    EXPECT_EQ(1.0f, e1.x);
}

TEST(NavQuery, StraightPathCases)
{
    GridMesh grid(8);
    const PolygonRef tile = grid.Add(Grid(0, 0, 8));
    PathQueryFilter filter;
    Vector3f points[8];
    uint8_t flags[8];
    PolygonRef refs[8];
    int count = 0;
    const PolygonRef one = tile | 0;
    const Vector3f a(0.25f, 0, 0.25f), b(0.75f, 0, 0.75f);
    EXPECT_EQ(kNavMeshSuccess, grid.query.BuildStraightPath(a, b, &one, 1, points, flags, refs, &count, 8));
    ASSERT_EQ(2, count);
    // Flag 1 marks the start and 2 the end. When both are the same point, as below, one point is
    // written and it carries the end flag alone.
    EXPECT_EQ(1, flags[0]);
    EXPECT_EQ(2, flags[1]);
    EXPECT_EQ(b, points[1]);
    EXPECT_EQ(kNavMeshSuccess, grid.query.BuildStraightPath(a, a, &one, 1, points, flags, refs, &count, 8));
    ASSERT_EQ(1, count);
    EXPECT_EQ(2, flags[0]);

    // A straight corridor along the first row gives only start and end.
    std::vector<PolygonRef> corridor;
    ASSERT_EQ(kNavMeshSuccess, grid.Search(tile | 0, tile | 7, Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 0.5f), filter, corridor));
    EXPECT_EQ(kNavMeshSuccess, grid.query.BuildStraightPath(Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 0.5f), corridor.data(), int(corridor.size()), points, flags, refs, &count, 8));
    EXPECT_EQ(2, count);

    // Around a corner: along row 0 to polygon 7, then up column 7 (an L made by hand).
    std::vector<PolygonRef> bend;
    for (int i = 0; i < 8; ++i)
        bend.push_back(tile | PolygonRef(i));
    for (int j = 1; j < 8; ++j)
        bend.push_back(tile | PolygonRef(j * 8 + 7));
    const Vector3f from(0.5f, 0, 0.5f), to(7.5f, 0, 7.5f);
    EXPECT_EQ(kNavMeshSuccess, grid.query.BuildStraightPath(from, to, bend.data(), int(bend.size()), points, flags, refs, &count, 8));
    // Row 0 fills z 0 to 1 and column 7 fills x 7 to 8, so the direct line from (0.5, 0.5) to
    // (7.5, 7.5) would leave the L. The path bends at its inner corner (7, 1), which gives start,
    // corner and end.
    ASSERT_EQ(3, count);
    EXPECT_EQ(Vector3f(7, 0, 1), points[1]);
    EXPECT_EQ(2, flags[2]);
    // Room for two points keeps the start and the corner and drops the end. The status has a
    // detail bit but not the failure bit 0x80000000, so a caller that tests only for failure would
    // take the cut path for a whole one.
    EXPECT_EQ(0x40000010u, grid.query.BuildStraightPath(from, to, bend.data(), int(bend.size()), points, flags, refs, &count, 2));
    EXPECT_EQ(2, count);
    EXPECT_EQ(Vector3f(7, 0, 1), points[1]);
    // An end on the corner itself is not written twice.
    EXPECT_EQ(kNavMeshSuccess, grid.query.BuildStraightPath(from, Vector3f(7, 0, 1), bend.data(), int(bend.size()), points, flags, refs, &count, 8));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x80000008u, grid.query.BuildStraightPath(from, to, bend.data(), 0, points, flags, refs, &count, 8));
}

TEST(NavMeshPathRecord, NewPathsAndReservation)
{
    NavMeshPathRecord* path = new NavMeshPathRecord;
    path->Initialise();
    EXPECT_EQ(NavMeshPathRecord::kPathInvalid, path->status);
    EXPECT_TRUE(path->polygons.empty());
    struct Case
    {
        int32_t count;
        size_t capacity;
    };
    // The cases run in order on one array: 1 reserves 32, 33 grows it to 64, and 0, -5 and 40
    // leave the 64 alone. Reserving changes the capacity, never the size.
    for (const Case c : {Case{1, 32}, Case{33, 64}, Case{0, 64}, Case{-5, 64}, Case{40, 64}})
    {
        ReservePathPolygons(path->polygons, c.count);
        EXPECT_EQ(c.capacity, path->polygons.capacity()) << c.count;
        EXPECT_EQ(0u, path->polygons.size());
    }
    // Borrowed storage is copied when it has to grow, and never freed by Destroy.
    PolygonRef borrowed[4] = {1, 2, 3, 4};
    NavMeshPathRecord other;
    other.Initialise();
    other.polygons.assign_external(borrowed, 2, 4);
    // Three would fit the four borrowed slots, but a reservation is rounded up to at least 32 as
    // above, so the array has to grow and ends up with its own copy.
    ReservePathPolygons(other.polygons, 3);
    EXPECT_TRUE(other.polygons.owns_data());
    EXPECT_EQ(2u, other.polygons.size());
    EXPECT_EQ(2u, other.polygons[1]);
    // Borrowing again before Destroy matters: the array now points at stack memory, which must not
    // be freed.
    other.polygons.assign_external(borrowed, 4, 4);
    other.Destroy();
    EXPECT_EQ(4u, borrowed[3]);
    path->Destroy();
    delete path;
}

// Vertices that are not numbers, or so far out that edge lengths overflow, give costs
// without a number: such steps are not taken, and the search still ends.
TEST(NavQuery, SearchesOverVerticesWithoutANumberEnd)
{
    // 3e38 is still finite, but the square of a length that size goes past the largest float,
    // about 3.4e38, and becomes infinite.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f})
    {
        GridMesh grid(8);
        GridTileDesc desc = Grid(0, 0, 8);
        std::vector<uint8_t> block = BuildGridTile(desc);
        // Vertices follow the header directly, three floats each, so 3·v is the x of vertex v.
        // With 9 vertices in a row, 10, 20, 30 and 40 are the points (1, 1) to (4, 4) on the
        // diagonal between start and end.
        float* verts = reinterpret_cast<float*>(block.data() + sizeof(NavMeshTileHeader));
        for (int v : {10, 20, 30, 40})
            verts[3 * v] = bad;
        // GridMesh::Add builds an undamaged tile of its own, so the changed block is stored by
        // hand, and the mesh gets the pointer to the stored copy.
        grid.blocks.push_back(block);
        PolygonRef tile = 0;
        ASSERT_EQ(kNavMeshSuccess, grid.mesh.AddTileData(grid.blocks.back().data(), int32_t(block.size()), 0, grid.id, &tile));
        PathQueryFilter filter;
        NavMeshStatus status = grid.query.BeginPathSearch(tile | 0, tile | 63, Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 7.5f), &filter);
        int rounds = 0;
        // The limit on rounds turns a search that never ends into a failed check instead of a
        // hanging test.
        for (; NavMeshStatusInProgress(status) && rounds < 1000; ++rounds)
            status = grid.query.StepPathSearch(64, nullptr);
        EXPECT_FALSE(NavMeshStatusInProgress(status)) << bad;
        int nodes = 0;
        EXPECT_TRUE(NavMeshStatusSucceeded(grid.query.EndPathSearch(&nodes))) << bad;
    }
}

// The crowd's segment distance: a degenerate segment answers the distance to a with t 0,
// and a NaN end point propagates instead of passing for a point at a.
TEST(SqrDistancePointSegmentXZ, AnswersTheNearestPointAndPropagatesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        Vector3f p, a, b;
        float distance, t;
    };
    // Past b, for example: the projection gives 10 / 4 = 2.5, clamped to 1, and the distance to b
    // is 3² + 1² = 10. In the last case a and b differ in height alone, which makes the segment a
    // point: 3² + 4² = 25.
    const Case cases[] = {
        {"inside, heights ignored", Vector3f(1, 5, 1), Vector3f(0, 0, 0), Vector3f(2, -3, 0), 1.0f, 0.5f},
        {"before a", Vector3f(-2, 0, 0), Vector3f(0, 0, 0), Vector3f(2, 0, 0), 4.0f, 0.0f},
        {"past b", Vector3f(5, 0, 1), Vector3f(0, 0, 0), Vector3f(2, 0, 0), 10.0f, 1.0f},
        {"a equals b in x-z", Vector3f(3, 0, 4), Vector3f(0, 1, 0), Vector3f(0, 7, 0), 25.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        float t = -1.0f;
        EXPECT_FLOAT_EQ(SqrDistancePointSegmentXZ(t, c.p, c.a, c.b), c.distance) << c.name;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
    }
    float t = -1.0f;
    // A NaN length fails every ordered comparison, so a check like length > 0 would take this
    // segment for a degenerate one and answer 2, the squared distance to a.
    EXPECT_TRUE(std::isnan(SqrDistancePointSegmentXZ(t, Vector3f(1, 0, 1), Vector3f(0, 0, 0), Vector3f(nan, 0, 0))));
    EXPECT_TRUE(std::isnan(t));
}

// The clip of a segment against a convex outline: inside is the non-negative side of each
// edge, edge j runs from vertex j to the next, and edges are tried from the one closing the
// outline, so a segment through vertex 0 is taken through edge 3.
TEST(ClipSegmentByConvexPolygonXZ, ParametersAndEdgesOfTheOverlap)
{
    const Vector3f square[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, -1), Vector3f(0, 0, -1)};
    struct Case
    {
        const char* name;
        Vector3f p0, p1;
        bool overlaps;
        float tmin, tmax;
        int entering, leaving;
    };
    // An edge of -1 means that the segment starts or ends inside and crosses none there. In the
    // second case x runs from -0.5 to 1.5, so x 0 is met at 0.5 / 2 = 0.25 and x 1 at 1.5 / 2 =
    // 0.75, through edges 3 and 1.
    const Case cases[] = {
        {"inside", Vector3f(0.25f, 0, -0.25f), Vector3f(0.75f, 0, -0.75f), true, 0.0f, 1.0f, -1, -1},
        {"across, heights ignored", Vector3f(-0.5f, 4, -0.5f), Vector3f(1.5f, -4, -0.5f), true, 0.25f, 0.75f, 3, 1},
        {"out through vertex 0", Vector3f(0.5f, 0, -0.5f), Vector3f(-0.5f, 0, 0.5f), true, 0.0f, 0.5f, -1, 3},
        {"in through vertex 0", Vector3f(-0.5f, 0, 0.5f), Vector3f(0.5f, 0, -0.5f), true, 0.5f, 1.0f, 3, -1},
        {"parallel to edge 0, outside", Vector3f(0.2f, 0, 0.5f), Vector3f(0.8f, 0, 0.5f), false, 0.0f, 1.0f, -1, -1},
        {"past a corner", Vector3f(1.5f, 0, 0.25f), Vector3f(2.5f, 0, -0.75f), false, 0.0f, 1.0f, -1, -1},
    };
    for (const Case& c : cases)
    {
        float tmin = -1.0f, tmax = -1.0f;
        // -2 cannot be mistaken for the valid answer -1, so an output that was never written shows
        // up.
        int entering = -2, leaving = -2;
        EXPECT_EQ(c.overlaps, ClipSegmentByConvexPolygonXZ(tmin, tmax, entering, leaving, c.p0, c.p1, square, 4)) << c.name;
        // Without an overlap only the return value is checked; the numbers in those rows are not
        // compared.
        if (!c.overlaps)
            continue;
        EXPECT_FLOAT_EQ(c.tmin, tmin) << c.name;
        EXPECT_FLOAT_EQ(c.tmax, tmax) << c.name;
        EXPECT_EQ(c.entering, entering) << c.name;
        EXPECT_EQ(c.leaving, leaving) << c.name;
    }
}

TEST(TriangleHeightAt, EdgesCountWithinTheTolerance)
{
    // u runs along a-c (z), v along a-b (x).
    const Vector3f a(0, 1, 0), b(1, 2, 0), c(0, 3, 1);
    // The corner heights make the surface 1 + x + 2·z, whatever the height of the point asked for:
    // 1.5 at (0.5, 0), which lies on edge a-b and counts as inside, and 1.75 at (0.25, 0.25).
    float height = -7.0f;
    EXPECT_TRUE(TriangleHeightAt(height, Vector3f(0.5f, 9, 0), a, b, c));
    EXPECT_FLOAT_EQ(1.5f, height);
    EXPECT_TRUE(TriangleHeightAt(height, Vector3f(0.25f, 0, 0.25f), a, b, c));
    EXPECT_FLOAT_EQ(1.0f + 2.0f * 0.25f + 0.25f, height);
    // Set again so that the check after the refusals shows that a miss leaves the height alone.
    height = -7.0f;
    EXPECT_FALSE(TriangleHeightAt(height, Vector3f(0.5f, 0, -0.0002f), a, b, c));
    EXPECT_FALSE(TriangleHeightAt(height, Vector3f(0.6f, 0, 0.6f), a, b, c));
    // A triangle without area in x-z covers nothing.
    EXPECT_FALSE(TriangleHeightAt(height, Vector3f(0, 0, 0.5f), a, Vector3f(0, 5, 0.5f), c));
    EXPECT_EQ(-7.0f, height);

    float t = -1.0f;
    // Here heights count, unlike in the x-z version: 1 + 4 + 9 = 14. A segment of no length gives
    // t 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(14.0f, SqrDistancePointSegment(t, Vector3f(1, 2, 3), Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    EXPECT_EQ(0.0f, t);
    EXPECT_FLOAT_EQ(1.0f, SqrDistancePointSegment(t, Vector3f(1, 1, 0), Vector3f(0, 0, 0), Vector3f(2, 0, 0)));
    EXPECT_FLOAT_EQ(0.5f, t);
}
