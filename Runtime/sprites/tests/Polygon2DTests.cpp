#include "Runtime/sprites/Polygon2D.h"

#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
Polygon2D TwoPaths()
{
    Polygon2D polygon;
    const Vector2f points[2] = {Vector2f(1, 2), Vector2f(3, 4)};
    polygon.SetPoints(points, 2);
    polygon.SetPathCount(2);
    return polygon;
}

TEST(Polygon2D, NegativeCountsChangeNothing)
{
    Polygon2D polygon = TwoPaths();
    polygon.SetPathCount(-1);
    EXPECT_EQ(2u, polygon.GetPathCount());
    polygon.CreateEllipse(-3, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(2u, polygon.GetPathCount());
    EXPECT_EQ(2u, polygon.GetPath(0).size());
    polygon.SetPathCount(0);
    EXPECT_EQ(0u, polygon.GetPathCount());
}

TEST(Polygon2D, AnEllipseStartsAboveTheCentreAndRunsCounterClockwise)
{
    struct Case
    {
        int32_t points;
        Vector2f radius;
        Vector2f center;
        std::vector<Vector2f> expected;
    };
    const Case cases[] = {
        {4, Vector2f(1, 1), Vector2f(0, 0), {Vector2f(0, 1), Vector2f(-1, 0), Vector2f(0, -1), Vector2f(1, 0)}},
        {2, Vector2f(2, 3), Vector2f(10, 20), {Vector2f(10, 23), Vector2f(10, 17)}},
        {0, Vector2f(1, 1), Vector2f(0, 0), {}},
    };
    for (const Case& c : cases)
    {
        Polygon2D polygon = TwoPaths();
        polygon.CreateEllipse(c.points, c.radius, c.center);
        ASSERT_EQ(1u, polygon.GetPathCount()) << c.points;
        ASSERT_EQ(c.expected.size(), polygon.GetPath(0).size()) << c.points;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_NEAR(c.expected[i].x, polygon.GetPath(0)[i].x, 1e-5f) << c.points << " " << i;
            EXPECT_NEAR(c.expected[i].y, polygon.GetPath(0)[i].y, 1e-5f) << c.points << " " << i;
        }
    }
}

TEST(Polygon2D, TheUnitSquareAndNonFinitePoints)
{
    Polygon2D square;
    square.SetUnitSquare();
    ASSERT_EQ(1u, square.GetPathCount());
    EXPECT_EQ((std::vector<Vector2f>{Vector2f(-1, -1), Vector2f(1, -1), Vector2f(1, 1), Vector2f(-1, 1)}),
        std::vector<Vector2f>(square.GetPath(0).begin(), square.GetPath(0).end()));

    Polygon2D polygon;
    const float inf = std::numeric_limits<float>::infinity();
    const Vector2f points[4] = {Vector2f(NAN, 3), Vector2f(1e30f, 3), Vector2f(2, -inf), Vector2f(4, 5)};
    polygon.SetPoints(points, 4);
    polygon.RemoveNonFinite();
    EXPECT_EQ((std::vector<Vector2f>{Vector2f(0, 0), Vector2f(1e30f, 3), Vector2f(0, 0), Vector2f(4, 5)}),
        std::vector<Vector2f>(polygon.GetPath(0).begin(), polygon.GetPath(0).end()));
}

TEST(Polygon2D, FromASpriteThePhysicsShapesInOrderMovedByTheOffset)
{
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 100, 100}, Vector2f(0, 0), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    Polygon2D polygon = TwoPaths();
    // No shapes and no tracer: no paths.
    polygon.CreateFromSprite(*sprite, Vector2f(0, 0), 200, true, 0.25f);
    EXPECT_EQ(0u, polygon.GetPathCount());

    sprite->SetPhysicsShapeCount(2);
    const Vector2f first[3] = {Vector2f(0, 0), Vector2f(100, 0), Vector2f(0, 100)};
    const Vector2f second[3] = {Vector2f(50, 50), Vector2f(100, 50), Vector2f(50, 100)};
    sprite->OverridePhysicsShape(first, 3, 0);
    sprite->OverridePhysicsShape(second, 3, 1);
    for (const Vector2f& offset : {Vector2f(0, 0), Vector2f(2, -1)})
    {
        polygon.CreateFromSprite(*sprite, offset, 200, true, 0.25f);
        ASSERT_EQ(2u, polygon.GetPathCount());
        EXPECT_EQ(Vector2f(1 + offset.x, 0 + offset.y), polygon.GetPath(0)[1]);
        EXPECT_EQ(Vector2f(0.5f + offset.x, 0.5f + offset.y), polygon.GetPath(1)[0]);
    }
    DeleteObject(sprite);
}
} // namespace
