// Auto-tiled colliders: the tiling tracker's change rules, and box and polygon
// colliders following a tiled sprite through a test tiling routine.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/SpriteRendererTiling.h"
#include "Modules/physics2d/SpriteTilingTracker.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/sprites/Polygon2D.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <cmath>

namespace
{
// The test routine tiles whole sprites: the sprite of oldSize is repeated in a grid
// over newSize, each tile moved by oldSize, starting at the source.
int s_TiledCalls = 0;

// Clears the output, then appends one moved copy of each source path per grid cell. The copies
// stay whole: a path 1.2 wide tiled with oldSize 1 over newSize 2 reaches from 0 to 2.2. Because
// the output is emptied before the source is read, the two must be different objects, and oldSize
// must not be zero.
JobWaitHandle TileTestPaths(const SpriteTilingProperty& property, int32_t minimumPoints, const Polygon2D& source, Polygon2D& output, float)
{
    ++s_TiledCalls;
    // The small subtraction absorbs float error in the ratio: 2 / 1 gives ceil(1.9999) = 2, and a
    // ratio that comes out a hair above 2 still gives 2 columns instead of 3.
    const int columns = int(std::ceil(property.newSize.x / property.oldSize.x - 1e-4f));
    const int rows = int(std::ceil(property.newSize.y / property.oldSize.y - 1e-4f));
    output.SetPathCount(0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            for (const Polygon2D::Path& path : source.m_Paths)
            {
                // Tested before the path count grows, so a path that is too short leaves no empty
                // path in the output.
                if (int32_t(path.size()) < minimumPoints)
                    continue;
                output.SetPathCount(output.GetPathCount() + 1);
                // Taken after the count has grown, since growing the array may move the paths a
                // reference points to.
                Polygon2D::Path& tile = output.m_Paths[output.GetPathCount() - 1];
                for (const Vector2f& point : path)
                    tile.push_back(Vector2f(point.x + float(c) * property.oldSize.x, point.y + float(r) * property.oldSize.y));
            }
    // The tiling has already run to its end here, so the handle is a default one with no job
    // behind it.
    return JobWaitHandle();
}

// Unlike the path routine, this one cuts the last row and column at the upper right corner. A
// rectangle 2.5 wide with tiles of 1 gives pieces of width 1, 1 and 0.5. Both components of
// oldSize must be positive, or the loops would not advance.
JobWaitHandle TileTestRectangle(const SpriteTilingProperty& property, const Vector2f& lowerLeft, const Vector2f& upperRight, Polygon2D& output, float)
{
    ++s_TiledCalls;
    output.SetPathCount(0);
    // The margin of 1e-4 keeps accumulated float error from starting one more row or column that
    // would be a sliver of almost no area.
    for (float y = lowerLeft.y; y < upperRight.y - 1e-4f; y += property.oldSize.y)
        for (float x = lowerLeft.x; x < upperRight.x - 1e-4f; x += property.oldSize.x)
        {
            const float x1 = std::min(x + property.oldSize.x, upperRight.x);
            const float y1 = std::min(y + property.oldSize.y, upperRight.y);
            // Counterclockwise from the lower left, the winding for which PiecesArea counts an
            // area as positive.
            const Vector2f corners[4] = {Vector2f(x, y), Vector2f(x1, y), Vector2f(x1, y1), Vector2f(x, y1)};
            output.SetPathCount(output.GetPathCount() + 1);
            output.SetPath(int64_t(output.GetPathCount() - 1), corners, 4);
        }
    return JobWaitHandle();
}

// Fixture that puts the counting test routines in place of the tiling services. Tests that need
// the sprite renderer's own routines install those themselves after SetUp.
class SpriteTilingTest : public Physics2DComponentTest
{
protected:
    void SetUp() override
    {
        Physics2DComponentTest::SetUp();
        m_Services.generateTiledColliderPaths = TileTestPaths;
        m_Services.generateTilingOutline = TileTestRectangle;
        // The services are handed over by address, so m_Services is a member and lives as long as
        // the test does.
        SetSpriteTilingServices(&m_Services);
        // The counter is a global shared by the tests in this file, so it starts from zero for
        // each of them.
        s_TiledCalls = 0;
    }
    void TearDown() override
    {
        // Cleared before the base teardown and before the fixture with m_Services goes away, so
        // that no pointer to a dead member stays behind. It also clears services that a test
        // installed itself.
        SetSpriteTilingServices(nullptr);
        Physics2DComponentTest::TearDown();
    }
    // A sprite of size 1 drawn sliced at the size.
    static SpriteTilingProperty Sliced(const Vector2f& drawn)
    {
        SpriteTilingProperty property;
        property.oldSize = Vector2f(1, 1);
        property.newSize = drawn;
        property.drawMode = 1;
        return property;
    }
    // Sums the signed shoelace area of the fixtures' polygons. Overlapping pieces count twice,
    // which lets a test tell united tiles from stacked ones. The cast is unchecked, so the
    // collider may hold polygon shapes only, not circles or edges.
    static float PiecesArea(const Collider2D& collider)
    {
        float area = 0.0f;
        for (b2Fixture* fixture : collider.GetFixtures())
        {
            const b2PolygonShape& piece = *static_cast<const b2PolygonShape*>(fixture->GetShape());
            for (int32_t i = 0; i < piece.m_pointCount; ++i)
            {
                const b2Vec2& a = piece.m_points[i];
                // The modulo joins the last point back to the first, closing the outline.
                const b2Vec2& b = piece.m_points[(i + 1) % piece.m_pointCount];
                area += 0.5f * (a.x * b.y - a.y * b.x);
            }
        }
        return area;
    }
    SpriteTilingServices m_Services;
};

// Walks one box through a sequence in which each step builds on the stored state of the one
// before, so the order of the blocks matters. The call counter shows when a rebuild went through
// the tiling routine.
TEST_F(SpriteTilingTest, TheTrackerStoresChangesAndRebuildsOnlyWithAutoTiling)
{
    BoxCollider2D* box = Add<BoxCollider2D>(MakeObject("box"));
    box->SetSize(Vector2f(2, 1));
    SpriteTilingProperty property = Sliced(Vector2f(2, 1));
    property.adaptiveTilingThreshold = 0.5f;
    box->SetTilingProperty(&property);
    EXPECT_EQ(0, s_TiledCalls) << "stored without a rebuild while auto tiling is off";
    EXPECT_EQ(1, box->GetSpriteTilingProperty().drawMode);
    EXPECT_EQ(1u, box->GetFixtures().size());
    box->SetAutoTiling(true);
    EXPECT_EQ(1, s_TiledCalls) << "turning auto tiling on rebuilds once";
    EXPECT_EQ(2u, box->GetFixtures().size()) << "one polygon per tile";
    box->SetAutoTiling(true);
    EXPECT_EQ(1, s_TiledCalls) << "the same value changes nothing";

    struct Case
    {
        float threshold;
        bool changed;
    };
    // The two values bracket the tolerance of the comparison: a difference of 5e-7 counts as
    // equal, one of 2e-6 as a change.
    for (const Case& c : {Case{0.5f + 5e-7f, false}, Case{0.5f + 2e-6f, true}})
    {
        // Starting from the stored property leaves the threshold as the one field that can differ.
        SpriteTilingProperty next = box->GetSpriteTilingProperty();
        next.adaptiveTilingThreshold = c.threshold;
        EXPECT_EQ(c.changed, box->StoreTilingProperty(&next)) << c.threshold;
    }
    // The first call stores the NaN pivot, so the second compares NaN with NaN and must still
    // report a change.
    SpriteTilingProperty nan = box->GetSpriteTilingProperty();
    nan.pivot.x = NAN;
    EXPECT_TRUE(box->StoreTilingProperty(&nan));
    EXPECT_TRUE(box->StoreTilingProperty(&nan)) << "a NaN never equals";

    // Auto tiling is still on here; the draw mode alone takes the box back from tiles to a single
    // fixture.
    box->SetTilingProperty(nullptr);
    EXPECT_EQ(0, box->GetSpriteTilingProperty().drawMode) << "null clears the draw mode";
    EXPECT_FALSE(box->IsTilingActive()) << "draw mode 0 is not tiled";
    EXPECT_EQ(1u, box->GetFixtures().size());
}

TEST_F(SpriteTilingTest, ATilingMessageReachesTheColliders)
{
    GameObject* holder = MakeObject("tiled");
    BoxCollider2D* box = Add<BoxCollider2D>(holder);
    box->SetSize(Vector2f(3, 1));
    box->SetAutoTiling(true);
    SpriteTilingProperty property = Sliced(Vector2f(3, 1));
    MessageData data;
    data.parameterType = kOnSpriteTilingPropertyChange.parameterType;
    // The message carries the property's address as an integer, so the local must stay alive until
    // the send returns.
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&property));
    SendMessageToGameObject(holder, kOnSpriteTilingPropertyChange, data);
    EXPECT_EQ(3, box->GetSpriteTilingProperty().newSize.x);
    // A box of 3 x 1 over tiles of 1 x 1 makes three columns and one row.
    EXPECT_EQ(3u, box->GetFixtures().size());
}

TEST_F(SpriteTilingTest, APolygonTiledAtTwiceTheSpriteCoversTheDrawnSizeInOnePiece)
{
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(MakeObject("polygon"));
    // The path is 1.2 wide while the sprite is 1 wide, so neighbouring tiles overlap by 0.2.
    const Vector2f square[] = {Vector2f(0, 0), Vector2f(1.2f, 0), Vector2f(1.2f, 1), Vector2f(0, 1)};
    polygon->GetPaths().SetPoints(square, 4);
    polygon->SetAutoTiling(true);
    SpriteTilingProperty simple = Sliced(Vector2f(2, 1));
    simple.drawMode = 0;
    polygon->SetTilingProperty(&simple);
    // The points were written straight into the path object, so the collider is told to rebuild
    // from them.
    polygon->OnPathsChanged();
    EXPECT_EQ(0, s_TiledCalls) << "a simple-drawn sprite uses the paths untiled";
    EXPECT_NEAR(1.2f, PiecesArea(*polygon), 1e-3f);

    SpriteTilingProperty sliced = Sliced(Vector2f(2, 1));
    polygon->SetTilingProperty(&sliced);
    EXPECT_EQ(1, s_TiledCalls);
    // The tiles cover 0 to 1.2 and 1 to 2.2. United they have an area of 2.2; left separate they
    // would add up to 2.4.
    EXPECT_NEAR(2.2f, PiecesArea(*polygon), 1e-3f) << "overlapping tiles are united before the pieces";
    EXPECT_EQ(0, polygon->GetErrorState());
}

TEST_F(SpriteTilingTest, ABoxFitsItselfToAPolygonMessage)
{
    GameObject* holder = MakeObject("box");
    BoxCollider2D* box = Add<BoxCollider2D>(holder);
    Polygon2D polygon;
    const Vector2f points[] = {Vector2f(1, -1), Vector2f(5, 0), Vector2f(3, 2)};
    polygon.SetPoints(points, 3);
    MessageData data;
    data.parameterType = kOnSetPolygon2D.parameterType;
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&polygon));
    SendMessageToGameObject(holder, kOnSetPolygon2D, data);
    // The points span x from 1 to 5 and y from -1 to 2, so the centre is (3, 0.5) and the size 4 x
    // 3. The box takes the bounds, with area 12, and not the triangle's own area of 5.
    EXPECT_EQ(Vector2f(3, 0.5f), box->GetOffset());
    EXPECT_EQ(Vector2f(4, 3), box->GetSize());
    EXPECT_NEAR(12.0f, PiecesArea(*box), 1e-3f);
}
TEST_F(SpriteTilingTest, AutoTiledCollidersFollowASlicedSpriteRendererDrawnWider)
{
    // Replaces the test routines from SetUp. TileTestPaths would repeat the square to the right,
    // from -0.5 to 1.5, and miss the extents checked below.
    InstallSpriteRendererTilingServices();
    // 100 x 100 pixels at 100 a unit with 25-pixel borders: a unit square around the pivot.
    Sprite* sprite = NewObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 100, 100}, Vector2f(0.5f, 0.5f), 100.0f, 1, 0, Vector4f(25, 25, 25, 25), 0, false);
    GameObject* holder = MakeObject("sliced");
    SpriteRenderer* renderer = Add<SpriteRenderer>(holder);
    renderer->SetSprite(sprite->GetInstanceID());
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(holder);
    const Vector2f square[] = {Vector2f(-0.5f, -0.5f), Vector2f(0.5f, -0.5f), Vector2f(0.5f, 0.5f), Vector2f(-0.5f, 0.5f)};
    polygon->GetPaths().SetPoints(square, 4);
    polygon->SetAutoTiling(true);
    BoxCollider2D* box = Add<BoxCollider2D>(holder);
    box->SetSize(Vector2f(1, 1));
    box->SetAutoTiling(true);

    // The renderer changes after both colliders exist, and no tiling property is set on them
    // directly, so the new size has to reach them from the renderer.
    renderer->SetDrawMode(1);
    renderer->SetSize(Vector2f(2, 1));
    for (const Collider2D* collider : {static_cast<const Collider2D*>(polygon), static_cast<const Collider2D*>(box)})
    {
        const SpriteTilingProperty& property = collider == polygon ? polygon->GetSpriteTilingProperty() : box->GetSpriteTilingProperty();
        EXPECT_EQ(Vector2f(2, 1), property.newSize);
        EXPECT_EQ(Vector2f(1, 1), property.oldSize);
        // 25 pixels at 100 a unit.
        EXPECT_EQ(0.25f, property.border.x);
        // The centre column stretched to 1.5: the drawn 2 x 1.
        EXPECT_NEAR(2.0f, PiecesArea(*collider), 1e-3f);
        float minX = 1e9f, maxX = -1e9f;
        for (b2Fixture* fixture : collider->GetFixtures())
        {
            const b2PolygonShape& piece = *static_cast<const b2PolygonShape*>(fixture->GetShape());
            for (int32_t i = 0; i < piece.m_pointCount; ++i)
            {
                minX = std::min(minX, piece.m_points[i].x);
                maxX = std::max(maxX, piece.m_points[i].x);
            }
        }
        // The drawn width of 2 grows to both sides of the centred pivot, so the area check alone
        // would not be enough: a shape from 0 to 2 has the same area.
        EXPECT_NEAR(-1.0f, minX, 0.02f);
        EXPECT_NEAR(1.0f, maxX, 0.02f);
    }
    // The holder goes first, because its renderer still refers to the sprite.
    DestroyNow(holder);
    DeleteObject(sprite);
}
// A box added beside a sprite renderer fits the sprite's bounds; beside a renderer that
// has no sprite yet there is nothing drawn to fit, and the box keeps its unit default
// (as beside no renderer at all), with a working shape.
TEST_F(SpriteTilingTest, ABoxAddedBesideASpriteRendererFitsItsSpriteOrKeepsTheUnitBox)
{
    InstallSpriteRendererTilingServices();
    // 200 x 100 pixels at 100 a unit, pivot at the lower left: 2 x 1 about (1, 0.5).
    Sprite* sprite = NewObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 200, 100}, Vector2f(0.0f, 0.0f), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    struct Case
    {
        const char* name;
        bool renderer;
        bool withSprite;
        Vector2f size;
        Vector2f offset;
    };
    const Case cases[] = {
        {"a renderer with a sprite", true, true, Vector2f(2, 1), Vector2f(1, 0.5f)},
        {"a renderer without a sprite", true, false, Vector2f(1, 1), Vector2f(0, 0)},
        {"no renderer", false, false, Vector2f(1, 1), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* holder = MakeObject("fitted");
        if (c.renderer)
        {
            // The renderer and its sprite must be in place before the box is added, since the box
            // takes its size at that moment and nothing here asks it to fit later.
            SpriteRenderer* renderer = Add<SpriteRenderer>(holder);
            if (c.withSprite)
                renderer->SetSprite(sprite->GetInstanceID());
        }
        BoxCollider2D* box = Add<BoxCollider2D>(holder);
        ASSERT_NE(nullptr, box);
        EXPECT_NEAR(c.size.x, box->GetSize().x, 1e-5f);
        EXPECT_NEAR(c.size.y, box->GetSize().y, 1e-5f);
        EXPECT_NEAR(c.offset.x, box->GetOffset().x, 1e-5f);
        EXPECT_NEAR(c.offset.y, box->GetOffset().y, 1e-5f);
        // Checks the built fixtures as well as the stored size: 2 for the fitted box and 1 for the
        // two unit boxes.
        EXPECT_NEAR(c.size.x * c.size.y, PiecesArea(*box), 1e-3f);
        DestroyNow(holder);
    }
    DeleteObject(sprite);
}
} // namespace
