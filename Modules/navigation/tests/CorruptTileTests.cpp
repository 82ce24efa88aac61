#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"

#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Tiles with random bytes changed, in both byte orders, go through the consumer check
// and, when accepted, through lookups, a path search, a straight path and a ray beside
// an intact neighbour: nothing may read outside a block (AddressSanitizer watches).
TEST(CorruptTiles, RandomlyChangedBlocksNeverReadOutside)
{
    GridTileDesc desc;
    desc.nx = 3;
    desc.nz = 3;
    desc.size = 3;
    desc.bvTree = true;
    const std::vector<uint8_t> seed = BuildGridTile(desc);
    GridTileDesc neighbourDesc = desc;
    neighbourDesc.tileX = 1;
    std::vector<uint8_t> neighbour = BuildGridTile(neighbourDesc);
    std::mt19937 random(1234);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> block = seed;
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c)
            block[random() % block.size()] = uint8_t(random());
        if (round % 2 == 1)
        {
            // The other byte order: the loader's conversion runs first.
            std::vector<uint8_t> foreign = seed;
            NavMeshDataSwapEndian(foreign.data(), foreign.size());
            NavMeshHeaderSwapEndian(foreign.data(), foreign.size());
            for (int c = 0; c < changes; ++c)
                foreign[random() % foreign.size()] = uint8_t(random());
            NavMeshHeaderSwapEndian(foreign.data(), foreign.size());
            NavMeshDataSwapEndian(foreign.data(), foreign.size());
            block = foreign;
        }
        TiledNavMesh mesh;
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 3;
        const int32_t id = mesh.AddInstance(2, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(neighbour.data(), int32_t(neighbour.size()), 0, id, nullptr));
        PolygonRef ref = 0;
        if (NavMeshStatusFailed(mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref)))
            continue;
        ++accepted;
        NavQuery query;
        ASSERT_EQ(kNavMeshSuccess, query.InitQuery(&mesh, 64));
        PathQueryFilter filter;
        PolygonRef start = 0, end = 0;
        Vector3f point;
        query.FindNearestPoly(Vector3f(1.5f, 0, 1.5f), Vector3f(2, 2, 2), &filter, &start, &point);
        query.FindNearestPoly(Vector3f(4.5f, 0, 1.5f), Vector3f(1, 2, 1), &filter, &end, &point);
        mesh.FindNearestPolyInMesh(-1, Vector3f(1, 0, 1), Vector3f(3, 3, 3), &point);
        if (start == 0 || end == 0)
            continue;
        NavMeshStatus status = query.BeginPathSearch(start, end, Vector3f(1.5f, 0, 1.5f), Vector3f(4.5f, 0, 1.5f), &filter);
        while (NavMeshStatusInProgress(status))
            status = query.StepPathSearch(32, nullptr);
        int nodes = 0, count = 0;
        query.EndPathSearch(&nodes);
        PolygonRef path[64];
        query.CopySearchPath(path, &count, 64);
        Vector3f points[16];
        uint8_t flags[16];
        PolygonRef refs[16];
        int corners = 0;
        if (count > 0)
            query.BuildStraightPath(Vector3f(1.5f, 0, 1.5f), Vector3f(4.5f, 0, 1.5f), path, count, points, flags, refs, &corners, 16);
        RaycastHit hit;
        query.CastRay(start, Vector3f(1.5f, 0, 1.5f), Vector3f(5.5f, 0, 2.5f), &filter, &hit, path, &count, 64);
        EXPECT_EQ(kNavMeshSuccess, mesh.RemoveTileData(ref, id, nullptr, nullptr));
    }
    EXPECT_GT(accepted, 100);
}

// Lookups clamp query boxes into a tile's bounds and quantize them by its BV factor:
// bounds out of order or without a number, and factors below zero or without a number,
// are refused at add like any other field that does not fit.
TEST(CorruptTiles, HeaderBoundsAndQuantizationMustBeNumbersInOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int axis; // -1: the BV factor
        float bmin, bmax, factor;
    };
    for (const Case c : {Case{0, 4, 0, 1}, Case{2, 0, -1, 1}, Case{1, nan, 0, 1}, Case{0, 0, inf, 1}, Case{2, -inf, 3, 1}, Case{-1, 0, 3, -1},
             Case{-1, 0, 3, nan}, Case{-1, 0, 3, inf}})
    {
        GridTileDesc desc;
        desc.nx = 3;
        desc.nz = 3;
        desc.size = 3;
        desc.bvTree = true;
        std::vector<uint8_t> block = BuildGridTile(desc);
        NavMeshTileHeader& header = TileHeader(block);
        if (c.axis >= 0)
            header.bmin[c.axis] = c.bmin, header.bmax[c.axis] = c.bmax;
        header.bvQuantFactor = c.factor;
        TiledNavMesh mesh;
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 3;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        EXPECT_EQ(kNavMeshFailure, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, nullptr)) << c.axis << " " << c.bmin << " " << c.bmax << " " << c.factor;
    }
}

// Tile cells far smaller than the query box (a cell size of 1e-30 from a data file) put
// its cell range beyond 32-bit coordinates: the lookup still finds every polygon of the
// tiles in range, and a range of a few cells still finds its tile.
TEST(CorruptTiles, CellRangesBeyondTheGridStillFindTheirTiles)
{
    for (const float cellSize : {1e-30f, 1e-6f, 1.0f})
    {
        GridTileDesc desc;
        desc.nx = 3;
        desc.nz = 3;
        desc.size = 3;
        desc.bvTree = true;
        std::vector<uint8_t> block = BuildGridTile(desc);
        TiledNavMesh mesh;
        NavMeshBuildSettings settings;
        settings.cellSize = cellSize;
        settings.tileSize = 3;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, nullptr));
        class Counter : public NavMeshPolyCollector
        {
        public:
            void Process(const NavMeshTile&, const NavMeshPoly* const*, const PolygonRef*, int count) override { found += count; }
            int found = 0;
        } counter;
        mesh.CollectPolysInBox(-1, Vector3f(1.5f, 0, 1.5f), Vector3f(2, 1, 2), counter);
        EXPECT_EQ(9, counter.found) << cellSize;
    }
}

// Two polygons on the same square, each naming the other across its east edge: a ray
// east walks between them, and stops once it has followed more links than the mesh has.
TEST(CorruptTiles, RaysThroughNeighboursThatContradictTheirGeometryEnd)
{
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 1;
    desc.size = 2;
    std::vector<uint8_t> block = BuildGridTile(desc);
    NavMeshPoly* polys = TilePolys(block);
    memcpy(polys[1].verts, polys[0].verts, sizeof(polys[0].verts));
    polys[1].neis[2] = 1; // back to polygon 0
    TiledNavMesh mesh;
    NavMeshBuildSettings settings;
    settings.cellSize = 1;
    settings.tileSize = 2;
    const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    PolygonRef tile = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tile));
    NavQuery query;
    ASSERT_EQ(kNavMeshSuccess, query.InitQuery(&mesh, 64));
    PathQueryFilter filter;
    RaycastHit hit;
    PolygonRef visited[8];
    int count = 0;
    query.CastRay(tile | 0, Vector3f(0.5f, 0, 0.5f), Vector3f(5, 0, 0.5f), &filter, &hit, visited, &count, 8);
    EXPECT_EQ(int(mesh.GetLinkCapacity()) + 1, count);
}

// A polygon naming itself as its neighbour is refused at add: removing the tile would
// free its link to itself twice.
TEST(CorruptTiles, PolygonsBorderingThemselvesAreRefused)
{
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 1;
    desc.size = 2;
    std::vector<uint8_t> block = BuildGridTile(desc);
    TilePolys(block)[1].neis[0] = 2; // polygon 1, west: itself
    TilePolys(block)[1].neis[2] = 2; // and east
    TiledNavMesh mesh;
    NavMeshBuildSettings settings;
    settings.cellSize = 1;
    settings.tileSize = 2;
    const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    PolygonRef tile = 0;
    EXPECT_EQ(kNavMeshFailure, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tile));
}

// Tiles at the corners of the 32-bit grid load, and look for no neighbour beyond it.
TEST(CorruptTiles, TilesAtTheEdgesOfTheGridLoad)
{
    for (const int32_t at : {INT32_MIN, INT32_MAX})
    {
        GridTileDesc desc;
        desc.nx = 2;
        desc.nz = 2;
        desc.size = 2;
        std::vector<uint8_t> block = BuildGridTile(desc);
        TileHeader(block).x = at;
        TileHeader(block).y = at;
        TiledNavMesh mesh;
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 2;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        PolygonRef tile = 0;
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tile)) << at;
        EXPECT_EQ(kNavMeshSuccess, mesh.RemoveTileData(tile, id, nullptr, nullptr)) << at;
    }
}
