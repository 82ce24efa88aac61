// The carve mesh: welding through the grid, polygons and their sources.
#include "Modules/navigation/carving/CarveMesh.h"

#include <gtest/gtest.h>

#include <limits>

// CellOf takes values already measured in cells: the grid is built with 0.1, yet 0.99 is in cell 0
// and 1.0 in cell 1. Rounding toward zero instead would put -0.5 in cell 0 and make that cell
// twice as wide as the others.
TEST(VertexWeldGrid, CellsRoundNegativeValuesDown)
{
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    VertexWeldGrid grid(0.1f, vertices);
    struct Case
    {
        float value;
        int32_t cell;
    };
    for (const Case c : {Case{-0.5f, -1}, Case{-1.0f, -1}, Case{0.0f, 0}, Case{0.99f, 0}, Case{1.0f, 1}, Case{-1.5f, -2}})
        EXPECT_EQ(c.cell, grid.CellOf(c.value)) << c.value;
}

// The two cases with a diagonal offset are about 0.141 and 0.206 apart, so both are within 0.25.
// The index shows which vertex was chosen, and the vertex count shows that nothing was appended
// beside it.
TEST(CarveMesh, WeldingTakesTheNearestVertexStrictlyWithinTheRadius)
{
    struct Case
    {
        const char* what;
        Vector3f existing;
        Vector3f position;
        bool welded;
    };
    // 0.25 is exact in binary, so the first distance is exactly the radius.
    const Case cases[] = {
        {"exactly r", {1, 0, 1}, {1.25f, 0, 1}, false},
        {"just below r", {1, 0, 1}, {1.2499f, 0, 1}, true},
        {"across a cell border", {2.55f, 0, 2.55f}, {2.45f, 0, 2.45f}, true},
        {"negative cells", {-2.4f, 0, -2.4f}, {-2.45f, 0, -2.6f}, true},
        {"far", {-2.4f, 0, -2.4f}, {2.4f, 0, 2.4f}, false},
    };
    for (const Case& c : cases)
    {
        CarveMesh mesh(0.25f);
        const int32_t existing = mesh.AddVertex(c.existing);
        const int32_t index = mesh.FindOrAddVertex(c.position);
        EXPECT_EQ(c.welded, index == existing) << c.what;
        EXPECT_EQ(c.welded ? 1u : 2u, mesh.GetVertices().size()) << c.what;
    }
}

// Equal distances: the first met in z, y, x ascending cells, within a bucket the most
// recently added.
TEST(CarveMesh, EqualDistancesKeepTheFirstVertexMet)
{
    // Both vertices are exactly 0.125 from the query, a distance without rounding in binary, so
    // the tie is real. The higher one is added first, which shows that insertion order does not
    // decide between cells.
    CarveMesh mesh(0.25f);
    const int32_t high = mesh.AddVertex(Vector3f(0.5f, 0, 2.625f));
    const int32_t low = mesh.AddVertex(Vector3f(0.5f, 0, 2.375f));
    EXPECT_EQ(low, mesh.FindOrAddVertex(Vector3f(0.5f, 0, 2.5f))) << "the lower z cell is searched first";
    EXPECT_NE(high, low);
    CarveMesh same(0.25f);
    same.AddVertex(Vector3f(0.375f, 0, 0.5f));
    const int32_t recent = same.AddVertex(Vector3f(0.625f, 0, 0.5f));
    EXPECT_EQ(recent, same.FindOrAddVertex(Vector3f(0.5f, 0, 0.5f))) << "one cell: the chain's head";
}

TEST(CarveMesh, PolygonsKeepTheirSourcesThroughRemoval)
{
    CarveMesh mesh(0.01f);
    for (int i = 0; i < 6; ++i)
        mesh.AddVertex(Vector3f(float(i), 0, float(i % 2)));
    const uint16_t triangle[3] = {0, 1, 2};
    mesh.AddPolygon(triangle, 7, 3);
    // The reference is read only before the next AddPolygon, which may move the polygons.
    const CarvePolygon& added = mesh.GetPolygons()[0];
    for (int i = 3; i < kMaxCarvePolygonVertices; ++i)
        EXPECT_EQ(0, added.m_Vertices[i]);
    for (int i = 0; i < kMaxCarvePolygonVertices; ++i)
        EXPECT_EQ(0, added.m_Neighbours[i]);
    const uint16_t hexagon[6] = {0, 1, 2, 3, 4, 5};
    mesh.AddPolygon(hexagon, 8, 6);
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    mesh.GetPolygonPositions(mesh.GetPolygons()[1], positions);
    ASSERT_EQ(6u, positions.size());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(float(i), positions[size_t(i)].x);
    dynamic_array<Vector3f> welded(kMemTempAlloc);
    // Only 0.001 from vertex 0 and so within the radius of 0.01; the other two points are new,
    // which makes 6 + 2 = 8 vertices.
    welded.push_back(Vector3f(0.001f, 0, 0));
    welded.push_back(Vector3f(10, 0, 0));
    welded.push_back(Vector3f(10, 0, 10));
    mesh.AddWeldedPolygon(welded, 9, 1);
    EXPECT_EQ(0, mesh.GetPolygons()[2].m_Vertices[0]);
    EXPECT_EQ(1, mesh.GetPolygons()[2].m_Carved);
    EXPECT_EQ(8u, mesh.GetVertices().size());
    // The last polygon fills the gap and its source moves with it: 7, 8, 9 becomes 9, 8. Indices
    // held across a removal may therefore name another polygon.
    mesh.RemovePolygon(0);
    ASSERT_EQ(2u, mesh.GetPolygons().size());
    EXPECT_EQ(9, mesh.GetPolygonSources()[0]);
    EXPECT_EQ(8, mesh.GetPolygonSources()[1]);
    mesh.RemovePolygon(1);
    EXPECT_EQ(1u, mesh.GetPolygonSources().size());
    mesh.ReplaceVertex(0, 5);
    EXPECT_EQ(5, mesh.GetPolygons()[0].m_Vertices[0]);
}

TEST(VertexWeldGrid, CoordinatesPastTheCellRangeShareTheOutermostCells)
{
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    VertexWeldGrid grid(0.1f, vertices);
    // This is the largest float below 2 to the power 31, so clamping to it keeps the conversion to
    // int32_t in range. Not-a-number goes to cell 0.
    EXPECT_EQ(2147483520, grid.CellOf(1e30f));
    EXPECT_EQ(-2147483520, grid.CellOf(-1e30f));
    EXPECT_EQ(0, grid.CellOf(std::numeric_limits<float>::quiet_NaN()));
    CarveMesh mesh(0.1f);
    const int32_t far = mesh.FindOrAddVertex(Vector3f(1e30f, 0, -1e30f));
    EXPECT_EQ(far, mesh.FindOrAddVertex(Vector3f(1e30f, 0, -1e30f)));
}
