/*
 * Checks how Polygon2D stores and replaces its paths, and where it takes them from when it is
 * built from a sprite. Several tests start from a polygon that already has two paths, so anything
 * a call fails to clear shows up as a wrong path count. The sprite tests cover three sources for
 * the outline: physics shapes, the mesh boundary of a polygon sprite, and the outline traced from
 * the texture's alpha. Positions there are expected in units: pixels measured from the pivot,
 * divided by the pixels per unit, then shifted by the offset.
 */
#include "Runtime/sprites/Polygon2D.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteMeshGenerator.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
Polygon2D TwoPaths()
{
    // SetPoints fills path 0, and raising the count to 2 keeps those two points while adding a
    // second path that is given none here.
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
    // The negative count has to be turned down before the old paths are dropped: path 0 still has
    // its two points afterwards. Zero points is a valid request and is covered by the ellipse
    // cases below.
    polygon.CreateEllipse(-3, Vector2f(1, 1), Vector2f(0, 0));
    ASSERT_EQ(2u, polygon.GetPathCount());
    EXPECT_EQ(2u, polygon.GetPath(0).size());
    // Zero is a real count and empties the polygon, so only values below it are ignored.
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
    // Point i lies at 90 degrees plus i * 360 / points. With two points, radius (2, 3) and centre
    // (10, 20) that gives (10, 20 + 3) and (10, 20 - 3), so the x radius does not show. Zero
    // points still replace the old paths, with one empty path.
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
            // Compared with a tolerance, because sine and cosine in floating point do not land
            // exactly on 0 at the quarter turns.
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
    // The corners run counter-clockwise from the lower left and span -1 to 1, so each side is 2
    // long.
    EXPECT_EQ((std::vector<Vector2f>{Vector2f(-1, -1), Vector2f(1, -1), Vector2f(1, 1), Vector2f(-1, 1)}),
        std::vector<Vector2f>(square.GetPath(0).begin(), square.GetPath(0).end()));

    Polygon2D polygon;
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate resets the whole point: (NAN, 3) becomes (0, 0), not (0, 3). The point
    // keeps its place, so the path stays four long, and 1e30 is large but finite and is left
    // alone.
    const Vector2f points[4] = {Vector2f(NAN, 3), Vector2f(1e30f, 3), Vector2f(2, -inf), Vector2f(4, 5)};
    polygon.SetPoints(points, 4);
    polygon.RemoveNonFinite();
    EXPECT_EQ((std::vector<Vector2f>{Vector2f(0, 0), Vector2f(1e30f, 3), Vector2f(0, 0), Vector2f(4, 5)}),
        std::vector<Vector2f>(polygon.GetPath(0).begin(), polygon.GetPath(0).end()));
}

// Every path ends under the polygon's label: a path set anew gets fresh storage
// under it (exactly the points' size), and a copy keeps the destination's label
// whatever the source's paths carry.
TEST(Polygon2D, PathsEndUnderThePolygonsLabel)
{
    const Vector2f points[3] = {Vector2f(1, 2), Vector2f(3, 4), Vector2f(5, 6)};
    auto pointsOf = [](const Polygon2D::Path& path) { return std::vector<Vector2f>(path.begin(), path.end()); };
    // Path i gets the first 3 - i points, so path 0 has three and path 1 has two; this works for
    // up to three paths. The label is set before the paths are made.
    auto labelledPolygon = [&](MemoryLabel label, size_t paths) {
        Polygon2D polygon;
        polygon.m_Paths.set_memory_label(label);
        polygon.SetPathCount(int64_t(paths));
        for (size_t i = 0; i < paths; ++i)
            polygon.SetPath(int64_t(i), points, 3 - i);
        return polygon;
    };
    const std::vector<Vector2f> three(points, points + 3);
    const std::vector<Vector2f> two(points, points + 2);

    // A path of another label and a larger storage, set anew and then from itself.
    Polygon2D polygon = labelledPolygon(kMemSprites, 1);
    polygon.m_Paths[0].set_memory_label(kMemDefault);
    // Room for 10 makes reuse visible: if SetPath only copied into the existing storage, the
    // capacity would stay above 3.
    polygon.m_Paths[0].reserve(10);
    polygon.SetPath(0, points, 3);
    EXPECT_EQ(kMemSprites, polygon.GetPath(0).get_memory_label());
    EXPECT_EQ(3u, polygon.GetPath(0).capacity()) << "the old storage was released";
    // The source points lie in the very path being replaced, so they must be copied out before the
    // old storage goes.
    polygon.SetPath(0, polygon.GetPath(0).data(), polygon.GetPath(0).size());
    EXPECT_EQ(three, pointsOf(polygon.GetPath(0)));
    EXPECT_EQ(kMemSprites, polygon.GetPath(0).get_memory_label());

    struct Case
    {
        const char* name;
        MemoryLabel expected;
        std::function<Polygon2D()> make;
    };
    // The targets begin with one path and the sources have two, so both a path that was already
    // there and one that is added must end under the target's label. A copy-constructed polygon
    // has no earlier label to keep and gets kMemDynamicArray, not the source's kMemDefault.
    const Case cases[] = {
        {"assigned", kMemSprites,
            [&] {
                Polygon2D target = labelledPolygon(kMemSprites, 1);
                const Polygon2D source = labelledPolygon(kMemDefault, 2);
                target = source;
                return target;
            }},
        {"moved in", kMemSprites,
            [&] {
                Polygon2D target = labelledPolygon(kMemSprites, 1);
                target = labelledPolygon(kMemDefault, 2);
                return target;
            }},
        {"copied", kMemDynamicArray,
            [&] {
                const Polygon2D source = labelledPolygon(kMemDefault, 2);
                Polygon2D copy(source);
                return copy;
            }},
    };
    for (const Case& c : cases)
    {
        const Polygon2D result = c.make();
        EXPECT_EQ(c.expected, result.m_Paths.get_memory_label()) << c.name;
        ASSERT_EQ(2u, result.GetPathCount()) << c.name;
        EXPECT_EQ(three, pointsOf(result.GetPath(0))) << c.name;
        EXPECT_EQ(two, pointsOf(result.GetPath(1))) << c.name;
        // Each path carries a label of its own, so checking the outer array's label alone would
        // miss a path brought over with the source's.
        for (const Polygon2D::Path& path : result.m_Paths)
            EXPECT_EQ(c.expected, path.get_memory_label()) << c.name;
    }
}

TEST(Polygon2D, FromASpriteThePhysicsShapesInOrderMovedByTheOffset)
{
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 100, 100}, Vector2f(0, 0), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    Polygon2D polygon = TwoPaths();
    // No shapes and no tracer: no paths.
    polygon.CreateFromSprite(*sprite, Vector2f(0, 0), 200, true, 0.25f);
    EXPECT_EQ(0u, polygon.GetPathCount());

    // The count comes first so that indices 0 and 1 exist when the shapes are filled in.
    sprite->SetPhysicsShapeCount(2);
    const Vector2f first[3] = {Vector2f(0, 0), Vector2f(100, 0), Vector2f(0, 100)};
    const Vector2f second[3] = {Vector2f(50, 50), Vector2f(100, 50), Vector2f(50, 100)};
    sprite->OverridePhysicsShape(first, 3, 0);
    sprite->OverridePhysicsShape(second, 3, 1);
    // The same polygon is filled twice, so a count of two in the second round also shows that the
    // paths are replaced, not appended.
    for (const Vector2f& offset : {Vector2f(0, 0), Vector2f(2, -1)})
    {
        polygon.CreateFromSprite(*sprite, offset, 200, true, 0.25f);
        ASSERT_EQ(2u, polygon.GetPathCount());
        // With the pivot at (0, 0) and 100 pixels per unit, pixel (100, 0) becomes (1, 0), and the
        // offset (2, -1) moves it to (3, -1).
        EXPECT_EQ(Vector2f(1 + offset.x, 0 + offset.y), polygon.GetPath(0)[1]);
        EXPECT_EQ(Vector2f(0.5f + offset.x, 0.5f + offset.y), polygon.GetPath(1)[0]);
    }
    DeleteObject(sprite);
}
// A polygon sprite's outline is the boundary of its own mesh, not its texture's alpha
// (here fully transparent, which traces nothing): a square of two triangles and a
// triangle on its right side give one path of five corners.
TEST(Polygon2D, FromAPolygonSpriteTheBoundaryOfItsMesh)
{
    InstallSpriteMeshGenerators();
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(32, 32, 4));
    std::vector<ColorRGBA32> clear(32 * 32, ColorRGBA32(0, 0, 0, 0));
    texture->SetAllPixels32(0, clear.data(), int32_t(clear.size()));
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(texture, Rectf{0, 0, 32, 32}, Vector2f(0.5f, 0.5f), 32.0f, 1, 1, Vector4f(0, 0, 0, 0), 0, false);
    const Vector2f corners[5] = {Vector2f(0, 0), Vector2f(16, 0), Vector2f(16, 32), Vector2f(0, 32), Vector2f(32, 16)};
    // Edge 0-2 is shared by the first two triangles and edge 1-2 by the first and third, so both
    // are interior. The edges used once are 0-1, 1-4, 4-2, 2-3 and 3-0, which visit the corners in
    // the order 0, 1, 4, 2, 3.
    const uint16_t triangles[9] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
    ASSERT_TRUE(sprite->OverrideGeometry(corners, 5, triangles, 9));
    // Both rounds use the same sprite and geometry, so the flag alone decides between tracing and
    // the mesh boundary.
    for (bool polygon : {false, true})
    {
        SCOPED_TRACE(polygon ? "polygon" : "traced");
        sprite->SetIsPolygon(polygon);
        Polygon2D shape;
        shape.CreateFromSprite(*sprite, Vector2f(0, 0), 200, true, 0.25f);
        if (!polygon)
        {
            EXPECT_EQ(0u, shape.GetPathCount()) << "nothing opaque to trace";
            continue;
        }
        ASSERT_EQ(1u, shape.GetPathCount());
        // A pixel p becomes (p - 16) / 32 on each axis: corner 4 at (32, 16) lands on (0.5, 0).
        const std::vector<Vector2f> expected = {Vector2f(-0.5f, -0.5f), Vector2f(0.0f, -0.5f), Vector2f(0.5f, 0.0f), Vector2f(0.0f, 0.5f),
            Vector2f(-0.5f, 0.5f)};
        ASSERT_EQ(expected.size(), shape.GetPath(0).size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR(expected[i].x, shape.GetPath(0)[i].x, 1e-6f) << i;
            EXPECT_NEAR(expected[i].y, shape.GetPath(0)[i].y, 1e-6f) << i;
        }
    }
    DeleteObject(sprite);
    DestroyObjectImmediate(texture);
}

TEST(Polygon2D, FromASpriteWithoutShapesTheOutlineTracedFromItsAlpha)
{
    InstallSpriteMeshGenerators();
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(32, 32, 4));
    // Opaque pixels 8 ... 23 in both directions: a square of half the sprite's side.
    std::vector<ColorRGBA32> pixels(32 * 32);
    // With the pivot in the middle and 32 pixels per unit, the opaque square reaches from -0.25 to
    // 0.25 on both axes.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[size_t(y * 32 + x)] = ColorRGBA32(0, 0, 0, x >= 8 && x < 24 && y >= 8 && y < 24 ? 255 : 0);
    texture->SetAllPixels32(0, pixels.data(), int32_t(pixels.size()));
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(texture, Rectf{0, 0, 32, 32}, Vector2f(0.5f, 0.5f), 32.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    Polygon2D polygon;
    polygon.CreateFromSprite(*sprite, Vector2f(1, 0), 200, true, 0.25f);
    ASSERT_EQ(1u, polygon.GetPathCount());
    // The number of traced points is left open; a closed outline needs at least three, and the
    // loop below would pass on an empty path.
    ASSERT_GE(polygon.GetPath(0).size(), 3u);
    // Around the square (one pixel of extrusion and one of offset), moved by the offset.
    for (const Vector2f& point : polygon.GetPath(0))
    {
        // The half side of 0.25 plus two pixels of 1/32 is 0.3125, just inside 0.32. The centre is
        // x = 1 because of the offset.
        EXPECT_NEAR(1.0f, point.x, 0.32f);
        EXPECT_NEAR(0.0f, point.y, 0.32f);
        // The lower bound rejects points near the middle: on the square's own edge this sum is at
        // least 0.25, and at a corner it is 0.5.
        EXPECT_GE(std::fabs(point.x - 1.0f) + std::fabs(point.y), 0.2f);
    }
    DeleteObject(sprite);
    DestroyObjectImmediate(texture);
}
} // namespace
