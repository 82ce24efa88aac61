/*
 * Checks the surface queries (ray casts, slides, boundary segments, wall distance and
 * neighbourhoods) against one small mesh whose right answers can be worked out by hand. Each test
 * builds its own pair of linked tiles and calls a query from the tile B polygon, so results depend
 * on how that polygon's single border edge is shared between two neighbours. Filters decide
 * whether a neighbour counts as open ground or as a wall. The capacity passed last limits the
 * output arrays.
 */
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"

#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// Tile A (x 0..4) of two polygons stacked in z (A|0 z 0..2, A|1 z 2..4, A|1 with flags
// 2) beside tile B (x 4..8), one polygon whose -x edge links to both.
struct Borders
{
    TiledNavMesh mesh;
    NavQuery query;
    // The tile bytes the mesh refers to; they live as long as the fixture.
    std::vector<uint8_t> a, b;
    PolygonRef refA = 0, refB = 0;

    Borders()
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 0.5f;
        // 8 cells of 0.5 make a tile 4 units wide, so column 1 starts at x 4.
        settings.tileSize = 8;
        const int32_t id = mesh.AddInstance(2, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        GridTileDesc desc;
        desc.nz = 2;
        a = BuildGridTile(desc);
        // Written into the block before it is added. A filter that includes only flag 1 then
        // accepts A|0 but refuses A|1.
        TilePolys(a)[1].flags = 2;
        desc.tileX = 1;
        desc.nz = 1;
        b = BuildGridTile(desc);
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(a.data(), int32_t(a.size()), 0, id, &refA));
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(b.data(), int32_t(b.size()), 0, id, &refB));
        EXPECT_EQ(kNavMeshSuccess, query.InitQuery(&mesh, 64));
    }
};
}

TEST(SurfaceQueries, RaysEndInsideOrStopAtWalls)
{
    Borders m;
    PathQueryFilter all;
    RaycastHit hit;
    PolygonRef visited[8];
    int count = 0;
    EXPECT_EQ(kNavMeshSuccess, m.query.CastRay(m.refB, Vector3f(6, 0, 1), Vector3f(7, 0, 2), &all, &hit, visited, &count, 8));
    // A t of exactly 1 means the ray reached its end without a hit, and the normal stays zero.
    EXPECT_EQ(1.0f, hit.t);
    EXPECT_EQ(Vector3f(0, 0, 0), hit.normal);
    EXPECT_EQ(1, count);

    // Stopped by the +x wall of B at x = 8: t where the ray leaves.
    EXPECT_EQ(kNavMeshSuccess, m.query.CastRay(m.refB, Vector3f(6, 0, 1), Vector3f(10, 0, 1), &all, &hit, visited, &count, 8));
    // The ray is 4 long and meets the wall after 2: (8 - 6) / (10 - 6) = 0.5.
    EXPECT_FLOAT_EQ(0.5f, hit.t);
    EXPECT_EQ(Vector3f(-1, 0, 0), hit.normal);
    // A plain wall has no polygon behind it, which sets it apart from an edge closed by the
    // filter.
    EXPECT_EQ(0u, hit.blockedNeighbour);

    // Across the border the crossing point picks the link of its half.
    EXPECT_EQ(kNavMeshSuccess, m.query.CastRay(m.refB, Vector3f(6, 0, 1), Vector3f(2, 0, 1), &all, &hit, visited, &count, 8));
    EXPECT_EQ(m.refA | 0, hit.lastPoly);
    EXPECT_EQ(1.0f, hit.t);
    EXPECT_EQ(kNavMeshSuccess, m.query.CastRay(m.refB, Vector3f(6, 0, 3), Vector3f(2, 0, 3), &all, &hit, visited, &count, 8));
    EXPECT_EQ(m.refA | 1, hit.lastPoly);
    PathQueryFilter groundOnly;
    groundOnly.includeFlags = 1;
    // The filter refuses A|1, so the border acts as a wall at t = (6 - 4) / (6 - 2) = 0.5, and the
    // hit names the polygon that was refused.
    EXPECT_EQ(kNavMeshSuccess, m.query.CastRay(m.refB, Vector3f(6, 0, 3), Vector3f(2, 0, 3), &groundOnly, &hit, visited, &count, 1));
    EXPECT_EQ(m.refA | 1, hit.blockedNeighbour);
    EXPECT_FLOAT_EQ(0.5f, hit.t);
    // Reference 0 names no polygon; the whole status word is compared, not just its failure bit.
    EXPECT_EQ(0x80000008u, m.query.CastRay(0, Vector3f(6, 0, 3), Vector3f(2, 0, 3), &all, &hit, visited, &count, 1));
}

TEST(SurfaceQueries, SlidesReachNeighboursAndStopAtCorners)
{
    Borders m;
    PathQueryFilter all;
    Vector3f result;
    PolygonRef visited[8];
    int count = 0;
    EXPECT_EQ(kNavMeshSuccess, m.query.SlideAlongSurface(m.refB, Vector3f(5, 0, 1), Vector3f(3, 0, 1), &all, &result, visited, &count, 8));
    EXPECT_EQ(Vector3f(3, 0, 1), result);
    ASSERT_EQ(2, count);
    // The visited list begins with the start polygon and follows the order of the move.
    EXPECT_EQ(m.refB, visited[0]);
    EXPECT_EQ(m.refA | 0, visited[1]);

    // Into the corner beyond x 8, z below 0: the closest wall point to the end.
    EXPECT_EQ(kNavMeshSuccess, m.query.SlideAlongSurface(m.refB, Vector3f(7.5f, 0, 0.5f), Vector3f(8.5f, 0, -0.5f), &all, &result, visited, &count, 8));
    EXPECT_FLOAT_EQ(8.0f, result.x);
    EXPECT_FLOAT_EQ(0.0f, result.z);
    // The slide stays in B, so only the start polygon is listed.
    EXPECT_EQ(1, count);
    PathQueryFilter none;
    // The mask matches no polygon here, not even the start, so the call fails instead of returning
    // the start point.
    none.includeFlags = 4;
    EXPECT_EQ(kNavMeshFailure, m.query.SlideAlongSurface(m.refB, Vector3f(5, 0, 1), Vector3f(3, 0, 1), &none, &result, visited, &count, 8));
}

TEST(SurfaceQueries, BoundarySegmentsOfAHalfCoveredBorder)
{
    Borders m;
    PathQueryFilter groundOnly;
    groundOnly.includeFlags = 1;
    // Two points per segment: segment i is segments[2 * i] and segments[2 * i + 1], so 16 points
    // serve a capacity of 8.
    Vector3f segments[16];
    PolygonRef refs[8];
    int count = 0;
    ASSERT_EQ(kNavMeshSuccess, m.query.CollectPolyBoundarySegments(m.refB, &groundOnly, segments, refs, &count, 8));
    // The -x edge (z 0..4): a portal to A|0 over its first half, a wall over the rest;
    // three walls on the other sides.
    int portals = 0, walls = 0;
    for (int i = 0; i < count; ++i)
    {
        // A portal carries the reference of the polygon behind it; the other entries are counted
        // as walls.
        if (refs[i] == (m.refA | 0))
        {
            ++portals;
            EXPECT_EQ(Vector3f(4, 0, 0), segments[2 * i]);
        }
        else
            ++walls;
    }
    EXPECT_EQ(1, portals);
    // The z 2..4 part of the -x edge, where the filter refuses A|1, plus the three outer sides.
    EXPECT_EQ(4, walls);
    int wallsOnly = 0;
    // Without a reference array portals cannot be told from walls, so they are left out: 4
    // segments instead of 5.
    ASSERT_EQ(kNavMeshSuccess, m.query.CollectPolyBoundarySegments(m.refB, &groundOnly, segments, nullptr, &wallsOnly, 8));
    EXPECT_EQ(4, wallsOnly);
    // Five segments do not fit into two. The call still succeeds, keeps two and adds the too-small
    // flag.
    ASSERT_EQ(kNavMeshSuccess | kNavMeshBufferTooSmall, m.query.CollectPolyBoundarySegments(m.refB, &groundOnly, segments, refs, &count, 2));
    EXPECT_EQ(2, count);
}

TEST(SurfaceQueries, WallDistance)
{
    Borders m;
    PathQueryFilter all;
    float distance = 0;
    Vector3f position, normal;
    uint32_t flags = 0;
    // The +x wall is 8 - 7.25 = 0.75 away, the z walls 2 each. The -x edge is fully linked and the
    // filter accepts both neighbours, so it is no wall.
    ASSERT_EQ(kNavMeshSuccess, m.query.MeasureWallDistance(m.refB, Vector3f(7.25f, 0, 2), &all, &distance, &position, &normal, &flags));
    EXPECT_FLOAT_EQ(0.75f, distance);
    EXPECT_EQ(Vector3f(8, 0, 2), position);
    EXPECT_EQ(Vector3f(-1, 0, 0), normal);
    EXPECT_EQ(1u, flags);
}

TEST(SurfaceQueries, NeighbourhoodWithinTheRadius)
{
    Borders m;
    PathQueryFilter all;
    PolygonRef refs[8], parents[8];
    int count = 0;
    // The point lies inside B, 2 units from the shared edge, so a zero radius finds the start
    // polygon alone.
    ASSERT_EQ(kNavMeshSuccess, m.query.GatherNeighbourhood(m.refB, Vector3f(6, 0, 1), &all, refs, parents, 0.0f, &count, 8));
    EXPECT_EQ(1, count);
    // On the shared edge a zero radius still reaches the neighbour across it.
    ASSERT_EQ(kNavMeshSuccess, m.query.GatherNeighbourhood(m.refB, Vector3f(4, 0, 1), &all, refs, parents, 0.0f, &count, 8));
    ASSERT_EQ(2, count);
    EXPECT_EQ(m.refA | 0, refs[1]);
    // The parent is the polygon from which the entry was reached.
    EXPECT_EQ(m.refB, parents[1]);
    ASSERT_EQ(kNavMeshSuccess, m.query.GatherNeighbourhood(m.refB, Vector3f(5, 0, 2), &all, refs, parents, 10.0f, &count, 8));
    EXPECT_EQ(3, count);
    // Three polygons qualify; the cut list still reports success, with the flag as the only sign
    // that something was dropped.
    EXPECT_EQ(kNavMeshSuccess | kNavMeshBufferTooSmall, m.query.GatherNeighbourhood(m.refB, Vector3f(5, 0, 2), &all, refs, parents, 10.0f, &count, 2));
    EXPECT_EQ(2, count);
}
