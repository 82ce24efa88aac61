// The path geometry of the path colliders: integer paths, unions, and convex pieces
// from the tessellator (checked by convexity, size and the area they cover, since
// the cut itself is the tessellator's choice).

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/sprites/Polygon2D.h"

#include <cmath>

namespace
{
// Shapes that the tests make are owned by the test itself and collected in m_Shapes. A test that
// empties the list early has to delete its shapes first, as the comb test does.
class ColliderPathGeometryTest : public Physics2DComponentTest
{
protected:
    void TearDown() override
    {
        // The shapes go back before the base class tears down its own part, because their memory
        // comes from the world's block allocator.
        for (b2Shape* shape : m_Shapes)
            DeleteWorldShape(shape);
        m_Shapes.clear();
        Physics2DComponentTest::TearDown();
    }
    dynamic_array<b2Shape*> m_Shapes{kMemTempAlloc};
};

void AddPath(Polygon2D& polygon, std::initializer_list<Vector2f> points)
{
    // The count grows first so that the index count - 1 names an existing, empty slot. Repeated
    // calls therefore append paths in call order.
    polygon.SetPathCount(polygon.GetPathCount() + 1);
    polygon.SetPath(int64_t(polygon.GetPathCount() - 1), points.begin(), points.size());
}

// Shoelace sum over the closed outline, where the modulo joins the last point to the first. The
// result is signed: the unit square from (0,0) counter-clockwise gives 0 + 0.5 + 0.5 + 0 = 1, and
// the same square clockwise gives -1.
float PolygonArea(const b2PolygonShape& polygon)
{
    float area = 0.0f;
    for (int32_t i = 0; i < polygon.m_pointCount; ++i)
    {
        const b2Vec2& a = polygon.m_points[i];
        const b2Vec2& b = polygon.m_points[(i + 1) % polygon.m_pointCount];
        area += 0.5f * (a.x * b.y - a.y * b.x);
    }
    return area;
}

bool IsConvexCounterClockwise(const b2PolygonShape& polygon)
{
    for (int32_t i = 0; i < polygon.m_pointCount; ++i)
    {
        const b2Vec2& a = polygon.m_points[i];
        const b2Vec2& b = polygon.m_points[(i + 1) % polygon.m_pointCount];
        const b2Vec2& c = polygon.m_points[(i + 2) % polygon.m_pointCount];
        // The cross product of two successive edges is negative for a right turn. The small
        // tolerance lets collinear points and rounding pass.
        if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < -1e-6f)
            return false;
    }
    return true;
}

TEST_F(ColliderPathGeometryTest, ASquareIsOnePieceAndAnLShapeConvexPiecesCoveringIt)
{
    Polygon2D square;
    AddPath(square, {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
    int32_t errorState = 0;
    ASSERT_TRUE(GeneratePolygonShapes(m_Shapes, square, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f));
    ASSERT_EQ(1u, m_Shapes.size());
    EXPECT_EQ(4, static_cast<b2PolygonShape*>(m_Shapes[0])->m_pointCount);
    Polygon2D shapeL;
    AddPath(shapeL, {Vector2f(0, 0), Vector2f(3, 0), Vector2f(3, 1), Vector2f(1, 1), Vector2f(1, 3), Vector2f(0, 3)});
    // GeneratePolygonShapes appends to the list, so the square's shape is still in front and the
    // pieces of the L start at this index.
    const size_t before = m_Shapes.size();
    ASSERT_TRUE(GeneratePolygonShapes(m_Shapes, shapeL, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f));
    // The inner corner at (1,1) makes the L concave, so no single convex piece can cover it.
    EXPECT_GE(m_Shapes.size() - before, 2u);
    float covered = 0.0f;
    for (size_t i = before; i < m_Shapes.size(); ++i)
    {
        const b2PolygonShape& piece = *static_cast<b2PolygonShape*>(m_Shapes[i]);
        EXPECT_GE(piece.m_pointCount, 3);
        // Eight is Box2D's limit on the points of one polygon shape.
        EXPECT_LE(piece.m_pointCount, 8);
        EXPECT_TRUE(IsConvexCounterClockwise(piece));
        covered += PolygonArea(piece);
    }
    // The L is a 3 x 1 foot plus a 1 x 2 upright, 5 in all. Overlapping pieces would push the sum
    // above that and a gap would pull it below.
    EXPECT_NEAR(5.0f, covered, 1e-4f) << "the pieces cover the L exactly once";
    EXPECT_EQ(0, errorState);
}

TEST_F(ColliderPathGeometryTest, ConvexPiecesTakeTheirScratchFromTheTemporaryAllocator)
{
    // A comb of many teeth: a path far beyond the stack buffer, cut into many pieces,
    // so that every scratch list grows. None of it may come from the general heap.
    std::vector<Vector2f> comb;
    constexpr int32_t kTeeth = 150;
    for (int32_t t = 0; t < kTeeth; ++t)
    {
        // Four points make one step of the comb: a valley at height 0 from 2t to 2t + 1, then a
        // tooth at height 3 up to 2t + 2. The next step begins straight below, which closes the
        // tooth's right side.
        comb.emplace_back(float(2 * t), 0.0f);
        comb.emplace_back(float(2 * t) + 1.0f, 0.0f);
        comb.emplace_back(float(2 * t) + 1.0f, 3.0f);
        comb.emplace_back(float(2 * t) + 2.0f, 3.0f);
    }
    // Two points at height -1 close the outline under the teeth and give them a common base. The
    // path has 4 * 150 + 2 = 602 points and runs clockwise.
    comb.emplace_back(float(2 * kTeeth), -1.0f);
    comb.emplace_back(0.0f, -1.0f);
    Polygon2D paths;
    paths.SetPoints(comb.data(), comb.size());
    // Room made up front keeps growth of the result list out of the counted call.
    m_Shapes.reserve(4096);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    for (int32_t run = 0; run < 2; ++run)
    {
        // The first run also fills the world's block allocator, which keeps its blocks.
        for (b2Shape* shape : m_Shapes)
            DeleteWorldShape(shape);
        m_Shapes.clear();
        memory.ResetLabelAllocationCounts();
        // Counting spans a single call on this thread and stops before the checks, so neither
        // other threads nor the test macros add to the counts.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        int32_t errorState = 0;
        const bool made = GeneratePolygonShapes(m_Shapes, paths, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f);
        memory.SetLabelCounting(false);
        ASSERT_TRUE(made);
        // A convex piece cannot reach the tops of two teeth without crossing the valley between
        // them, so there is at least one piece for each tooth.
        EXPECT_GE(m_Shapes.size(), size_t(kTeeth));
        if (run == 1)
            EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    }
}

TEST_F(ColliderPathGeometryTest, UnusablePathsGiveNoShapesAndSpareTheOthers)
{
    int32_t errorState = 0;
    Polygon2D tiny;
    // The two points farthest apart, (0.001, 0) and (0, 0.002), lie about 0.00224 from each other.
    // That is below the 0.0025 passed in, so no three distinct points remain.
    AddPath(tiny, {Vector2f(0, 0), Vector2f(0.001f, 0), Vector2f(0.001f, 0.001f), Vector2f(0, 0.002f)});
    EXPECT_FALSE(GeneratePolygonShapes(m_Shapes, tiny, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f));
    Polygon2D mixed;
    // The path with a NaN is dropped by itself. The square after it still gives its one shape, and
    // the call counts as a success.
    AddPath(mixed, {Vector2f(0, 0), Vector2f(NAN, 0), Vector2f(1, 1)});
    AddPath(mixed, {Vector2f(5, 0), Vector2f(6, 0), Vector2f(6, 1), Vector2f(5, 1)});
    ASSERT_TRUE(GeneratePolygonShapes(m_Shapes, mixed, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f));
    EXPECT_EQ(1u, m_Shapes.size());
    Polygon2D twice;
    AddPath(twice, {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
    AddPath(twice, {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
    EXPECT_FALSE(GeneratePolygonShapes(m_Shapes, twice, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f))
        << "odd winding cancels a doubled square";
    // The failed call added nothing: the one shape left is from the mixed paths.
    EXPECT_EQ(1u, m_Shapes.size());
}

TEST_F(ColliderPathGeometryTest, IntegerPathsTruncateAndUnitesOverlaps)
{
    Polygon2D point;
    AddPath(point, {Vector2f(0.12345678f, 0)});
    ColliderIntPaths converted;
    ConvertToIntPaths(point, converted, Matrix4x4f::identity, Vector2f(0, 0));
    ASSERT_EQ(1u, converted.size());
    // The scale is ten million to the unit, so 0.12345678 becomes 1234567.8. Truncation gives
    // 1234567 where rounding would give 1234568.
    EXPECT_EQ(1234567, converted[0][0].X);
    struct Case
    {
        float secondX;
        size_t paths;
    };
    // At 0.5 the second square overlaps the first and they merge into one path. At 3.0 there is a
    // gap of 2 between them and both stay.
    for (const Case& c : {Case{0.5f, 1u}, Case{3.0f, 2u}})
    {
        Polygon2D squares;
        AddPath(squares, {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
        AddPath(squares, {Vector2f(c.secondX, 0), Vector2f(c.secondX + 1, 0), Vector2f(c.secondX + 1, 1), Vector2f(c.secondX, 1)});
        ColliderIntPaths in, out;
        ConvertToIntPaths(squares, in, Matrix4x4f::identity, Vector2f(0, 0));
        UnionAndCleanPaths(in, out);
        EXPECT_EQ(c.paths, out.size()) << c.secondX;
        Polygon2D back;
        // The factor 1e-7 undoes the integer scale.
        ConvertFromIntPaths(out, back, 1e-7f);
        EXPECT_EQ(out.size(), back.GetPathCount());
    }
}

TEST_F(ColliderPathGeometryTest, ValidPolygonShapesNeedThreeDistinctPointsAndAnArea)
{
    const Vector2f triangle[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    EXPECT_TRUE(IsValidPolygonShape(triangle, 3, 1e-6f));
    // Three distinct points, but on one line, so the area is zero.
    const Vector2f line[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(2, 0)};
    EXPECT_FALSE(IsValidPolygonShape(line, 3, 1e-6f));
    const Vector2f welded[] = {Vector2f(0, 0), Vector2f(0.0001f, 0), Vector2f(0, 1)};
    // The last argument is a squared distance. The first two points are 0.0001 apart, 1e-8
    // squared, which is below 6.25e-6, so they count as one and two points remain.
    EXPECT_FALSE(IsValidPolygonShape(welded, 3, 0.0025f * 0.0025f));
    EXPECT_FALSE(IsValidPolygonShape(triangle, 2, 1e-6f));
}
} // namespace

// Each world shape factory's kind, radius and empty geometry; an edge's ends and ghost
// neighbours start at the origin, none in use.
TEST_F(ColliderPathGeometryTest, TheShapeFactoriesMakeTheirKindsWithTheirRadius)
{
    const struct
    {
        const char* name;
        b2Shape* (*make)();
        b2ShapeType type;
        // Set where the shape must start with the colliders' polygon radius; the circle's radius
        // is left unchecked.
        bool polygonRadius;
    } kCases[] = {
        {"circle", &NewCircleShape, b2ShapeType_Circle, false},
        {"edge", &NewEdgeShape, b2ShapeType_Edge, true},
        {"polygon", &NewPolygonShape, b2ShapeType_Polygon, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        b2Shape* shape = c.make();
        ASSERT_NE(nullptr, shape);
        // Stored before the checks, so that TearDown frees the shape whatever they find. The order
        // of the table also puts the edge at index 1, which is read after the loop.
        m_Shapes.push_back(shape);
        EXPECT_EQ(c.type, shape->GetType());
        if (c.polygonRadius)
            EXPECT_FLOAT_EQ(Collider2D::GetPolygonRadius(), shape->m_radius);
    }
    const b2EdgeShape& edge = *static_cast<const b2EdgeShape*>(m_Shapes[1]);
    for (const b2Vec2& point : {edge.m_vertex0, edge.m_vertex1, edge.m_vertex2, edge.m_vertex3})
    {
        EXPECT_EQ(0.0f, point.x);
        EXPECT_EQ(0.0f, point.y);
    }
    EXPECT_FALSE(edge.m_hasVertex0);
    EXPECT_FALSE(edge.m_hasVertex3);
}
