// Carving one tile: obstacle volumes, hull collection, detail trees and heights, the
// carved block's writer and the carver's statuses.
#include "Modules/navigation/carving/CarveTile.h"

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
// 0.00390625, exact in binary. The carving calls and the meshes built by hand below share it, so
// they weld at the same distance.
constexpr float kTolerance = 0.25f * 0.015625f;

// The extents are half sizes, since the bounds reach that far to both sides of the centre. The
// axes keep their defaults; the test with tilted boxes sets them itself.
NavMeshCarveShape Box(const Vector3f& center, const Vector3f& extents)
{
    NavMeshCarveShape shape;
    shape.m_Shape = 1;
    shape.m_Center = center;
    shape.m_Extents = extents;
    shape.m_Bounds = MinMaxAABB(center - extents, center + extents);
    return shape;
}

// The 8 x 8 tile of 4 x 4 quads at height 0.
std::vector<uint8_t> GridBlock(bool bvTree = false)
{
    // Sixteen quads of 2 x 2 with a total area of 64, the figure the hole test subtracts from.
    GridTileDesc desc;
    desc.nx = desc.nz = 4;
    desc.size = 8.0f;
    desc.bvTree = bvTree;
    return BuildGridTile(desc);
}

struct Carved
{
    // A value that differs from the statuses 0, 1 and 2 expected below, so a result that was not
    // filled in cannot pass for one of them.
    int32_t status = -1;
    std::vector<uint8_t> block;
};

Carved Carve(const std::vector<uint8_t>& source, const std::vector<NavMeshCarveShape>& shapes, int32_t size = -1)
{
    Carved result;
    uint8_t* data = nullptr;
    int32_t bytes = 0;
    // A size of 0 or more replaces the block's own, which lets a test present a block as truncated
    // without changing its bytes.
    result.status = CarveTile(&data, &bytes, source.data(), size >= 0 ? size : int32_t(source.size()), shapes.data(), int32_t(shapes.size()), 2.0f, 0.5f,
        kTolerance, Vector3f(0, 0, 0), Quaternionf::identity);
    // The pointer stays null when no block is produced, and result.block is then empty. Otherwise
    // the bytes are copied and the buffer is released here under kMemAI, the label of the carver's
    // output.
    if (data != nullptr)
    {
        result.block.assign(data, data + bytes);
        FreeWithLabel(data, kMemAI);
    }
    return result;
}

// Sums each polygon as a fan from its first vertex, with the same sign as PieceArea in the mesh
// tests. A polygon wound the wrong way would lower the total, so the area checks notice that as
// well.
float WalkableArea(std::vector<uint8_t>& block)
{
    const NavMeshTileHeader& header = TileHeader(block);
    // The vertices follow the header directly, three floats each.
    const float* vertices = reinterpret_cast<const float*>(block.data() + sizeof(NavMeshTileHeader));
    const NavMeshPoly* polygons = TilePolys(block);
    float area = 0.0f;
    for (int32_t p = 0; p < header.polyCount; ++p)
    {
        const NavMeshPoly& polygon = polygons[p];
        const float* v0 = vertices + 3 * polygon.verts[0];
        for (int k = 2; k < polygon.vertCount; ++k)
        {
            const float* a = vertices + 3 * polygon.verts[k - 1];
            const float* b = vertices + 3 * polygon.verts[k];
            area += 0.5f * ((a[2] - v0[2]) * (b[0] - v0[0]) - (a[0] - v0[0]) * (b[2] - v0[2]));
        }
    }
    return area;
}

// The nav mesh with the block as its only tile, and a query on it.
struct LoadedTile
{
    TiledNavMesh mesh;
    NavQuery query;
    PathQueryFilter filter;
    int32_t id = 0;

    // The order matters: the instance comes first because its id is needed to add the tile, and
    // the query is set up on the mesh once the tile is in. The tile size of 8 with a cell size of
    // 1 matches the 8 units of the block.
    explicit LoadedTile(std::vector<uint8_t>& block)
    {
        NavMeshBuildSettings settings;
        settings.tileSize = 8;
        settings.cellSize = 1;
        id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf::identity);
        PolygonRef ref = 0;
        EXPECT_FALSE(NavMeshStatusFailed(mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref)));
        query.InitQuery(&mesh, 2048);
    }
    // The search box is narrow in x-z but reaches 1 up and down, so the answer depends on where
    // the floor is in plan. A reference of 0 means that nothing was found.
    bool Finds(const Vector3f& at, float radius)
    {
        PolygonRef ref = 0;
        Vector3f point;
        query.FindNearestPoly(at, Vector3f(radius, 1.0f, radius), &filter, &ref, &point);
        return ref != 0;
    }
};

// A view of a grid block as the carver fills it, for the pieces that take one.
void FillView(CarveTileView& view, std::vector<uint8_t>& block)
{
    // These pointers lead into the block, so it must outlive the view and must not be resized. The
    // local vertices, triangles and ranges are not filled; a test that needs them adds them
    // itself.
    view.m_Header = &TileHeader(block);
    view.m_Vertices = reinterpret_cast<const float*>(block.data() + sizeof(NavMeshTileHeader));
    view.m_Polygons = TilePolys(block);
    view.m_DetailMeshes = TileDetails(block);
    // The detail vertices start right behind the last detail mesh record, so the header's count is
    // needed to find them.
    view.m_DetailVertices = reinterpret_cast<const float*>(view.m_DetailMeshes + view.m_Header->detailMeshCount);
    view.m_DetailTriangles = TileDetailTris(block);
}
}

// Status 0 means carved, 1 unchanged and 2 refused. Data comes only with status 0, but status 0
// does not promise data: a tile covered whole is carved and has no block left.
TEST(CarveTile, StatusesTellUnchangedFromCarvedAndRefuseBadBlocks)
{
    std::vector<uint8_t> grid = GridBlock();
    std::vector<uint8_t> wrongVersion = grid;
    TileHeader(wrongVersion).version = 15;
    std::vector<uint8_t> garbage(16, 0xAB);
    NavMeshCarveShape odd = Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f));
    odd.m_Shape = 7;
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* block;
        int32_t size; // -1: the block's own
        std::vector<NavMeshCarveShape> shapes;
        int32_t status;
        bool data;
    };
    // With no shapes the answer is 1 even for garbage, so that decision does not depend on the
    // block being valid. The shape above the surface starts at y = 4.5; even lowered by the 2.0
    // that Carve passes, it ends at 2.5, above the floor at 0.
    const Case cases[] = {
        {"no shapes, even for garbage", &garbage, -1, {}, 1, false},
        {"a version other than 16", &wrongVersion, -1, {Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 2, false},
        // The header's counts call for more bytes than the block has.
        {"a block shorter than its sections", &grid, int32_t(grid.size()) - 8, {Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 2, false},
        {"shorter than a header", &grid, 40, {Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 2, false},
        {"a shape beside the tile", &grid, -1, {Box(Vector3f(20, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 1, false},
        {"a shape above the reach of the surface", &grid, -1, {Box(Vector3f(4, 5, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 1, false},
        {"an unknown shape kind", &grid, -1, {odd}, 1, false},
        {"a tile covered whole", &grid, -1, {Box(Vector3f(4, 0.5f, 4), Vector3f(6, 1, 6))}, 0, false},
        {"a hole in the middle", &grid, -1, {Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))}, 0, true},
    };
    for (const Case& c : cases)
    {
        const Carved carved = Carve(*c.block, c.shapes, c.size);
        EXPECT_EQ(c.status, carved.status) << c.what;
        EXPECT_EQ(c.data, !carved.block.empty()) << c.what;
    }
}

TEST(CarveTile, AHoleIsCutWhereTheWidenedObstacleStandsAndTheBlockLoads)
{
    std::vector<uint8_t> grid = GridBlock();
    // Run on a source with and without a bounding volume tree; the carved block has no tree nodes
    // in either case.
    for (bool tree : {false, true})
    {
        std::vector<uint8_t> source = GridBlock(tree);
        Carved carved = Carve(source, {Box(Vector3f(4, 0.5f, 4), Vector3f(0.5f, 0.5f, 0.5f))});
        ASSERT_EQ(0, carved.status);
        ASSERT_EQ(0x40000000u, ValidateNavMeshTileData(carved.block.data(), carved.block.size()));
        EXPECT_EQ(0, TileHeader(carved.block).bvNodeCount);
        // The 12 quads away from the hole keep their two detail triangles.
        const NavMeshPolyDetail* details = TileDetails(carved.block);
        // Counts quads without detail vertices of their own and with two detail triangles. The
        // hole spans 3 .. 5 and touches the four quads around (4,4), so 16 - 4 = 12 must have kept
        // that form. Pieces may happen to match it too, hence a lower bound.
        int32_t copied = 0;
        for (int32_t p = 0; p < TileHeader(carved.block).polyCount; ++p)
            copied += TilePolys(carved.block)[p].vertCount == 4 && details[p].vertCount == 0 && details[p].triCount == 2 ? 1 : 0;
        EXPECT_GE(copied, 12);
        // The box of 1 × 1 widened by the agent radius 0.5 on every side.
        EXPECT_NEAR(64.0f - 4.0f, WalkableArea(carved.block), 1e-3f);
        LoadedTile loaded(carved.block);
        // The hole covers x and z 3 .. 5. The first probe sits in its middle, the second near the
        // corner (5,3), which would be walkable floor if the corner were rounded. The third
        // reaches in to x = 5.1 at most and so has to find the floor beside it.
        EXPECT_FALSE(loaded.Finds(Vector3f(4, 0, 4), 0.2f));
        EXPECT_FALSE(loaded.Finds(Vector3f(4.8f, 0, 3.2f), 0.1f));
        EXPECT_TRUE(loaded.Finds(Vector3f(5.2f, 0, 4), 0.1f));
        EXPECT_TRUE(loaded.Finds(Vector3f(1, 0, 1), 0.1f));
        // A path from one side of the hole to the other goes round it.
        PolygonRef start = 0, end = 0;
        Vector3f a, b;
        loaded.query.FindNearestPoly(Vector3f(2, 0, 4), Vector3f(0.5f, 1, 0.5f), &loaded.filter, &start, &a);
        loaded.query.FindNearestPoly(Vector3f(6, 0, 4), Vector3f(0.5f, 1, 0.5f), &loaded.filter, &end, &b);
        ASSERT_NE(0u, start);
        ASSERT_NE(0u, end);
        // A search goes through begin, step and end; only the end gives the corridor's length,
        // which sizes the buffer for the copy.
        ASSERT_FALSE(NavMeshStatusFailed(loaded.query.BeginPathSearch(start, end, a, b, &loaded.filter)));
        loaded.query.StepPathSearch(10000, nullptr);
        int count = 0;
        ASSERT_FALSE(NavMeshStatusFailed(loaded.query.EndPathSearch(&count)));
        std::vector<PolygonRef> corridor(static_cast<size_t>(count));
        loaded.query.CopySearchPath(corridor.data(), &count, count);
        Vector3f corners[32];
        uint8_t flags[32];
        PolygonRef refs[32];
        int cornerCount = 0;
        loaded.query.BuildStraightPath(a, b, corridor.data(), count, corners, flags, refs, &cornerCount, 32);
        // The start and the end make two corners, so a third means that the path turns somewhere.
        ASSERT_GE(cornerCount, 3) << "tree " << tree;
        float length = 0.0f;
        for (int i = 1; i < cornerCount; ++i)
            length += Magnitude(corners[i] - corners[i - 1]);
        // The straight line from (2,4) to (6,4) is 4 long. Round the hole by (3,3) and (5,3) it is
        // 1.414 + 2 + 1.414, about 4.83, so 4.2 tells the two apart.
        EXPECT_GT(length, 4.2f);
    }
}

namespace
{
// The height of the surface of the source's detail triangles under (x, z): four
// triangles over two quads whose only raised corner is (4, 2, 8).
float BentSurfaceHeight(float x, float z)
{
    const Vector3f corners[6] = {{0, 0, 0}, {0, 0, 8}, {4, 2, 8}, {4, 0, 0}, {8, 0, 8}, {8, 0, 0}};
    const int triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}, {3, 4, 5}};
    for (const auto& t : triangles)
    {
        const Vector3f& a = corners[t[0]];
        const Vector3f& b = corners[t[1]];
        const Vector3f& c = corners[t[2]];
        // Twice the signed area of the triangle in x-z. Dividing by it gives the weights u and v
        // of the first two corners; the third gets the rest. The point (4,4) lies halfway between
        // (4,0,0) and (4,2,8) and so has the height 1.
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        const float u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const float v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        // The small slack accepts points on a triangle's border that rounding puts just outside
        // it.
        if (u >= -1e-4f && v >= -1e-4f && u + v <= 1.0001f)
            return u * a.y + v * b.y + (1 - u - v) * c.y;
    }
    // Far from any real height, so a vertex outside the surface fails the comparison.
    return -100.0f;
}
}

TEST(CarveTile, CutPolygonsAndTheirRebuiltDetailLieOnTheSourceDetail)
{
    // Two bent quads: the chords that cutting draws through them leave the surface, and
    // projection and the rebuilt detail put every new point back onto it.
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 1;
    desc.size = 8.0f;
    std::vector<uint8_t> grid = BuildGridTile(desc);
    float* vertices = reinterpret_cast<float*>(grid.data() + sizeof(NavMeshTileHeader));
    // Lifts the one corner shared by both quads. The exact comparison works because the grid
    // coordinates 4 and 8 are exact floats.
    for (int32_t v = 0; v < TileHeader(grid).vertCount; ++v)
        if (vertices[3 * v] == 4.0f && vertices[3 * v + 2] == 8.0f)
            vertices[3 * v + 1] = 2.0f;
    // The header's bounds have to follow the raised vertex, or the surface would stick out of its
    // own tile.
    TileHeader(grid).bmax[1] = 2.0f;
    // A capsule's octagon leaves pieces of other vertex counts than the quads', whose
    // detail is rebuilt.
    NavMeshCarveShape capsule = Box(Vector3f(4, 1, 4), Vector3f(0.7f, 1, 0.7f));
    capsule.m_Shape = 0;
    Carved carved = Carve(grid, {capsule});
    ASSERT_EQ(0, carved.status);
    const float* out = reinterpret_cast<const float*>(carved.block.data() + sizeof(NavMeshTileHeader));
    for (int32_t v = 0; v < TileHeader(carved.block).vertCount; ++v)
        EXPECT_NEAR(BentSurfaceHeight(out[3 * v], out[3 * v + 2]), out[3 * v + 1], 1e-4f) << v;
    const NavMeshPolyDetail* details = TileDetails(carved.block);
    const float* detailVertices = reinterpret_cast<const float*>(details + TileHeader(carved.block).detailMeshCount);
    // Makes sure that detail was rebuilt at all; with no detail vertices the loop below would pass
    // without checking anything.
    ASSERT_GT(TileHeader(carved.block).detailVertCount, 0);
    for (int32_t v = 0; v < TileHeader(carved.block).detailVertCount; ++v)
        EXPECT_NEAR(BentSurfaceHeight(detailVertices[3 * v], detailVertices[3 * v + 2]), detailVertices[3 * v + 1], 1e-4f) << v;
}

TEST(CarvedTileWriter, FansAndBorderMarks)
{
    std::vector<uint8_t> grid = GridBlock();
    CarveTileView view;
    FillView(view, grid);
    // Tile bounds x, z 0 .. 8; the mesh is written with offset 0.
    CarveMesh mesh(kTolerance);
    struct Polygon
    {
        std::vector<Vector3f> points;
    };
    const std::vector<Polygon> polygons = {
        // a carved triangle: one detail triangle (0, 1, 2) flags 0x15
        {{{1, 0, 1}, {1, 0, 2}, {2, 0, 1}}},
        // a carved quad along the maximum-x border, running down z there: 0x8000
        {{{7, 0, 1}, {7, 0, 3}, {8, 0, 3}, {8, 0, 1}}},
        // 0.009 inside the maximum-z border, running up x: marked 0x8002
        {{{3, 0, 6}, {3, 0, 7.991f}, {4, 0, 7.991f}, {4, 0, 6}}},
        // 0.011 inside the minimum-x border, running up z: no mark
        {{{0.011f, 0, 5}, {0.011f, 0, 6}, {1, 0, 6}, {1, 0, 5}}},
    };
    for (const Polygon& polygon : polygons)
    {
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        for (const Vector3f& p : polygon.points)
            positions.push_back(p);
        mesh.AddWeldedPolygon(positions, 0, 1);
    }
    // Every entry is null, so no polygon brings rebuilt detail and the writer has to make plain
    // fans for them.
    dynamic_array<CarvedPolygonDetail*> details(mesh.GetPolygons().size(), nullptr, kMemTempAlloc);
    int32_t size = 0;
    uint8_t* data = BuildCarvedTileData(size, mesh, details, view, Vector3f(0, 0, 0));
    ASSERT_NE(nullptr, data);
    std::vector<uint8_t> block(data, data + size);
    FreeWithLabel(data, kMemAI);
    ASSERT_EQ(0x40000000u, ValidateNavMeshTileData(block.data(), block.size()));
    const NavMeshPoly* written = TilePolys(block);
    const uint16_t* triangles = TileDetailTris(block);
    // Each triangle takes four values with the flags in the last, so triangle n has them at 4 * n
    // + 3. The flags hold two bits per edge: 0x15 marks all three edges as outer. A quad's first
    // fan triangle has 0x05, as its third edge is the diagonal, and its second has 0x14, as the
    // diagonal is its first edge.
    EXPECT_EQ(0x15, triangles[3]);
    EXPECT_EQ(0x05, triangles[4 + 3]);
    EXPECT_EQ(0x14, triangles[8 + 3]);
    // Edge 2 of the second polygon runs (8, 3) -> (8, 1).
    EXPECT_EQ(0x8000, written[1].neis[2]);
    // The opposite side, at x = 7, lies inside the tile and has no polygon next to it.
    EXPECT_EQ(0, written[1].neis[0]);
    EXPECT_EQ(0x8002, written[2].neis[1]);
    // Together with the polygon before it, this places the reach of the border marking between
    // 0.009 and 0.011.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0, written[3].neis[k]) << k;
    EXPECT_EQ(4, TileHeader(block).polyCount);
    // A polygon of n vertices gives n - 2 triangles, so the triangle and the three quads make 7.
    EXPECT_EQ(1u + 2u + 2u + 2u, uint32_t(TileHeader(block).detailTriCount));
}

TEST(CarveShapeVolume, AnUprightBoxGivesItsWidenedSidesCapsAndTheTenDegreeAllowance)
{
    NavMeshCarveShape shape = Box(Vector3f(0, 1, 0), Vector3f(1, 1, 1));
    Vector3f points[kCarveHullPointCount];
    ASSERT_EQ(8, ComputeCarveHullPoints(shape, Vector3f(0, 0, 0), points));
    dynamic_array<Plane> planes(kMemTempAlloc);
    MinMaxAABB bounds;
    ASSERT_TRUE(BuildCarveShapeVolume(planes, bounds, shape, Vector3f(0, 0, 0), points, 8, 2.0f, 0.5f));
    // Four sides, then the bottom cap and the top cap; the checks below rely on this order.
    ASSERT_EQ(6u, planes.size());
    for (size_t i = 0; i < 4; ++i)
    {
        // The sides are vertical, and each lies at the box's half size of 1 plus the radius of
        // 0.5.
        EXPECT_NEAR(0.0f, planes[i].b, 1e-6f) << i;
        EXPECT_NEAR(-1.5f, planes[i].d, 1e-5f) << i;
    }
    // The bottom plane reads -y - 2 <= 0, so the volume starts at y = -2: the box's bottom at 0
    // lowered by the 2.0 passed in. The top stays at the box's own 2.
    EXPECT_NEAR(-1.0f, planes[4].b, 1e-6f);
    EXPECT_NEAR(-2.0f, planes[4].d, 1e-5f);
    EXPECT_NEAR(1.0f, planes[5].b, 1e-6f);
    EXPECT_NEAR(-2.0f, planes[5].d, 1e-5f);
    EXPECT_NEAR(-1.5f, bounds.min.x, 1e-5f);
    // The bounds reach 0.374046 further down than the cap. That is the distance of a widened
    // corner from the axis, 1.5 * sqrt(2), times the tangent of 10 degrees. The same amount is
    // added at the top, while the planes stay at -2 and 2.
    EXPECT_NEAR(-2.374046f, bounds.min.y, 1e-5f);
    EXPECT_NEAR(1.5f, bounds.max.z, 1e-5f);
    EXPECT_NEAR(2.374046f, bounds.max.y, 1e-5f);

    // Points on a line in x-z give no outline.
    Vector3f line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    EXPECT_FALSE(BuildCarveShapeVolume(planes, bounds, shape, Vector3f(0, 0, 0), line, 3, 2.0f, 0.5f));
}

TEST(CarveShapeVolume, SharpCornersAreBevelledAndRightAnglesMitred)
{
    NavMeshCarveShape shape = Box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    struct Case
    {
        const char* what;
        std::vector<Vector3f> points; // x, z as the outline
        float radius;
        std::vector<Vector2f> corners; // offset outline points expected among the planes' edges
    };
    // A mitred corner gives one offset point: for the square, (0,0) moves out to (-0.5,-0.5) and
    // (1,1) to (1.5,1.5). A bevelled corner gives two, so the triangle lists a pair for its 45
    // degree corner at (0,1); the first of them lies on the side x = 0 moved out to -1.
    const Case cases[] = {
        {"square", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, 0.5f, {{-0.5f, -0.5f}, {-0.5f, 1.5f}, {1.5f, 1.5f}, {1.5f, -0.5f}}},
        {"sharp triangle", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 1.0f, {{-1.0f, 1.78033f}, {0.70711f, 2.48744f}}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Plane> planes(kMemTempAlloc);
        MinMaxAABB bounds;
        ASSERT_TRUE(BuildCarveShapeVolume(planes, bounds, shape, Vector3f(0, 0, 0), c.points.data(), int(c.points.size()), 2.0f, c.radius)) << c.what;
        // Each expected point lies on two side planes (distance 0).
        for (const Vector2f& corner : c.corners)
        {
            int on = 0;
            // Neighbouring sides meet in a corner, so exactly two vertical planes must pass
            // through it. The test on b leaves out the caps, and the corner's y stands for z.
            for (const Plane& plane : planes)
                if (plane.b == 0.0f && std::fabs(plane.a * corner.x + plane.c * corner.y + plane.d) < 1e-4f)
                    ++on;
            EXPECT_EQ(2, on) << c.what << " " << corner.x << ", " << corner.y;
        }
    }
}

TEST(CarveShapeVolume, ACapsuleBecomesAnOctagonAroundItsAxis)
{
    NavMeshCarveShape capsule;
    capsule.m_Shape = 0;
    capsule.m_Center = Vector3f(0, 1, 0);
    capsule.m_Extents = Vector3f(0.5f, 1, 0.5f);
    capsule.m_Bounds = MinMaxAABB(Vector3f(-0.5f, 0, -0.5f), Vector3f(0.5f, 2, 0.5f));
    Vector3f points[kCarveHullPointCount];
    ASSERT_EQ(34, ComputeCarveHullPoints(capsule, Vector3f(0, 0, 0), points));
    dynamic_array<Plane> planes(kMemTempAlloc);
    MinMaxAABB bounds;
    ASSERT_TRUE(BuildCarveShapeVolume(planes, bounds, capsule, Vector3f(0, 0, 0), points, 34, 2.0f, 0.5f));
    // Eight sides, each 0.5 outside the octagon of circumradius 1.0823922 × 0.5 (whose
    // sides lie at 0.5 from the centre), and the two caps.
    ASSERT_EQ(10u, planes.size());
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(-1.0f, planes[i].d, 1e-4f) << i;
    EXPECT_NEAR(1.0823922f * 0.5f, points[0].x, 1e-6f);
}

TEST(CarveShapeVolume, TiltedBoxesGetHorizontalCapsToo)
{
    struct Case
    {
        const char* what;
        Vector3f extents;
        Vector3f axis;
        float angle;
        size_t planes;
    };
    // Two caps and four sides make the 6 planes of the first two cases. The tall box at 30 degrees
    // has two more, while the cube tilted by 0.4, about 23 degrees, does not.
    const Case cases[] = {
        {"a box on its side", {0.5f, 2, 0.5f}, {0, 0, 1}, 3.14159265f / 2, 6},
        {"a cube tilted about x", {1, 1, 1}, {1, 0, 0}, 0.4f, 6},
        {"a tall box tilted 30 degrees", {0.5f, 2, 0.5f}, {1, 0, 0}, 3.14159265f / 6, 8},
    };
    for (const Case& c : cases)
    {
        NavMeshCarveShape shape = Box(Vector3f(0, 2, 0), c.extents);
        const Quaternionf q = AxisAngleToQuaternion(c.axis, c.angle);
        // All three axes are turned by the same rotation and so stay at right angles to each
        // other. The hull points are computed from these axes.
        shape.m_XAxis = RotateVectorByQuat(q, Vector3f(1, 0, 0));
        shape.m_YAxis = RotateVectorByQuat(q, Vector3f(0, 1, 0));
        shape.m_ZAxis = RotateVectorByQuat(q, Vector3f(0, 0, 1));
        Vector3f points[kCarveHullPointCount];
        ComputeCarveHullPoints(shape, Vector3f(0, 0, 0), points);
        dynamic_array<Plane> planes(kMemTempAlloc);
        MinMaxAABB bounds;
        ASSERT_TRUE(BuildCarveShapeVolume(planes, bounds, shape, Vector3f(0, 0, 0), points, 8, 2.0f, 0.5f)) << c.what;
        EXPECT_EQ(c.planes, planes.size()) << c.what;
    }
}

TEST(DetailBVTree, NodesAreStoredDepthFirstWithSkipIndices)
{
    struct Case
    {
        int count;
        size_t nodes;
    };
    // A tree with one item per leaf has 2 * n - 1 nodes: 7 items give 13, 3 give 5 and 1 gives 1.
    for (const Case c : {Case{7, 13}, Case{3, 5}, Case{1, 1}})
    {
        std::vector<DetailBVItem> items;
        for (int i = 0; i < c.count; ++i)
            items.push_back(DetailBVItem{Vector3f(float(i), 0, 0), Vector3f(float(i) + 1, 0, 1), i});
        dynamic_array<DetailBVNode> nodes(kMemTempAlloc);
        EXPECT_EQ(0, BuildDetailBVTree(nodes, items.data(), 0, c.count));
        ASSERT_EQ(c.nodes, nodes.size()) << c.count;
        // An inner node holds minus the number of nodes below it, so the root of 5 nodes holds -4.
        // A single item makes the root a leaf, which holds the item's index, here 0.
        EXPECT_EQ(c.count == 1 ? 0 : -(int32_t(c.nodes) - 1), nodes[0].m_Index);
        if (c.count == 3)
        {
            // Three items split into one and two: the root, leaf 0, an inner node and its leaves 1
            // and 2. To pass over a subtree, a walk goes on at i + 1 - m_Index; from node 2 that
            // is 2 + 1 + 2 = 5, the end of the list.
            EXPECT_EQ(0, nodes[1].m_Index);
            EXPECT_EQ(-2, nodes[2].m_Index);
            EXPECT_EQ(1, nodes[3].m_Index);
            EXPECT_EQ(2, nodes[4].m_Index);
        }
    }
}

TEST(DetailHeights, InsideATriangleInterpolatesElseTheNearestEdgeWithinReach)
{
    std::vector<uint8_t> grid = GridBlock();
    float* vertices = reinterpret_cast<float*>(grid.data() + sizeof(NavMeshTileHeader));
    for (int32_t v = 0; v < TileHeader(grid).vertCount; ++v)
        vertices[3 * v + 1] = vertices[3 * v + 2]; // height = z
    // Polygon 0 spans x, z 0 .. 2; relative to the tile centre (4, 4, 4) that is -4 .. -2.
    std::vector<NavMeshCarveShape> none;
    CarveTileView view;
    FillView(view, grid);
    const Vector3f center(4, 4, 4);
    for (int32_t p = 0; p < TileHeader(grid).polyCount; ++p)
    {
        CarvePolygonRange range;
        range.m_FirstVertex = int32_t(view.m_LocalVertices.size());
        range.m_VertexCount = 4;
        // Each quad of the grid has two detail triangles, stored in polygon order, so polygon p
        // starts at triangle 2 * p.
        range.m_FirstTriangle = 2 * p;
        range.m_TriangleCount = 2;
        for (int k = 0; k < 4; ++k)
        {
            const float* v = vertices + 3 * view.m_Polygons[p].verts[k];
            view.m_LocalVertices.push_back(Vector3f(v[0], v[1], v[2]) - center);
        }
        view.m_Ranges.push_back(range);
    }
    const uint16_t* triangles = TileDetailTris(grid);
    view.m_LocalTriangles.assign(triangles, triangles + 4 * TileHeader(grid).detailTriCount);
    struct Case
    {
        const char* what;
        Vector3f point;
        float height;
    };
    const Case cases[] = {
        {"inside", {-3.5f, 9, -3.0f}, -3.0f},
        {"0.05 outside in x", {-4.05f, 9, -3.5f}, -3.5f},
        {"far outside, without a tree, the nearest edge", {-9.0f, 9, -3.5f}, -3.5f},
    };
    for (const Case& c : cases)
    {
        // A new query for each point, because the result is kept in the query itself. The point's
        // own height of 9 has no influence on the outcome.
        HeightMeshQuery query(c.point);
        const int32_t both[2] = {0, 1};
        query.ProcessTriangles(view, view.m_Ranges[0], both, 2);
        EXPECT_NEAR(c.height, query.m_ResultHeight, 1e-5f) << c.what;
    }
}

namespace
{
// A hand-made view of square floors over x, z -2 .. 2 at the given heights, each cut into
// `strips` pairs of triangles; the floors are linked in a chain when asked. The tile spans
// -8 .. 8 around the centre 0.
struct FloorsView
{
    NavMeshTileHeader header{};
    std::vector<NavMeshPoly> polygons;
    CarveTileView view;

    // The view points to this object's header and polygons, so the object must stay in place for
    // as long as the view is used.
    FloorsView(std::initializer_list<float> heights, int strips, bool linked)
    {
        header.bmin[0] = header.bmin[2] = -8.0f;
        header.bmax[0] = header.bmax[2] = 8.0f;
        header.polyCount = int32_t(heights.size());
        int32_t index = 0;
        for (float y : heights)
        {
            NavMeshPoly polygon{};
            polygon.vertCount = 4;
            // Links hold the other polygon's index plus one. With two floors, polygon 0 gets 2 and
            // polygon 1 gets 1, so the link can be followed both ways.
            if (linked && index + 1 < header.polyCount)
                polygon.neis[0] = uint16_t(index + 2);
            if (linked && index > 0)
                polygon.neis[2] = uint16_t(index);
            polygons.push_back(polygon);
            CarvePolygonRange range;
            range.m_FirstVertex = int32_t(view.m_LocalVertices.size());
            range.m_FirstTriangle = int32_t(view.m_LocalTriangles.size() / 4);
            // Outline corners, then the strip vertices along z = -2 and z = 2.
            for (const Vector3f& corner : {Vector3f(-2, y, -2), Vector3f(-2, y, 2), Vector3f(2, y, 2), Vector3f(2, y, -2)})
                view.m_LocalVertices.push_back(corner);
            for (int s = 0; s <= strips; ++s)
            {
                // There is one more pair of vertices than there are strips. One strip has pairs at
                // x = -2 and 2; twenty strips have 21 pairs, 0.2 apart.
                const float x = -2.0f + 4.0f * float(s) / float(strips);
                view.m_LocalVertices.push_back(Vector3f(x, y, -2));
                view.m_LocalVertices.push_back(Vector3f(x, y, 2));
            }
            for (int s = 0; s < strips; ++s)
            {
                // Indices count within the floor's own range, and the strip vertices start after
                // the four outline corners. Strip 0 uses 4, 5, 7 and 6, which gives the triangles
                // 4, 5, 7 and 4, 7, 6 with the same winding. The fourth value of each triangle is
                // left at 0.
                const uint16_t a = uint16_t(4 + 2 * s), b = uint16_t(a + 1), c = uint16_t(a + 3), d = uint16_t(a + 2);
                for (uint16_t v : {a, b, c, uint16_t(0), a, c, d, uint16_t(0)})
                    view.m_LocalTriangles.push_back(v);
            }
            range.m_VertexCount = int32_t(view.m_LocalVertices.size()) - range.m_FirstVertex;
            range.m_TriangleCount = 2 * strips;
            view.m_Ranges.push_back(range);
            ++index;
        }
        view.m_Header = &header;
        // Taken only after the loop, since adding polygons can move the vector's storage.
        view.m_Polygons = polygons.data();
    }
};

// The box x, z -1 .. 1 between the heights.
dynamic_array<Plane> Column(float bottom, float top)
{
    dynamic_array<Plane> planes(kMemTempAlloc);
    planes.push_back(Plane{-1, 0, 0, -1});
    planes.push_back(Plane{0, 0, 1, -1});
    planes.push_back(Plane{1, 0, 0, -1});
    planes.push_back(Plane{0, 0, -1, -1});
    // The lower plane reads bottom - y <= 0 and the upper one y - top <= 0, so a floor exactly at
    // either height still counts as inside.
    planes.push_back(Plane{0, -1, 0, bottom});
    planes.push_back(Plane{0, 1, 0, -top});
    return planes;
}
}

TEST(CarveHullCollection, FloorsGroupByLinksAndOnlyWhereTheVolumeMeetsTheirSurface)
{
    struct Case
    {
        const char* what;
        std::initializer_list<float> heights;
        bool linked;
        float top;
        std::vector<size_t> polygonsPerHull; // in hull order
        std::vector<size_t> planesPerHull;
    };
    // A column from -1 to 4 meets the floors at 0 and 3: apart they make two hulls, linked they
    // make one with both polygons. With the top at 1 the upper floor is missed, yet its hull stays
    // in the list without polygons or planes, so a user of the list must accept empty hulls.
    const Case cases[] = {
        {"two floors apart", {0, 3}, false, 4, {1, 1}, {4, 4}},
        {"two floors linked", {0, 3}, true, 4, {2}, {4}},
        {"a floor above the top", {0, 3}, false, 1, {1, 0}, {4, 0}},
    };
    for (const Case& c : cases)
    {
        FloorsView floors(c.heights, 1, c.linked);
        // The same bounds serve every case and include both floors. The floor above the top is
        // therefore ruled out by the volume's planes, not by the bounds.
        const MinMaxAABB bounds(Vector3f(-1, -3, -1), Vector3f(1, 5, 1));
        dynamic_array<CarveHull> hulls(kMemTempAlloc);
        ASSERT_TRUE(CollectCarveHulls(hulls, Column(-1, c.top), bounds, floors.view, kTolerance, Vector3f(0, 0, 0))) << c.what;
        ASSERT_EQ(c.polygonsPerHull.size(), hulls.size()) << c.what;
        for (size_t h = 0; h < hulls.size(); ++h)
        {
            EXPECT_EQ(c.polygonsPerHull[h], hulls[h].m_Polygons.size()) << c.what << " " << h;
            EXPECT_EQ(c.planesPerHull[h], hulls[h].m_Planes.size()) << c.what << " " << h;
            // Each plane lies 1 from the centre, on the column's walls. A hull has four planes and
            // no caps, because its outline comes from where the volume meets the floor.
            for (const Plane& plane : hulls[h].m_Planes)
                EXPECT_NEAR(-1.0f, plane.d, 1e-5f) << c.what;
        }
    }
    // Bounds beside every polygon: nothing.
    FloorsView floors({0}, 1, false);
    dynamic_array<CarveHull> hulls(kMemTempAlloc);
    // The bounds start at 5 while the floor ends at 2, so no polygon comes into question and the
    // result is false with an empty list.
    EXPECT_FALSE(CollectCarveHulls(hulls, Column(-1, 1), MinMaxAABB(Vector3f(5, -1, 5), Vector3f(6, 1, 6)), floors.view, kTolerance, Vector3f(0, 0, 0)));
    EXPECT_TRUE(hulls.empty());
}

TEST(CarveHullCollection, FortyTrianglesAreClippedInTwoBatchesWithTheSameOutline)
{
    FloorsView one({0}, 1, false);
    // The same floor as above, cut into 20 pairs of triangles. The inner edges between them must
    // not show in the outline, and the planes are compared one by one, so their order has to match
    // as well.
    FloorsView forty({0}, 20, false);
    const MinMaxAABB bounds(Vector3f(-1, -3, -1), Vector3f(1, 3, 1));
    dynamic_array<CarveHull> a(kMemTempAlloc);
    dynamic_array<CarveHull> b(kMemTempAlloc);
    ASSERT_TRUE(CollectCarveHulls(a, Column(-1, 1), bounds, one.view, kTolerance, Vector3f(0, 0, 0)));
    ASSERT_TRUE(CollectCarveHulls(b, Column(-1, 1), bounds, forty.view, kTolerance, Vector3f(0, 0, 0)));
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(a[0].m_Planes.size(), b[0].m_Planes.size());
    for (size_t i = 0; i < a[0].m_Planes.size(); ++i)
    {
        EXPECT_NEAR(a[0].m_Planes[i].a, b[0].m_Planes[i].a, 1e-5f) << i;
        EXPECT_NEAR(a[0].m_Planes[i].c, b[0].m_Planes[i].c, 1e-5f) << i;
        EXPECT_NEAR(a[0].m_Planes[i].d, b[0].m_Planes[i].d, 1e-5f) << i;
    }
}

TEST(CarveHullCollection, OutlinesKeepWithinTheCuttersPlaneLabels)
{
    // A floor whose edge inside the volume is a fine circle of 200 points, within 0.01 of
    // the tile's side (so not simplified): its outline would give a plane per point, past
    // the 128 that cut edges can name.
    NavMeshTileHeader header{};
    header.bmin[0] = -1.005f;
    header.bmin[2] = -8.0f;
    header.bmax[0] = header.bmax[2] = 8.0f;
    header.polyCount = 1;
    NavMeshPoly polygon{};
    polygon.vertCount = 3;
    CarveTileView view;
    view.m_Header = &header;
    view.m_Polygons = &polygon;
    view.m_LocalVertices.push_back(Vector3f(0, 0, 0));
    const int points = 200;
    for (int i = 0; i < points; ++i)
    {
        // The negative angle runs the circle in the direction that PieceArea in the mesh tests
        // counts as positive, the winding of the tile's polygons.
        const float angle = -2.0f * 3.14159265f * float(i) / float(points);
        view.m_LocalVertices.push_back(Vector3f(std::cos(angle), 0, std::sin(angle)));
    }
    // A fan round vertex 0 in the middle. The remainder closes it: the last triangle, i = 199,
    // ends at vertex 1 again.
    for (int i = 0; i < points; ++i)
        for (uint16_t v : {uint16_t(0), uint16_t(1 + i), uint16_t(1 + (i + 1) % points), uint16_t(0)})
            view.m_LocalTriangles.push_back(v);
    CarvePolygonRange range;
    range.m_VertexCount = int32_t(view.m_LocalVertices.size());
    range.m_TriangleCount = points;
    view.m_Ranges.push_back(range);
    dynamic_array<Plane> volume(kMemTempAlloc);
    // The volume reaches 3 to each side and holds the whole circle, so the outline is the floor's
    // own edge and not the volume's walls.
    volume.push_back(Plane{-1, 0, 0, -3});
    volume.push_back(Plane{1, 0, 0, -3});
    volume.push_back(Plane{0, 0, -1, -3});
    volume.push_back(Plane{0, 0, 1, -3});
    dynamic_array<CarveHull> hulls(kMemTempAlloc);
    ASSERT_TRUE(CollectCarveHulls(hulls, volume, MinMaxAABB(Vector3f(-3, -3, -3), Vector3f(3, 3, 3)), view, kTolerance, Vector3f(0, 0, 0)));
    ASSERT_EQ(1u, hulls.size());
    EXPECT_LE(hulls[0].m_Planes.size(), 128u);
    // The lower limit guards against reducing too far: a handful of planes would keep to the 128
    // but no longer follow the circle.
    EXPECT_GE(hulls[0].m_Planes.size(), 16u);
    // Every plane still passes close by the circle.
    for (const Plane& plane : hulls[0].m_Planes)
        EXPECT_NEAR(-1.0f, plane.d, 0.01f);
}

// One scratch serves every rebuilt polygon of a carve: the second polygon's detail is
// what a fresh scratch gives it, and the loops and plane list keep their storage.
TEST(CarvedDetail, OneScratchServesEveryRebuiltPolygonOfACarve)
{
    FloorsView floors({0.5f}, 4, false);
    const CarvePolygonRange& floor = floors.view.m_Ranges[0];
    CarveMesh mesh(kTolerance);
    // The first square fills a corner of the floor, and the second lies inside it without touching
    // the first. Data left over from the first would thus show up outside the second.
    const float squares[2][4] = {{-2, -2, 0, 0}, {0.5f, 0.5f, 1.5f, 1.5f}}; // min x, min z, max x, max z
    for (const float* square : squares)
    {
        const uint16_t first = uint16_t(mesh.GetVertices().size());
        mesh.AddVertex(Vector3f(square[0], 0.5f, square[1]));
        mesh.AddVertex(Vector3f(square[0], 0.5f, square[3]));
        mesh.AddVertex(Vector3f(square[2], 0.5f, square[3]));
        mesh.AddVertex(Vector3f(square[2], 0.5f, square[1]));
        const uint16_t indices[4] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3)};
        mesh.AddPolygon(indices, 0, 4);
    }
    CarvedDetailScratch scratch(kTolerance);
    CarvedPolygonDetail* corner = RebuildCarvedDetail(mesh, 0, floor, floors.view, Vector3f(0, 0, 0), scratch);
    ASSERT_NE(nullptr, corner);
    EXPECT_GE(scratch.m_Builder.m_Loop.capacity(), 32u);
    // The addresses are taken after the first rebuild and compared after the second; a loop or
    // plane list that was allocated anew would normally have moved.
    const Vector3f* loop = scratch.m_Builder.m_Loop.data();
    const Vector3f* temp = scratch.m_Builder.m_Temp.data();
    const Plane* planes = scratch.m_Planes.data();
    CarvedPolygonDetail* centre = RebuildCarvedDetail(mesh, 1, floor, floors.view, Vector3f(0, 0, 0), scratch);
    ASSERT_NE(nullptr, centre);
    EXPECT_EQ(loop, scratch.m_Builder.m_Loop.data());
    EXPECT_EQ(temp, scratch.m_Builder.m_Temp.data());
    EXPECT_EQ(planes, scratch.m_Planes.data());

    // The yardstick: the same polygon rebuilt with a scratch that has held nothing before.
    CarvedDetailScratch fresh(kTolerance);
    CarvedPolygonDetail* alone = RebuildCarvedDetail(mesh, 1, floor, floors.view, Vector3f(0, 0, 0), fresh);
    ASSERT_NE(nullptr, alone);
    EXPECT_EQ(1, centre->m_Polygon);
    ASSERT_EQ(alone->m_Vertices.size(), centre->m_Vertices.size());
    for (size_t i = 0; i < alone->m_Vertices.size(); ++i)
    {
        EXPECT_EQ(alone->m_Vertices[i], centre->m_Vertices[i]) << i;
        EXPECT_EQ(0.5f, centre->m_Vertices[i].y) << i;
        // The first square ends at x = 0, so a vertex kept from it would fail here even if both
        // rebuilds agreed.
        EXPECT_TRUE(centre->m_Vertices[i].x >= 0.5f - kTolerance && centre->m_Vertices[i].x <= 1.5f + kTolerance) << i;
    }
    ASSERT_EQ(alone->m_Triangles.size(), centre->m_Triangles.size());
    // The comparison reads as many values from the second list as the first has, which is why the
    // sizes are asserted beforehand.
    EXPECT_TRUE(std::equal(alone->m_Triangles.begin(), alone->m_Triangles.end(), centre->m_Triangles.begin()));
    // The strips are 1 wide and the corner square is 2, so its detail follows two strips and needs
    // more than the two triangles of a plain quad.
    EXPECT_GE(corner->m_Triangles.size(), 3u);
    // Rebuilt details belong to the caller and do not go away with the scratch, so each of the
    // three is destroyed here once.
    for (CarvedPolygonDetail* detail : {corner, centre, alone})
        DestroyCarvedDetail(detail);
}
