// The polygon collider: its paths in, convex pieces out, and its stored form.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"

namespace
{
class PolygonColliderTest : public Physics2DComponentTest
{
};

// Replaces whatever paths the collider has with a single one. Editing the paths does not touch the
// physics shapes; OnPathsChanged rebuilds them, and without it the fixtures would still follow the
// earlier path.
void SetOnlyPath(PolygonCollider2D& collider, std::initializer_list<Vector2f> points)
{
    // The count comes first, so that index 0 exists when SetPath fills it.
    collider.GetPaths().SetPathCount(1);
    collider.GetPaths().SetPath(0, points.begin(), points.size());
    collider.OnPathsChanged();
}

TEST_F(PolygonColliderTest, ANewColliderIsAPentagonAndConcavePathsGiveConvexPieces)
{
    GameObject* holder = MakeObject("polygon");
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(holder);
    ASSERT_EQ(1u, polygon->GetPaths().GetPathCount());
    EXPECT_EQ(5u, polygon->GetPaths().GetPath(0).size()) << "no renderer: a unit pentagon";
    ASSERT_EQ(1u, polygon->GetFixtures().size());
    EXPECT_EQ(5, static_cast<const b2PolygonShape*>(polygon->GetFixtures()[0]->GetShape())->m_pointCount);
    // An L shape: the corner at (1, 1) turns inwards, so no single convex piece can cover it and
    // at least two fixtures are needed.
    SetOnlyPath(*polygon, {Vector2f(0, 0), Vector2f(3, 0), Vector2f(3, 1), Vector2f(1, 1), Vector2f(1, 3), Vector2f(0, 3)});
    EXPECT_GE(polygon->GetFixtures().size(), 2u);
    for (b2Fixture* fixture : polygon->GetFixtures())
    {
        const int32_t count = static_cast<const b2PolygonShape*>(fixture->GetShape())->m_pointCount;
        EXPECT_GE(count, 3);
        // Each piece has to be a polygon the engine can hold, from a triangle up to eight points.
        EXPECT_LE(count, 8);
    }
    EXPECT_EQ(0, polygon->GetErrorState());
    // Two points enclose no area. The pieces of the L must be gone as well, and the error state
    // moves from 0 to 1.
    SetOnlyPath(*polygon, {Vector2f(0, 0), Vector2f(1, 0)});
    EXPECT_TRUE(polygon->GetFixtures().empty());
    EXPECT_EQ(1, polygon->GetErrorState());
}

// The paths are an array of arrays, and each level has a memory label of its own. The inner label
// is checked twice, for the path made with the collider and for the points that SetPath puts in
// its place.
TEST_F(PolygonColliderTest, PathsAreKeptUnderTheObjectsLabel)
{
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(MakeObject("polygon"));
    ASSERT_EQ(1u, polygon->GetPaths().GetPathCount());
    EXPECT_EQ(polygon->GetMemoryLabel(), polygon->GetPaths().m_Paths.get_memory_label());
    EXPECT_EQ(polygon->GetMemoryLabel(), polygon->GetPaths().GetPath(0).get_memory_label());
    SetOnlyPath(*polygon, {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)});
    EXPECT_EQ(polygon->GetMemoryLabel(), polygon->GetPaths().GetPath(0).get_memory_label());
}

// Calls Reset through a reference to the tiling tracker base. If only the tracker's part were
// reset, the tiling flag would be cleared while the three paths and the offset (1, 2) stayed, so
// those two are what the test really watches.
TEST_F(PolygonColliderTest, AResetThroughTheTilingTrackerResetsTheWholeCollider)
{
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(MakeObject("polygon"));
    polygon->SetAutoTiling(true);
    polygon->SetOffset(Vector2f(1, 2));
    polygon->GetPaths().SetPathCount(3);
    static_cast<SpriteTilingTracker&>(*polygon).Reset();
    EXPECT_FALSE(polygon->GetAutoTiling());
    EXPECT_EQ(0u, polygon->GetPaths().GetPathCount()) << "the collider's own reset";
    EXPECT_EQ(Vector2f(0, 0), polygon->GetOffset()) << "and the base collider's";

    BoxCollider2D* box = Add<BoxCollider2D>(MakeObject("box", Vector3f(5, 0, 0)));
    box->SetAutoTiling(true);
    box->SetSize(Vector2f(3, 4));
    static_cast<SpriteTilingTracker&>(*box).Reset();
    EXPECT_FALSE(box->GetAutoTiling());
    // The box has to lose its (3, 4) size and return to (1, 1), which the tracker's part alone
    // would not do.
    EXPECT_EQ(Vector2f(1, 1), box->GetSize());
}

TEST_F(PolygonColliderTest, ASetPolygonMessageReplacesOnlyTheFirstPath)
{
    GameObject* holder = MakeObject("polygon");
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(holder);
    // Two further paths are added so that the count shows whether the message drops them.
    polygon->GetPaths().SetPathCount(3);
    Polygon2D message;
    // The NaN sits in the middle point, so one bad coordinate must be replaced by 0 without the
    // point being dropped: the path still has three points.
    const Vector2f triangle[] = {Vector2f(0, 0), Vector2f(NAN, 0), Vector2f(0, 1)};
    message.SetPoints(triangle, 3);
    polygon->OnSetPolygon2D(message);
    EXPECT_EQ(3u, polygon->GetPaths().GetPathCount());
    EXPECT_EQ(3u, polygon->GetPaths().GetPath(0).size());
    EXPECT_EQ(0.0f, polygon->GetPaths().GetPath(0)[1].x) << "sanitised";
    polygon->OnSetPolygon2D(Polygon2D());
    EXPECT_EQ(3u, polygon->GetPaths().GetPath(0).size()) << "an empty polygon changes nothing";
}

TEST_F(PolygonColliderTest, PathsStoredUnderTheOldNameLoad)
{
    PolygonCollider2D* stored = NewObject<PolygonCollider2D>();
    // A four-sided shape differs from the pentagon of a new collider, so the loaded path can be
    // told apart from a default one.
    stored->CreatePrimitive(4, Vector2f(2, 2), Vector2f(0, 0), false);
    TypeTree tree = TreeOf(*stored);
    dynamic_array<uint8_t> bytes = Stream(*stored);
    // Only the name in the tree changes; the bytes stay as written. Together they look like data
    // saved while the field was called m_Poly.
    tree.SetName(FindField(tree, "m_Points"), "m_Poly");
    PolygonCollider2D* loaded = NewObject<PolygonCollider2D>();
    ReadThrough(*loaded, tree, bytes);
    ASSERT_EQ(1u, loaded->GetPaths().GetPathCount());
    ASSERT_EQ(4u, loaded->GetPaths().GetPath(0).size());
    // The first point lies straight above the centre.
    EXPECT_NEAR(0.0f, loaded->GetPaths().GetPath(0)[0].x, 1e-5f);
    EXPECT_NEAR(2.0f, loaded->GetPaths().GetPath(0)[0].y, 1e-5f);
    EXPECT_EQ(loaded->GetMemoryLabel(), loaded->GetPaths().m_Paths.get_memory_label());
    EXPECT_EQ(loaded->GetMemoryLabel(), loaded->GetPaths().GetPath(0).get_memory_label()) << "read paths too";
    // Objects from NewObject are not in the fixture's list, so the test has to delete them itself.
    DeleteObject(stored);
    DeleteObject(loaded);
}
} // namespace

namespace
{
TEST_F(PolygonColliderTest, ANewColliderOnASpriteWithPhysicsShapesTakesThemAtReset)
{
    Sprite* sprite = NewObject<Sprite>();
    // A rectangle of 100 x 100 pixels at 100 pixels per unit with the pivot in its middle: a pixel
    // p lands at (p - 50) / 100. Pixel (0, 0) becomes (-0.5, -0.5) and (50, 100) becomes (0, 0.5).
    sprite->Initialize(nullptr, Rectf{0, 0, 100, 100}, Vector2f(0.5f, 0.5f), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    // Makes room for both shapes before they are filled in by index.
    sprite->SetPhysicsShapeCount(2);
    const Vector2f triangle[3] = {Vector2f(0, 0), Vector2f(100, 0), Vector2f(50, 100)};
    const Vector2f square[4] = {Vector2f(0, 0), Vector2f(50, 0), Vector2f(50, 50), Vector2f(0, 50)};
    sprite->OverridePhysicsShape(triangle, 3, 0);
    sprite->OverridePhysicsShape(square, 4, 1);
    GameObject* holder = MakeObject("sprite");
    // The renderer needs its sprite before the collider is added, because the collider takes the
    // shapes over while it is being added.
    Add<SpriteRenderer>(holder)->SetSprite(sprite->GetInstanceID());
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(holder);
    ASSERT_EQ(2u, polygon->GetPaths().GetPathCount());
    ASSERT_EQ(3u, polygon->GetPaths().GetPath(0).size());
    EXPECT_EQ(Vector2f(-0.5f, -0.5f), polygon->GetPaths().GetPath(0)[0]);
    EXPECT_EQ(Vector2f(0.0f, 0.5f), polygon->GetPaths().GetPath(0)[2]);
    EXPECT_EQ(4u, polygon->GetPaths().GetPath(1).size());
    // The holder goes first, so its renderer does not outlive the sprite it shows.
    DestroyNow(holder);
    DeleteObject(sprite);
}

// A sprite that gives no path (no physics shapes, nothing to trace) leaves the new collider
// the pentagon over the renderer's bounds, not an empty collider.
TEST_F(PolygonColliderTest, ANewColliderOnASpriteWithoutAPathFitsTheRenderersBounds)
{
    // 200 x 100 pixels at 100 pixels per unit, pivot at the lower-left corner: bounds centred
    // on (1, 0.5), the larger extent 1.
    Sprite* sprite = NewObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100.0f, 0, 0, Vector4f(0, 0, 0, 0), 0, false);
    GameObject* holder = MakeObject("sprite");
    Add<SpriteRenderer>(holder)->SetSprite(sprite->GetInstanceID());
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(holder);
    ASSERT_EQ(1u, polygon->GetPaths().GetPathCount());
    // Five points, as without a renderer; only the place and the scale come from the bounds.
    ASSERT_EQ(5u, polygon->GetPaths().GetPath(0).size());
    // The first point lies straight above the centre, one extent away.
    EXPECT_NEAR(1.0f, polygon->GetPaths().GetPath(0)[0].x, 1e-5f);
    // The centre's y of 0.5 plus the extent of 1 gives 1.5.
    EXPECT_NEAR(1.5f, polygon->GetPaths().GetPath(0)[0].y, 1e-5f);
    EXPECT_EQ(1u, polygon->GetFixtures().size());
    DestroyNow(holder);
    DeleteObject(sprite);
}
} // namespace
