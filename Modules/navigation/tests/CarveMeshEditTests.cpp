// Cutting polygons into pieces, merging the pieces, the carving pass and tidying.
#include "Modules/navigation/carving/CarveClipping.h"
#include "Modules/navigation/carving/CarveMesh.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
// The points are stored in the order given, so that order is the winding the tests depend on:
// running up z first and then along x counts as positive in PieceArea.
dynamic_array<Vector3f> Loop(std::initializer_list<Vector3f> points)
{
    dynamic_array<Vector3f> loop(kMemTempAlloc);
    for (const Vector3f& p : points)
        loop.push_back(p);
    return loop;
}

// A volume of vertical planes around the x-z box (outward normals).
dynamic_array<Plane> BoxVolume(float minX, float minZ, float maxX, float maxZ)
{
    // A point is inside a plane when a*x + b*y + c*z + d is at most 0. With minX = 1 the first
    // plane is {-1, 0, 0, 1}: x = 2 gives -1, inside, and x = 0 gives 1, outside. No plane limits
    // y, so the volume covers every height.
    dynamic_array<Plane> planes(kMemTempAlloc);
    planes.push_back(Plane{-1, 0, 0, minX});
    planes.push_back(Plane{1, 0, 0, -maxX});
    planes.push_back(Plane{0, 0, -1, minZ});
    planes.push_back(Plane{0, 0, 1, -maxZ});
    return planes;
}

// Signed x-z area, summed as a fan from the first vertex with y ignored. The square (0,0), (0,4),
// (4,4), (4,0) gives 16 + 16, halved to 16; the same points backwards give -16. A positive result
// therefore vouches for the winding as well as the size, and fewer than three points give 0.
float PieceArea(const dynamic_array<Vector3f>& loop)
{
    float area = 0.0f;
    for (size_t k = 2; k < loop.size(); ++k)
    {
        const Vector3f a = loop[k - 1] - loop[0];
        const Vector3f b = loop[k] - loop[0];
        area += a.z * b.x - a.x * b.z;
    }
    return area * 0.5f;
}

// The square (0,0)-(4,4) wound like the tile's polygons.
void AddSquare(CarveMesh& mesh, float x0, float z0, float size, int32_t source)
{
    // Read before the vertices are appended, because the four indices below count from it. This
    // relies on AddVertex appending one vertex per call instead of reusing one at the same place.
    const uint16_t first = uint16_t(mesh.GetVertices().size());
    mesh.AddVertex(Vector3f(x0, 0, z0));
    mesh.AddVertex(Vector3f(x0, 0, z0 + size));
    mesh.AddVertex(Vector3f(x0 + size, 0, z0 + size));
    mesh.AddVertex(Vector3f(x0 + size, 0, z0));
    // In this order edge 0 lies at the minimum x, edge 1 at the maximum z, edge 2 at the maximum x
    // and edge 3 at the minimum z; the neighbour checks of the tidying test use these numbers.
    const uint16_t indices[4] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3)};
    mesh.AddPolygon(indices, source, 4);
}
}

// Runs the two halves of a cut by hand: ClipByHull finds the part inside the volume, and
// SubtractHull turns the difference into triangles. The summed area exposes a gap or an overlap,
// and the sign of each piece exposes a flipped one.
TEST(CarveMesh, SubtractingAHoleLeavesTrianglesCoveringTheRestWithTheInputWinding)
{
    CarveMesh mesh(0.001f);
    const dynamic_array<Vector3f> square = Loop({{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}});
    struct Case
    {
        const char* what;
        dynamic_array<Plane> volume;
        float outsideArea;
    };
    // The expected areas are 16 less the part of the box that lies in the square. The middle box
    // takes 2 x 2, the side bite counts only x 0 .. 2 and so also takes 4, and the corner box
    // takes 1 x 1, leaving 15.
    const Case cases[] = {
        {"a hole in the middle", BoxVolume(1, 1, 3, 3), 12.0f},
        {"a bite at one side", BoxVolume(-1, 1, 2, 3), 12.0f},
        {"a corner", BoxVolume(3, 3, 5, 5), 15.0f},
    };
    for (const Case& c : cases)
    {
        // Clipping works in place, so it gets a copy; SubtractHull still needs the whole square
        // next to the clipped part.
        dynamic_array<Vector3f> clipped = square;
        dynamic_array<Vector3f> scratch(kMemTempAlloc);
        dynamic_array<uint8_t> labels(kMemTempAlloc);
        mesh.ClipByHull(clipped, c.volume, scratch, labels);
        ASSERT_FALSE(clipped.empty()) << c.what;
        CarvePieceList pieces;
        dynamic_array<Vector3f> triangle(kMemTempAlloc);
        // The labels come from the clip above and belong to these planes, so the two calls must
        // run in this order and with the same volume.
        mesh.SubtractHull(pieces, square, clipped, triangle, labels, c.volume);
        float total = 0.0f;
        for (const dynamic_array<Vector3f>& piece : pieces)
        {
            EXPECT_EQ(3u, piece.size()) << c.what;
            EXPECT_GT(PieceArea(piece), 0.0f) << c.what;
            total += PieceArea(piece);
        }
        EXPECT_NEAR(c.outsideArea, total, 1e-4f) << c.what;
    }
}

TEST(CarveMesh, ATriangleTouchingTheVolumeInOneVertexFansOverItsOtherEdges)
{
    CarveMesh mesh(0.001f);
    const dynamic_array<Vector3f> triangle = Loop({{0, 0, 0}, {0, 0, 2}, {2, 0, 0}});
    // The plane x = 0 from the other side: only the edge x = 0 touches; a corner box
    // around (0, 0) reaches the triangle only at its first vertex.
    const dynamic_array<Plane> volume = BoxVolume(-1, -1, 0, 0);
    dynamic_array<Vector3f> clipped = triangle;
    dynamic_array<Vector3f> scratch(kMemTempAlloc);
    dynamic_array<uint8_t> labels(kMemTempAlloc);
    mesh.ClipByHull(clipped, volume, scratch, labels);
    // Contact in a single point still counts as a result: the clip leaves that one vertex, not an
    // empty loop.
    ASSERT_EQ(1u, clipped.size());
    CarvePieceList pieces;
    dynamic_array<Vector3f> work(kMemTempAlloc);
    mesh.SubtractHull(pieces, triangle, clipped, work, labels, volume);
    // Two of the three fan triangles run through the touching vertex and are skipped.
    ASSERT_EQ(1u, pieces.size());
    // The remaining triangle stands on the edge (0,2) to (2,0), the one edge that avoids the
    // touching vertex. Its area of 2 is that of the whole input, so a touch removes no surface.
    EXPECT_NEAR(2.0f, PieceArea(pieces[0]), 1e-5f);
}

TEST(CarveMesh, MergesNeedASharedEdgeConvexJunctionsAndAtMostSixVertices)
{
    struct Case
    {
        const char* what;
        dynamic_array<Vector3f> a;
        dynamic_array<Vector3f> b;
        bool merged;
        size_t count;
    };
    // Two polygons share two vertices, so a merge has the sum of both counts less 2: 3 + 3 gives
    // 4, and 5 + 4 would give 7, over the limit of six. The two unit squares would give an allowed
    // 6, but their outline would run straight on at both junctions. In the last case the edges
    // meeting at (0,0) have a cross product of 0.0025, which is still convex but under 0.01.
    const Case cases[] = {
        {"two triangles wound like the tile", Loop({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}), Loop({{0, 0, 0}, {1, 0, 1}, {1, 0, 0}}), true, 4},
        {"two triangles wound against it", Loop({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}), Loop({{0, 0, 0}, {1, 0, 1}, {0, 0, 1}}), false, 0},
        {"collinear junction", Loop({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}), Loop({{1, 0, 0}, {1, 0, 1}, {2, 0, 1}, {2, 0, 0}}), false, 0},
        {"5 + 4 vertices", Loop({{0, 0, 0}, {0, 0, 1}, {0.5f, 0, 1.5f}, {1, 0, 1}, {1, 0, 0}}),
            Loop({{1, 0, 0}, {1, 0, 1}, {2, 0, 1.2f}, {2, 0, 0}}), false, 0},
        {"only a shared vertex", Loop({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}), Loop({{1, 0, 1}, {1, 0, 2}, {2, 0, 2}}), false, 0},
        {"a corner below 0.01", Loop({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}), Loop({{0, 0, 0}, {1, 0, 1}, {0.0025f, 0, -0.0025f}}), false, 0},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Vector3f> out(kMemTempAlloc);
        EXPECT_EQ(c.merged, MergeConvexPolygons(out, c.a, c.b)) << c.what;
        if (c.merged)
        {
            // An assertion that stops the test, since the next checks read elements 0 and 3.
            ASSERT_EQ(c.count, out.size()) << c.what;
            // The output starts after A's shared edge (1,1) -> (0,0).
            EXPECT_EQ(Vector3f(0, 0, 0), out[0]) << c.what;
            // B's only vertex off the shared edge follows A's three.
            EXPECT_EQ(Vector3f(1, 0, 0), out[3]) << c.what;
        }
    }
}

// Pins how far MergePieces goes. The first two fan triangles join, while the third stays apart,
// although all three together would form a convex pentagon within the six-vertex limit. A change
// that merges further fails here.
TEST(CarveMesh, MergingAPentagonFanGivesAQuadrilateralAndATriangle)
{
    const Vector3f p0(0, 0, 0), p1(0, 0, 2), p2(1, 0, 3), p3(2, 0, 2), p4(2, 0, 0);
    CarvePieceList pieces;
    pieces.push_back(Loop({p0, p1, p2}));
    pieces.push_back(Loop({p0, p2, p3}));
    pieces.push_back(Loop({p0, p3, p4}));
    MergePieces(pieces);
    ASSERT_EQ(2u, pieces.size());
    EXPECT_EQ(4u, pieces[0].size());
    EXPECT_EQ(3u, pieces[1].size());
    // The third vertex is still p4, so the leftover is the last fan triangle with its vertices in
    // their old order.
    EXPECT_EQ(p4, pieces[1][2]);
    EXPECT_NEAR(1.0f + 2.0f, PieceArea(pieces[0]), 1e-5f);
}

TEST(CarveMesh, TheCarvingPassReplacesCutPolygonsAndMovesSurvivorsByItsRule)
{
    // A, B, C, D side by side; only C (source 2) meets the volume.
    CarveMesh mesh(0.001f);
    for (int32_t i = 0; i < 4; ++i)
        AddSquare(mesh, float(4 * i), 0, 4, i);
    dynamic_array<CarveHull> hulls(kMemTempAlloc);
    CarveHull& hull = hulls.emplace_back();
    hull.m_Planes = BoxVolume(9, 1, 11, 3);
    // All four polygons are listed, so it is the clipping that spares A, B and D, not their
    // absence from the list.
    for (int32_t i = 0; i < 4; ++i)
        hull.m_Polygons.push_back(i);
    ASSERT_TRUE(mesh.CarveHulls(hulls));
    const dynamic_array<int32_t>& sources = mesh.GetPolygonSources();
    ASSERT_GT(sources.size(), 4u);
    // The sources start as 0, 1, 2, 3 and end as 1, 0, 3 followed by C's pieces. The order is
    // pinned on purpose: a pass with the right geometry but another way of moving the survivors
    // fails.
    EXPECT_EQ(1, sources[0]);
    EXPECT_EQ(0, sources[1]);
    EXPECT_EQ(3, sources[2]);
    float carvedArea = 0.0f;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    for (size_t i = 3; i < sources.size(); ++i)
    {
        EXPECT_EQ(2, sources[i]);
        EXPECT_EQ(1, mesh.GetPolygons()[i].m_Carved);
        mesh.GetPolygonPositions(mesh.GetPolygons()[i], positions);
        carvedArea += PieceArea(positions);
    }
    EXPECT_NEAR(16.0f - 4.0f, carvedArea, 1e-4f);

    // A hull without polygons, or one that misses, cuts nothing.
    CarveMesh untouched(0.001f);
    AddSquare(untouched, 0, 0, 4, 0);
    dynamic_array<CarveHull> none(kMemTempAlloc);
    // This volume lies inside the square and would cut it, but its polygon list is empty. The next
    // one lists polygon 0, but starts at 10 where the square ends at 4.
    none.emplace_back().m_Planes = BoxVolume(1, 1, 3, 3);
    none.emplace_back().m_Planes = BoxVolume(10, 10, 12, 12);
    none.back().m_Polygons.push_back(0);
    EXPECT_FALSE(untouched.CarveHulls(none));
    EXPECT_EQ(1u, untouched.GetPolygons().size());
}

// The pass's working storage (the piece list, the volume and list tables) is all
// temporary: a pass that cuts asks the general heap for nothing.
TEST(CarveMesh, TheCarvingPassKeepsItsWorkingStorageTemporary)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Covers both entry points: CarveHulls, which is told its polygons, and CarveAllPolygons,
    // which gets only the volumes.
    for (const bool listed : {true, false})
    {
        CarveMesh mesh(0.001f);
        for (int32_t i = 0; i < 4; ++i)
            AddSquare(mesh, float(4 * i), 0, 4, i);
        dynamic_array<CarveHull> hulls(kMemTempAlloc);
        CarveHull& hull = hulls.emplace_back();
        // The box spans x 3 .. 13 and so meets all four squares, which cover x 0 .. 16; each one
        // goes through the cutting code while allocations are counted.
        hull.m_Planes = BoxVolume(3, 1, 13, 3);
        for (int32_t i = 0; i < 4; ++i)
            hull.m_Polygons.push_back(i);
        // Built before counting starts, so that the storage of the vector and its copied planes is
        // not charged to the pass.
        const std::vector<dynamic_array<Plane>> volumes = {hull.m_Planes};
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        const bool cut = listed ? mesh.CarveHulls(hulls) : mesh.CarveAllPolygons(volumes);
        // Counting stops before the expectations, which may allocate themselves. The check that
        // something was cut matters too, as a pass that did nothing would also show a count of 0.
        memory.SetLabelCounting(false);
        EXPECT_TRUE(cut) << listed;
        EXPECT_GT(mesh.GetPolygons().size(), 4u) << listed;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete)) << listed;
    }
}

// The return value and the area are checked apart, because a volume that only touches the square
// still reports a cut and marks the polygon as carved while its full area of 16 stays.
TEST(CarveMesh, EnclosedPolygonsGoAndTouchingOrOverlappingHullsStillCut)
{
    struct Case
    {
        const char* what;
        std::vector<dynamic_array<Plane>> volumes;
        bool cut;
        size_t polygons; // left afterwards (kAnyCount: not pinned)
        float area;
    };
    // The largest size_t value, which no mesh here can reach as a count.
    const size_t kAnyCount = size_t(-1);
    std::vector<Case> cases;
    cases.push_back({"enclosed", {BoxVolume(-1, -1, 5, 5)}, true, 0, 0.0f});
    cases.push_back({"touching one side", {BoxVolume(4, 0, 6, 4)}, true, 1, 16.0f});
    // The second box covers 1.5 x 1.5 = 2.25, of which 1 x 1 is already gone with the first, so it
    // removes another 1.25 and leaves 10.75.
    cases.push_back({"two overlapping hulls", {BoxVolume(1, 1, 3, 3), BoxVolume(2, 2, 3.5f, 3.5f)}, true, kAnyCount, 16.0f - 4.0f - 1.25f});
    for (const Case& c : cases)
    {
        CarveMesh mesh(0.001f);
        AddSquare(mesh, 0, 0, 4, 0);
        EXPECT_EQ(c.cut, mesh.CarveAllPolygons(c.volumes)) << c.what;
        float area = 0.0f;
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        for (const CarvePolygon& polygon : mesh.GetPolygons())
        {
            EXPECT_EQ(1, polygon.m_Carved) << c.what;
            mesh.GetPolygonPositions(polygon, positions);
            area += PieceArea(positions);
        }
        if (c.polygons != kAnyCount)
        {
            EXPECT_EQ(c.polygons, mesh.GetPolygons().size()) << c.what;
        }
        EXPECT_NEAR(c.area, area, 1e-3f) << c.what;
    }
}

TEST(CarveMesh, TidyingDropsSliversAndWrongWindingThenLinksSharedEdges)
{
    CarveMesh mesh(0.01f);
    // Polygon 0 and 1 share the edge (4,0)-(4,4); a sliver and a reversed triangle go.
    AddSquare(mesh, 0, 0, 4, 0);
    const uint16_t r8 = uint16_t(mesh.AddVertex(Vector3f(8, 0, 4)));
    const uint16_t r9 = uint16_t(mesh.AddVertex(Vector3f(8, 0, 0)));
    // Vertices 3 and 2 are (4,0) and (4,4) of the first square, taken in the opposite direction to
    // its edge 2. Both polygons must name the same two vertices for the edge to be shared.
    const uint16_t second[4] = {3, 2, r8, r9};
    mesh.AddPolygon(second, 1, 4);
    // No polygon refers to this vertex, so it must be gone from the 6 that remain of the 13 added.
    const uint16_t unused = uint16_t(mesh.AddVertex(Vector3f(50, 0, 50)));
    (void)unused;
    const uint16_t s0 = uint16_t(mesh.AddVertex(Vector3f(0, 0, 10)));
    // The triangle is 10 long but only about 0.00001 high, far below the mesh's 0.01.
    const uint16_t s1 = uint16_t(mesh.AddVertex(Vector3f(10, 0, 10.00001f)));
    const uint16_t s2 = uint16_t(mesh.AddVertex(Vector3f(10, 0, 10)));
    const uint16_t sliver[3] = {s0, s1, s2};
    mesh.AddPolygon(sliver, 2, 3);
    const uint16_t r0 = uint16_t(mesh.AddVertex(Vector3f(20, 0, 20)));
    const uint16_t r1 = uint16_t(mesh.AddVertex(Vector3f(22, 0, 20)));
    const uint16_t r2 = uint16_t(mesh.AddVertex(Vector3f(22, 0, 22)));
    // By PieceArea's formula this triangle has the area -2: large enough to keep, but wound the
    // wrong way.
    const uint16_t reversed[3] = {r0, r1, r2};
    mesh.AddPolygon(reversed, 3, 3);
    mesh.Tidy();
    ASSERT_EQ(2u, mesh.GetPolygons().size());
    // Only the two squares' vertices remain, in order of first use, shared ones once.
    EXPECT_EQ(6u, mesh.GetVertices().size());
    EXPECT_EQ(Vector3f(0, 0, 0), mesh.GetVertices()[0]);
    // Neighbours are stored as the polygon's index plus one, with 0 for an open edge. Left
    // therefore holds 2 for polygon 1, and right holds 1 for polygon 0.
    const CarvePolygon& left = mesh.GetPolygons()[0];
    const CarvePolygon& right = mesh.GetPolygons()[1];
    // Left's edge 2 runs (4,4)->(4,0); right's edge 0 runs (4,0)->(4,4).
    EXPECT_EQ(2, left.m_Neighbours[2]);
    EXPECT_EQ(1, right.m_Neighbours[0]);
    for (int k : {0, 1, 3})
        EXPECT_EQ(0, left.m_Neighbours[k]) << k;
}

TEST(CarveMesh, CollapsingWeldsShortEdgesInEveryPolygonAndDropsTheRepeats)
{
    CarveMesh mesh(0.01f);
    // A tiny reversed triangle with a 0.005 edge, and a polygon using both ends of that
    // edge in a row.
    const uint16_t a = uint16_t(mesh.AddVertex(Vector3f(0, 0, 0)));
    const uint16_t b = uint16_t(mesh.AddVertex(Vector3f(0.005f, 0, 0)));
    const uint16_t c = uint16_t(mesh.AddVertex(Vector3f(0, 0, 0.005f)));
    const uint16_t d = uint16_t(mesh.AddVertex(Vector3f(0, 0, -2)));
    const uint16_t e = uint16_t(mesh.AddVertex(Vector3f(-2, 0, -2)));
    const uint16_t f = uint16_t(mesh.AddVertex(Vector3f(-2, 0, 0)));
    const uint16_t tiny[3] = {a, b, c}; // wound the wrong way
    mesh.AddPolygon(tiny, 0, 3);
    // Five entries, with a and b in a row. Once they are welded the same vertex would stand twice
    // in succession, so one entry has to go and four remain.
    const uint16_t quad[5] = {a, b, d, e, f};
    mesh.AddPolygon(quad, 1, 5);
    mesh.Tidy();
    ASSERT_EQ(1u, mesh.GetPolygons().size());
    EXPECT_EQ(1, mesh.GetPolygonSources()[0]);
    EXPECT_EQ(4, mesh.GetPolygons()[0].m_VertexCount);
    // It no longer matches its source's detail, so it is written as a carved polygon.
    EXPECT_EQ(1, mesh.GetPolygons()[0].m_Carved);
    EXPECT_EQ(4u, mesh.GetVertices().size());
}

TEST(CarveMesh, CollapsingWalksThePolygonsIndicesAsTheyWereBeforeItsWelds)
{
    CarveMesh mesh(0.01f);
    // A degenerate polygon that visits vertex 0 twice: its first short edge welds 0 into
    // 1, and its next short edge (1 -> 0 in its own list) then welds 1 back into 0, so
    // the pair ends as vertex 0 in every polygon.
    const uint16_t v0 = uint16_t(mesh.AddVertex(Vector3f(0, 0, 0)));
    const uint16_t v1 = uint16_t(mesh.AddVertex(Vector3f(0.001f, 0, 0)));
    const uint16_t v2 = uint16_t(mesh.AddVertex(Vector3f(3, 0, 3)));
    const uint16_t v3 = uint16_t(mesh.AddVertex(Vector3f(0, 0, 2)));
    const uint16_t v4 = uint16_t(mesh.AddVertex(Vector3f(2, 0, 2)));
    const uint16_t twice[4] = {v0, v1, v0, v2};
    mesh.AddPolygon(twice, 0, 4);
    const uint16_t other[3] = {v1, v3, v4};
    mesh.AddPolygon(other, 1, 3);
    // Called directly and not through Tidy, so that the result shows this one polygon's welds
    // alone.
    mesh.CollapsePolygon(0);
    ASSERT_EQ(1u, mesh.GetPolygons().size());
    EXPECT_EQ(1, mesh.GetPolygonSources()[0]);
    // The surviving polygon was built with v1 first. Had the walk read its indices after the first
    // weld, the list would have been v1, v1, v1, v2, the second weld would have had nothing to do,
    // and v1 would stand here.
    EXPECT_EQ(v0, mesh.GetPolygons()[0].m_Vertices[0]);
    EXPECT_EQ(v3, mesh.GetPolygons()[0].m_Vertices[1]);
}

TEST(CarveMesh, MeshWideMergingJoinsPolygonsOfOneSourceOnly)
{
    struct Case
    {
        const char* what;
        int32_t secondSource;
        size_t polygons;
    };
    for (const Case c : {Case{"one source", 0, 1}, Case{"two sources", 1, 2}})
    {
        CarveMesh mesh(0.001f);
        // Welding gives both triangles the same vertices for (0,0) and (1,1), which makes their
        // diagonal a shared edge. With equal sources they join into 3 + 3 - 2 = 4 vertices; with
        // different ones they stay triangles, though the shape would allow the merge.
        mesh.AddWeldedPolygon(Loop({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}), 0, 1);
        mesh.AddWeldedPolygon(Loop({{0, 0, 0}, {1, 0, 1}, {1, 0, 0}}), c.secondSource, 1);
        mesh.MergePolygons();
        ASSERT_EQ(c.polygons, mesh.GetPolygons().size()) << c.what;
        EXPECT_EQ(c.polygons == 1 ? 4 : 3, mesh.GetPolygons()[0].m_VertexCount) << c.what;
        for (const CarvePolygon& polygon : mesh.GetPolygons())
            EXPECT_EQ(1, polygon.m_Carved) << c.what;
    }
}
